#pragma once

// The windowed benchmarks run on an X server of their own. A benchmark's
// window on the display it was started from takes the pointer, the focus
// and synthetic keys from whatever else runs there, such as the window
// tests on their display. RunOnPrivateDisplay starts Xvfb on a free display
// number with a random cookie of its own and runs the benchmark again as a
// child on it, so its clocks start after the server is up; without Xvfb the
// benchmark runs with no display at all and leaves its windowed figures out.

#include "services/ProgramSearchPath.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavik::app::bench {

namespace detail {

inline constexpr char kMarker[] = "TAVIK_BENCHMARK_DISPLAY";

// An Xauthority file of one MIT-MAGIC-COOKIE-1 entry for any address of
// display `number`.
inline bool WriteAuthority(const std::string& path, int number, const std::string& cookie)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto field = [&](const std::string& bytes) {
        out.put(char(bytes.size() >> 8)).put(char(bytes.size() & 0xff)).write(bytes.data(), std::streamsize(bytes.size()));
    };
    out.put(char(0xff)).put(char(0xff)); // FamilyWild
    field("");
    field(std::to_string(number));
    field("MIT-MAGIC-COOKIE-1");
    field(cookie);
    return bool(out.flush());
}

inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, bool quiet)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// This process's environment without DISPLAY, XAUTHORITY and the marker,
// plus `extra`.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "XAUTHORITY" && name != kMarker)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

struct Server {
    pid_t pid = -1;
    int number = -1;
    std::string authority;
};

// Xvfb on the first free display number of a random run that comes up
// within five seconds; pid -1 when none did.
inline Server StartXvfb(const std::string& xvfb, std::string* error)
{
    std::random_device random;
    std::string cookie(16, '\0');
    for (char& c : cookie)
        c = char(random() & 0xff);
    Server server;
    server.authority = (std::filesystem::temp_directory_path() / ("tavik-benchmark-xauth-" + std::to_string(::getpid())))
                           .string();
    const int first = 700 + int(random() % 200);
    for (int number = first; number < first + 20; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        if (!WriteAuthority(server.authority, number, cookie)) {
            *error = "cannot write " + server.authority;
            return server;
        }
        const pid_t pid = Spawn(xvfb,
                                {xvfb, ":" + std::to_string(number), "-screen", "0", "1920x1080x24", "-nolisten",
                                 "tcp", "-auth", server.authority},
                                EnvironmentWith({}), true);
        if (pid < 0) {
            *error = "cannot start " + xvfb;
            break;
        }
        for (int wait = 0; wait < 100; ++wait) {
            if (std::filesystem::exists(socket)) {
                server.pid = pid;
                server.number = number;
                return server;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::kill(pid, SIGTERM) == 0)
            ::waitpid(pid, nullptr, 0);
        *error = "Xvfb did not come up on :" + std::to_string(number);
    }
    std::filesystem::remove(server.authority);
    return server;
}

} // namespace detail

// In the benchmark's first process: runs the benchmark (`argv`) as a child
// on a private Xvfb and returns its exit status. In that child: -1, and the
// benchmark goes on. Without Xvfb: -1 with DISPLAY unset, after saying so.
inline int RunOnPrivateDisplay(char** argv)
{
    const char* marker = std::getenv(detail::kMarker);
    const char* display = std::getenv("DISPLAY");
    if (marker && display && std::string(marker) == display)
        return -1;
    std::string error = "no Xvfb on the program search path";
    const std::string xvfb = FindProgram("Xvfb", ProgramSearchPath());
    detail::Server server;
    if (!xvfb.empty())
        server = detail::StartXvfb(xvfb, &error);
    if (server.pid < 0) {
        std::fprintf(stderr, "(no private X display: %s; the benchmark draws on no display)\n", error.c_str());
        ::unsetenv("DISPLAY");
        ::unsetenv("XAUTHORITY");
        return -1;
    }
    const std::string name = ":" + std::to_string(server.number);
    std::vector<std::string> args;
    for (char** a = argv; *a; ++a)
        args.emplace_back(*a);
    std::vector<std::string> own{"DISPLAY=" + name, "XAUTHORITY=" + server.authority, detail::kMarker};
    own.back().append("=").append(name);
    const pid_t child = detail::Spawn("/proc/self/exe", args, detail::EnvironmentWith(own), false);
    int status = 0;
    if (child < 0)
        std::fprintf(stderr, "cannot run the benchmark again on the private display %s\n", name.c_str());
    else
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    if (::kill(server.pid, SIGTERM) == 0)
        ::waitpid(server.pid, nullptr, 0);
    std::filesystem::remove(server.authority);
    if (child < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace tavik::app::bench
