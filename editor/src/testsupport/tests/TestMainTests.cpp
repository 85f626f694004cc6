// The test main over a probe program: a case that ends its process is named,
// and the cases it had not reached still run, each once.
#include "testsupport/RunProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tavik::testing {
namespace {

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

TEST(TestMain, ACaseThatEndsItsProcessIsNamedAndTheLaterCasesRunOnce)
{
    const std::string crash = "[  CRASHED ] Probe.CrashesItsProcess: signal 11";
    const std::string hang = "[  FAILED  ] Probe.HangsUnderItsGuard: the sleep did not return within 200 ms";
    const std::string hangEnd = "[  CRASHED ] Probe.HangsUnderItsGuard: exit status 1 inside the case";
    const std::string failure = "[  FAILED  ] Probe.FailsAnExpectation";
    const struct {
        const char* filter; // empty: every case
        int exitCode;
        std::vector<std::string> once;   // lines seen exactly once
        std::vector<std::string> absent; // lines never seen
    } cases[] = {
        {"", 1,
         {crash, hang, hangEnd, failure, "[ RUN      ] Probe.PassesFirst", "[       OK ] Probe.PassesFirst",
          "[       OK ] Probe.PassesLast", "[  CRASHED ] 2 case(s) ended their process"},
         {}},
        {"Probe.Passes*", 0, {"[       OK ] Probe.PassesFirst", "[       OK ] Probe.PassesLast"},
         {"CRASHED", "FAILED"}},
        // The user's own exclusions stay in the filter of the resumed run.
        {"Probe.*-Probe.FailsAnExpectation:Probe.HangsUnderItsGuard", 1, {crash, "[       OK ] Probe.PassesLast"},
         {"[ RUN      ] Probe.FailsAnExpectation", "[ RUN      ] Probe.HangsUnderItsGuard"}},
        // A crash in the last case leaves nothing to resume.
        {"Probe.CrashesItsProcess", 1, {crash}, {"[ RUN      ] Probe.PassesFirst", "[ RUN      ] Probe.PassesLast"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        std::vector<std::string> argv{TAVIK_TEST_MAIN_PROBE};
        if (*c.filter) {
            argv.push_back(std::string("--gtest_filter=") + c.filter);
        }
        // Not bounded by a HangGuard, which the probe's hang case tests: that
        // case ends itself with a plain alarm when its guard never fires.
        const ProcessResult result = RunProcess(argv, {"PATH=/usr/bin:/bin"});
        const std::string output = result.out + result.err;
        EXPECT_EQ(result.exitCode, c.exitCode) << output;
        for (const std::string& line : c.once) {
            EXPECT_EQ(Count(output, line), 1u) << line << "\n" << output;
        }
        for (const std::string& line : c.absent) {
            EXPECT_EQ(Count(output, line), 0u) << line << "\n" << output;
        }
    }
}

} // namespace
} // namespace tavik::testing
