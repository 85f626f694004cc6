// The core's and the engine's reports reach OpenUSD's diagnostics once the
// renderer side routes them, so that a host's diagnostic delegate sees them.
#include "DiagnosticCapture.h"
#include "EngineReports.h"

#include <Reports.h>
#include <VulkanError.h>

#include <gtest/gtest.h>

using namespace pxr;

TEST(EngineReports, AFailedVulkanCallAndAnEngineReportBecomeOpenUsdWarnings)
{
    DiagnosticCapture capture;
    HdTavikRouteEngineReportsToTf();
    VYN_REPORT_IF_FAILED(VK_ERROR_OUT_OF_DEVICE_MEMORY);
    vyncore::report("Tavik: texture wood.png is 4 x 4 texels but holds 0 bytes of pixels; using its fallback texel");
    vyncore::setReportSink(nullptr);

    std::vector<std::string> const warnings = capture.Warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("Error calling function VK_ERROR_OUT_OF_DEVICE_MEMORY at src/hydra/tests/"
                               "EngineReportsTests.cpp:"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find(". Result is -2"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[1], "Tavik: texture wood.png is 4 x 4 texels but holds 0 bytes of pixels; using its fallback texel");
}
