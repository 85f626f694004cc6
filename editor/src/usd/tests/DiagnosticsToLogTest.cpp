/*
 * Posts Tf warnings, status messages and errors while a DiagnosticsToLog is alive and checks what
 * a LogRecorder collected. The recorder is made first, so it outlives the forwarding object.
 * Errors depend on scope: one raised under a TfErrorMark is held back and reaches the log only if
 * it is still there when the last mark goes.
 */
#include "usd/DiagnosticsToLog.h"

#include "testsupport/LogRecorder.h"

#include <pxr/tf/diagnostic.h>
#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

using namespace pxr; // the TF_ macros name Tf's types unqualified

namespace tavik::usd {
namespace {

using logging::LogEntry;
using logging::LogLevel;
using testing::LogRecorder;

TEST(DiagnosticsToLog, WarningsStatusAndUntakenErrorsReachTheLogOnlyWhileInstalled)
{
    LogRecorder log;
    {
        DiagnosticsToLog const diagnostics;
        TF_WARN("texture %s is missing", "wood.png");
        TF_STATUS("stage loaded");
        TF_RUNTIME_ERROR("binding points outside the prim");
        {
            // An error a caller takes through a mark is the caller's to report.
            pxr::TfErrorMark mark;
            TF_RUNTIME_ERROR("taken by the mark");
            mark.Clear();
        }
    }
    ::testing::internal::CaptureStderr();
    // With no delegate installed Tf prints to stderr, which the capture keeps out of the test
    // output. The count of 3 below shows that the log missed it.
    TF_WARN("after removal");
    ::testing::internal::GetCapturedStderr();

    std::vector<LogEntry> const logged = log.Take();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].text, "OpenUSD: texture wood.png is missing");
    EXPECT_EQ(logged[0].level, LogLevel::Warning);
    EXPECT_EQ(logged[1].text, "OpenUSD: stage loaded");
    EXPECT_EQ(logged[1].level, LogLevel::Info);
    EXPECT_EQ(logged[2].text, "OpenUSD: binding points outside the prim");
    EXPECT_EQ(logged[2].level, LogLevel::Error);
}

TEST(DiagnosticsToLog, AnErrorLeftInAMarkIsLoggedWhenTheLastMarkGoes)
{
    LogRecorder log;
    DiagnosticsToLog const diagnostics;
    {
        pxr::TfErrorMark mark;
        TF_RUNTIME_ERROR("nobody cleared this");
        // The mark still holds the error, so nothing may be logged yet.
        EXPECT_TRUE(log.Take().empty());
    }
    std::vector<LogEntry> const logged = log.Take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text, "OpenUSD: nobody cleared this");
}

} // namespace
} // namespace tavik::usd
