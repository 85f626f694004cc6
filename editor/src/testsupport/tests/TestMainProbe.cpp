// A test program for the test main's own tests: a crash, a failure and a
// hang between passing cases. Run only by TestMainTests.cpp.
#include "testsupport/HangGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

TEST(Probe, PassesFirst) { SUCCEED(); }

TEST(Probe, CrashesItsProcess) { std::raise(SIGSEGV); }

TEST(Probe, FailsAnExpectation) { EXPECT_EQ(1 + 1, 3); }

TEST(Probe, HangsUnderItsGuard)
{
    const tavik::testing::HangGuard guard(std::chrono::milliseconds(200), "the sleep");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

TEST(Probe, PassesLast) { SUCCEED(); }

} // namespace
