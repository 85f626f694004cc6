/*
 * Starts a child program with its output streams redirected into two pipes, drains both until the
 * write sides are closed, then reaps the child and returns its exit code with the collected text.
 * The order matters: the parent gives up its own write ends before reading, or end of file would
 * not arrive, and it reads to the end before waiting, since a child blocked on a full pipe would
 * not exit.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tavik::testing {

struct ProcessResult {
    int exitCode = -1; // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv[0]` with the argument vector `argv` and exactly the environment
// `env` ("NAME=value" entries), collects both output streams and waits for
// it. No shell is involved.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps these four descriptors out of the child; the copies that adddup2 makes on
    // its stdout and stderr do not carry the flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("RunProcess: pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    std::vector<char*> args;
    // The pointers refer into the caller's strings, so nothing is copied. argv needs at least one
    // entry: args[0] is the path to start, and posix_spawn does not search PATH for it.
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw std::runtime_error("RunProcess: cannot start " + argv[0]);
    }

    ProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A finished pipe has fd -1, which poll ignores. Other events, such as a hang-up
            // without data, also go to read, which then returns 0 and closes the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace tavik::testing
