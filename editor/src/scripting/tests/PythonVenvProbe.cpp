// Starts the host as the editor does (with a venv), waits for the default
// venv unless told not to, and reports what scripts see. The tests run it in
// fresh processes, because a venv is chosen once per process.
//
//   python_venv_probe [shutdown wait in ms] [nowait | handover]
//
// "handover" waits for the made venv without polling, reports the process
// environment then, and only then lets the main thread activate it.
#include "scripting/PythonHost.h"
#include "services/ProgramSearchPath.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    using namespace tavik::scripting;
    const long waitMs = argc > 1 ? std::atol(argv[1]) : 5000;
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool waitForVenv = mode != "nowait";
    PythonHost& host = PythonHost::Get();
    host.Initialize();
    std::cout << "first=" << static_cast<int>(host.GetVenvState()) << "\n";
    // Only a creation that never ends meets the deadline; every other way the
    // venv can go wrong ends the waits below at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "<unset>");
    };
    if (mode == "handover") {
        while (!host.IsVenvHandoverPending() && host.GetVenvState() == VenvState::Creating &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::cout << "waiting=" << static_cast<int>(host.GetVenvState()) << "\n";
        std::cout << "waitingVirtualEnv=" << variable("VIRTUAL_ENV") << "\n";
        std::cout << "waitingPath=" << variable("PATH") << "\n";
    }
    while (waitForVenv && host.GetVenvState() == VenvState::Creating && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool handedOver = host.IsVenvHandoverPending();
        host.PollVenvCreation();
        if (handedOver && host.GetVenvState() == VenvState::Creating) {
            break; // taken by the main thread, yet still not finished: it never will be
        }
    }
    std::cout << "state=" << static_cast<int>(host.GetVenvState()) << "\n";
    std::cout << "message=" << host.GetVenvMessage() << "\n";
    std::cout << "virtualEnv=" << variable("VIRTUAL_ENV") << "\n";
    std::cout << "path=" << variable("PATH") << "\n";
    std::cout << "programPath=" << tavik::app::ProgramSearchPath() << "\n";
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
