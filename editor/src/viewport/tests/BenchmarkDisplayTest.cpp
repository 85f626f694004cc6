// A windowed benchmark started on the tests' display (the viewport's orbit
// benchmark, short) runs to its end and maps no window there: it draws on an
// X server of its own, so the window tests beside it keep the pointer, the
// focus and their keys.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

extern char** environ;

namespace {

constexpr char kTitle[] = "ui_viewport_orbit_benchmark";

TEST(BenchmarkDisplay, AWindowedBenchmarkMapsNoWindowOnTheDisplayItWasStartedFrom)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (the test command starts Xvfb)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    std::string program = TAVIK_ORBIT_BENCHMARK;
    std::string frames = "2", cells = "4";
    char* argv[] = {program.data(), frames.data(), cells.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

    // Every window mapped on this display while the benchmark runs, by its
    // title (GLFW names the window before it maps it).
    std::vector<std::string> mapped;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            char* name = nullptr;
            XFetchName(display, event.xmap.window, &name);
            mapped.emplace_back(name ? name : "");
            if (name)
                XFree(name);
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    XCloseDisplay(display);
    ASSERT_TRUE(exited) << "the benchmark did not end within two minutes";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the benchmark failed on its own display";
    for (const std::string& title : mapped)
        EXPECT_NE(title, kTitle) << "the benchmark's window was mapped on the tests' display";
}

} // namespace
