#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Runs one dialog program from an argument vector (posix_spawn, searched on
// app::ProgramSearchPath(), no shell), with its standard output on a pipe and its standard error on
// /dev/null, and waits for it. Called on a dialog thread.
namespace tavik::ui::dialogs {

struct ProgramResult {
    // False when the program could not be started (not found, not
    // executable); the dialog then moves on to the next program.
    bool started = false;
    // The exit code; -1 when it was not started or ended by a signal.
    int exitStatus = -1;
    // Everything it printed.
    std::string output;
};

// `onStarted` runs right after the spawn with the child's pid (the caller
// publishes it for cancelling); `onOutputEnded` runs when the output pipe has
// closed, before the child is reaped, so that no signal is ever sent to a
// reused pid.
ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::function<void(pid_t)>& onStarted = {},
                         const std::function<void()>& onOutputEnded = {});

// Starts the program detached from the caller (standard output and error on
// /dev/null); a background thread reaps it. False when it could not start.
bool StartDetachedProgram(const std::vector<std::string>& arguments);

} // namespace tavik::ui::dialogs
