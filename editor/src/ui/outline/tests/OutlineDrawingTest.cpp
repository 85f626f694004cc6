// The outline of a small stage drawn by the real renderer on a window (Xvfb,
// software Vulkan), with a selected row and a collapsed row, read back at
// chosen points. The frame is saved beside the binary.
#include "render/VulkanDevice.h"
#include "render/capture/FrameCapture.h"
#include "scene/StageSelection.h"
#include "ui/outline/PropertiesPanelTokens.h"
#include "ui/outline/tests/OutlineFixtures.h"
#include "ui/panels/tests/PanelFrames.h"
#include "usd/tests/UsdTestEnvironment.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace tavik::ui {
namespace {

using frames::CountBright;
using frames::Describe;
using frames::DrawFrame;
using frames::Near;
using render::FrameCapture;


TEST(OutlineDrawing, SmallStageWithASelectedAndACollapsedRow)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (the test command starts Xvfb)";
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(480, 320, "ui_outline_drawing_tests", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    {
        render::VulkanDevice device;
        device.Initialize(window, app::ShaderDirectory(), app::AssetDirectory() / "fonts", std::uint32_t(width),
                          std::uint32_t(height));
        ASSERT_TRUE(device.CanReadBackSwapchain());
        ASSERT_EQ(device.GetContentScale(), 1.0f) << "the points below are for scale 1";

        usd::Stage const stage = test::OutlineStage(test::kMixedStage);
        auto panel = test::MakeOutline(width, height);
        panel->SetStage(stage);
        scene::SetStageSelectedPrimPath(stage, pxr::SdfPath("/World/Box"));
        CommandArgs args;
        args.text = "/Proto";
        panel->RunCommand(PropertiesPanelTokens()->toggleExpanded, args); // not a row before the first frame
        panel->ResetCommands();
        panel->Draw();
        panel->RunCommand(PropertiesPanelTokens()->toggleExpanded, args); // top level, collapsed by hand
        FrameCapture const frame = DrawFrame(device, {panel.get()});
        render::WritePng(frame, std::filesystem::current_path() / "ui_outline_drawing.png");
        ASSERT_EQ(frame.width, std::uint32_t(width));

        // Header 28, column header 22, then rows of 22: /World 50, Group 72,
        // Box 94 (selected), ... /Proto 226 (collapsed), /Inst 248.
        ASSERT_EQ(panel->RowId(8), "/Proto");
        ASSERT_EQ(panel->RowCount(), 10u); // /Proto/ProtoChild hidden by the collapse
        int const rowTop = 50, rowHeight = 22;
        auto rowY = [&](int row) { return rowTop + row * rowHeight; };
        struct Point {
            char const* what;
            int x, y;
            int r, g, b;
        } const points[] = {
            {"selected row band (Box)", 300, rowY(2) + 2, 51, 84, 140},
            {"unselected row background (Mat)", 300, rowY(3) + 2, 28, 31, 38},
            {"below the last row", 300, 300, 28, 31, 38},
        };
        for (Point const& p : points)
            EXPECT_TRUE(Near(frame.At(std::uint32_t(p.x), std::uint32_t(p.y)), p.r, p.g, p.b, 10))
                << p.what << " at " << p.x << "," << p.y << ": " << Describe(frame.At(std::uint32_t(p.x), std::uint32_t(p.y)));

        EXPECT_GT(CountBright(frame, 24, rowY(0) + 3, 60, 16), 10) << "name of /World";
        EXPECT_GT(CountBright(frame, 38, rowY(2) + 3, 40, 16), 10) << "name of the selected row";
        // Chevrons: /World open (down), /Proto collapsed (right); drawn
        // differently, so their bright pixels differ in place.
        auto chevron = [&](int row) { return CountBright(frame, 4, rowY(row) + 3, 14, 16); };
        EXPECT_GT(chevron(0), 3) << "chevron of /World";
        EXPECT_GT(chevron(8), 3) << "chevron of /Proto";
        EXPECT_EQ(chevron(9), 0) << "/Inst has no children, so no chevron";
        // The next row after the collapsed /Proto is /Inst, not its child.
        EXPECT_EQ(panel->RowId(9), "/Inst");
        EXPECT_GT(CountBright(frame, 24, rowY(9) + 3, 40, 16), 5) << "name of /Inst";

        panel->ReleaseRenderResources(device);
        device.Shutdown();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}

} // namespace
} // namespace tavik::ui
