// Starts the host from wherever it was copied and runs one script: the tests
// copy it into folders without (or with a broken) Python home.
#include "scripting/PythonHost.h"

#include <iostream>

int main()
{
    tavik::scripting::PythonHost& host = tavik::scripting::PythonHost::Get();
    host.InitializeInterpreterOnly();
    const tavik::scripting::RunResult result = host.Run("print(2)", "probe.py");
    std::cout << "initialized=" << host.IsInitialized() << "\n";
    std::cout << "state=" << static_cast<int>(host.GetVenvState()) << "\n";
    std::cout << "message=" << host.GetVenvMessage() << "\n";
    for (const tavik::scripting::OutputChunk& chunk : result.output) {
        std::cout << "chunk" << chunk.isError << "=" << chunk.text;
    }
    return 0;
}
