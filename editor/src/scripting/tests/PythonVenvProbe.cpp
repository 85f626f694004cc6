// Starts the host as the editor does (with a venv), waits for the default
// venv unless told not to, and reports what scripts see. The tests run it in
// fresh processes, because a venv is chosen once per process.
//
//   python_venv_probe [shutdown wait in ms] [nowait]
#include "scripting/PythonHost.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    using namespace tavik::scripting;
    const long waitMs = argc > 1 ? std::atol(argv[1]) : 5000;
    const bool waitForVenv = !(argc > 2 && std::string(argv[2]) == "nowait");
    PythonHost& host = PythonHost::Get();
    host.Initialize(VenvActivation::ConfiguredOrDefault);
    std::cout << "first=" << static_cast<int>(host.GetVenvState()) << "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (waitForVenv && host.GetVenvState() == VenvState::Creating && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        host.PollVenvCreation();
    }
    std::cout << "state=" << static_cast<int>(host.GetVenvState()) << "\n";
    std::cout << "message=" << host.GetVenvMessage() << "\n";
    if (waitForVenv) {
        const RunResult result = host.Run("import os, sys\nprint(sys.prefix)\n", "probe.py");
        for (const OutputChunk& chunk : result.output) {
            std::cout << "chunk" << chunk.isError << "=" << chunk.text;
        }
    }
    host.Shutdown(std::chrono::milliseconds(waitMs));
    std::cout << "exited\n";
    return 0;
}
