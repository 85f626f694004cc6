#include "app/dialogs/DialogProcess.h"

#include "services/ProgramSearchPath.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavik::ui::dialogs {

namespace {

std::vector<char*> ArgumentPointers(const std::vector<std::string>& arguments)
{
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The child's standard input and error go to /dev/null; its standard output
// to `outputFd` (or /dev/null when -1). The parent's own ends are closed in
// the child by O_CLOEXEC.
bool Spawn(const std::vector<std::string>& arguments, int outputFd, pid_t& pid)
{
    if (arguments.empty()) {
        return false;
    }
    // Looked up on the PATH the editor started with, never in a venv's bin.
    const std::string program = app::FindProgram(arguments[0], app::ProgramSearchPath());
    if (program.empty()) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with no blocked signals and default handling of the
    // ones the editor's process may ignore or block (the embedded Python
    // ignores SIGPIPE), so that a cancel's SIGTERM ends it.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv = ArgumentPointers(arguments);
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

// -1 when the child ended by a signal or could not be waited for.
int WaitForExit(pid_t pid)
{
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::function<void(pid_t)>& onStarted,
                         const std::function<void()>& onOutputEnded)
{
    ProgramResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return result;
    }
    pid_t pid = 0;
    const bool spawned = Spawn(arguments, pipeFds[1], pid);
    close(pipeFds[1]);
    if (!spawned) {
        close(pipeFds[0]);
        return result;
    }
    result.started = true;
    if (onStarted) {
        onStarted(pid);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count > 0) {
            result.output.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    if (onOutputEnded) {
        onOutputEnded();
    }
    result.exitStatus = WaitForExit(pid);
    return result;
}

bool StartDetachedProgram(const std::vector<std::string>& arguments)
{
    pid_t pid = 0;
    if (!Spawn(arguments, -1, pid)) {
        return false;
    }
    // Reaped here so that it never lingers as a zombie of the editor.
    std::thread([pid] { WaitForExit(pid); }).detach();
    return true;
}

} // namespace tavik::ui::dialogs
