// A test program for the test main's own tests: a crash, a failure and a
// hang between passing cases. Run only by TestMainTests.cpp.
#include "testsupport/HangGuard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

// The guard's own test must not rely on the guard: should its deadline never
// come, a plain alarm ends the case, saying so, long before ctest's timeout.
void GuardNeverFired(int)
{
    const char line[] = "[  FAILED  ] Probe.HangsUnderItsGuard: the guard did not end the case within 5 s\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    std::_Exit(3);
}

TEST(Probe, PassesFirst) { SUCCEED(); }

TEST(Probe, CrashesItsProcess) { std::raise(SIGSEGV); }

TEST(Probe, FailsAnExpectation) { EXPECT_EQ(1 + 1, 3); }

TEST(Probe, HangsUnderItsGuard)
{
    std::signal(SIGALRM, GuardNeverFired);
    ::alarm(5);
    const tavik::testing::HangGuard guard(std::chrono::milliseconds(200), "the sleep");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

TEST(Probe, PassesLast) { SUCCEED(); }

} // namespace
