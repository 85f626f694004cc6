#include "app/ProgramEntry.h"

#include "logging/Logger.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/RunProcess.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tavik::app;
using tavik::logging::LogEntry;
using tavik::logging::LogLevel;
using tavik::testing::LogRecorder;
using tavik::testing::RunProcess;

TEST(ProgramEntry, OnlyALoneVersionArgumentIsAVersionRequest)
{
    EXPECT_TRUE(IsVersionRequest({"--version"}));
    EXPECT_FALSE(IsVersionRequest({}));
    EXPECT_FALSE(IsVersionRequest({"--version", "x"}));
    EXPECT_FALSE(IsVersionRequest({"x", "--version"}));
    EXPECT_FALSE(IsVersionRequest({"--Version"}));
    EXPECT_EQ(VersionLine(), "TavikZuro 0.4.0");
}

TEST(ProgramEntry, GuardLogsTheStartupLineThenReportsEscapingExceptions)
{
    struct Case {
        std::function<int()> run;
        int exitCode;
        std::string failure; // empty: no failure
    };
    const Case cases[] = {
        {[] { return 0; }, 0, ""},
        {[]() -> int { throw std::runtime_error("no device"); }, 1, "TavikZuro failed: no device"},
        {[]() -> int { throw 42; }, 1, "TavikZuro failed with an unknown error"},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RunGuarded(c.run), c.exitCode);
        const std::string err = ::testing::internal::GetCapturedStderr();

        const std::vector<LogEntry> logged = log.Take();
        ASSERT_GE(logged.size(), 1u);
        EXPECT_EQ(logged[0].text, "===== TavikZuro 0.4.0 startup =====");
        EXPECT_EQ(logged[0].level, LogLevel::Info);
        std::string expectedErr = "===== TavikZuro 0.4.0 startup =====\n";
        if (c.failure.empty()) {
            EXPECT_EQ(logged.size(), 1u);
        } else {
            ASSERT_EQ(logged.size(), 2u);
            EXPECT_EQ(logged[1].level, LogLevel::Error);
            EXPECT_EQ(logged[1].text, c.failure);
            // The logger's copy first, then the plain report.
            expectedErr += "[error] " + c.failure + "\n" + c.failure + "\n";
        }
        EXPECT_EQ(err, expectedErr);
    }
}

TEST(ProgramEntry, TheProgramAnswersVersionWithoutLogging)
{
    const auto result = RunProcess({TAVIK_EDITOR_PROGRAM, "--version"}, {});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "TavikZuro 0.4.0\n");
    // The logger copies every line to standard error before it touches the
    // log file, so a silent standard error means the file was not written.
    EXPECT_EQ(result.err, "");
}

TEST(ProgramEntry, AnyOtherCommandLineStartsTheEditorAndReportsAFatalStartFailure)
{
    // Without a display GLFW cannot start: the start-up lines, then the
    // fatal-error report (logged with its prefix, then printed once more).
    const std::vector<std::vector<std::string>> commandLines = {{}, {"--version", "x"}, {"scene.usda"}};
    for (std::vector<std::string> argv : commandLines) {
        // GCC 12 at -O2 takes the moved path's short buffer for its whole
        // text and reports an over-read that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
        argv.insert(argv.begin(), TAVIK_EDITOR_PROGRAM);
#pragma GCC diagnostic pop
        const auto result = RunProcess(argv, {});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "===== TavikZuro 0.4.0 startup =====\n"
                              "TavikZuro init window\n"
                              "[error] TavikZuro failed: Failed to initialize GLFW\n"
                              "TavikZuro failed: Failed to initialize GLFW\n");
    }
}
