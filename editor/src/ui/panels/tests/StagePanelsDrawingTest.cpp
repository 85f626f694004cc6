// The stage panels in the editor's 1600 x 900 split drawn by the real
// renderer on a window (Xvfb, software Vulkan), built from the installed
// templates through the layout store: the log (a warning and an error at its
// tail) where the viewport goes, the outline of a small stage with a selected
// and a collapsed row, and the playback bar. Read back at chosen points; the
// frame is saved beside the binary as ui_stage_panels_layout.png.
#include "logging/Logger.h"
#include "render/VulkanDevice.h"
#include "render/capture/FrameCapture.h"
#include "scene/PlaybackState.h"
#include "scene/StageSelection.h"
#include "services/FileLocations.h"
#include "testsupport/TempDirectory.h"
#include "ui/components/TreeView.h"
#include "ui/log/LogPanel.h"
#include "ui/outline/PropertiesPanel.h"
#include "ui/outline/PropertiesPanelTokens.h"
#include "ui/outline/tests/OutlineFixtures.h"
#include "ui/playback/PlaybackPanel.h"
#include "ui/schema/Tokens.h"
#include "ui/store/LayoutStore.h"
#include "ui/views/LayoutDesc.h"
#include "ui/views/View.h"
#include "ui/panels/tests/PanelFrames.h"
#include "usd/tests/UsdTestEnvironment.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace tavik::ui {
namespace {

using frames::Count;
using frames::Describe;
using frames::DrawFrame;
using frames::Near;
using frames::Bright;
using render::FrameCapture;

void ExpectRect(VkRect2D const& r, int x, int y, unsigned w, unsigned h)
{
    EXPECT_EQ(r.offset.x, x);
    EXPECT_EQ(r.offset.y, y);
    EXPECT_EQ(r.extent.width, w);
    EXPECT_EQ(r.extent.height, h);
}

bool Amber(FrameCapture::Rgba p) { return p.r > 150 && p.g > 100 && p.b < 110 && p.r > p.b + 60; }
bool Red(FrameCapture::Rgba p) { return p.r > 150 && p.g < 130 && p.b < 130 && p.r > p.g + 50; }

TEST(StagePanelsDrawing, LogOutlineAndPlaybackInTheDefaultSplit)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (the test command starts Xvfb)";
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(1600, 900, "ui_stage_panels_drawing_tests", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    ASSERT_EQ(width, 1600);
    ASSERT_EQ(height, 900);
    {
        render::VulkanDevice device;
        device.Initialize(window, app::ShaderDirectory(), app::AssetDirectory() / "fonts", std::uint32_t(width),
                          std::uint32_t(height));
        ASSERT_TRUE(device.CanReadBackSwapchain());
        ASSERT_EQ(device.GetContentScale(), 1.0f) << "the points below are for scale 1";

        // The editor's split with the log in the viewport's place.
        auto const* t = schema::Tokens();
        LayoutDesc top = LayoutDesc::Split(SplitDirection::SideBySide, 0.7f, LayoutDesc::Leaf(t->LogPanel),
                                           LayoutDesc::Leaf(t->PropertiesPanel));
        View root = BuildViewTree(
            LayoutDesc::Split(SplitDirection::Stacked, 0.8f, std::move(top), LayoutDesc::Leaf(t->PlaybackPanel)));
        root.UpdateLayout(VkRect2D{{0, 0}, {1600u, 900u}});
        testing::TempDirectory dir;
        app::LayoutStore store;
        store.Open(dir / "layout.usda", app::PanelTemplatesFile());
        store.SyncPanels(root, nullptr);
        std::vector<Panel*> const panels = root.GetActivePanels();
        ASSERT_EQ(panels.size(), 3u);
        auto* log = dynamic_cast<LogPanel*>(panels[0]);
        auto* outline = dynamic_cast<PropertiesPanel*>(panels[1]);
        auto* playback = dynamic_cast<PlaybackPanel*>(panels[2]);
        ASSERT_TRUE(log && outline && playback);

        usd::Stage const stage = test::OutlineStage(test::kMixedStage);
        outline->SetStage(stage);
        scene::SetStageSelectedPrimPath(stage, pxr::SdfPath("/World/Box"));
        auto clock = std::make_shared<scene::PlaybackState>();
        clock->startFrame = 1;
        clock->endFrame = 48;
        clock->currentFrame = 12;
        clock->framesPerSecond = 24;
        for (Panel* panel : panels)
            panel->SetPlaybackState(clock);
        DrawFrame(device, panels); // the outline lists its rows on its first frame
        CommandArgs args;
        args.text = "/Proto";
        outline->RunCommand(PropertiesPanelTokens()->toggleExpanded, args);
        for (int i = 0; i < 40; ++i) // more lines than the list shows, so it must follow the tail
            logging::Logger::Log("Opened layer " + std::to_string(i), logging::LogLevel::Info);
        logging::Logger::Log("Stage: a warning for the log panel", logging::LogLevel::Warning);
        logging::Logger::Log("Render: an error for the log panel", logging::LogLevel::Error);

        FrameCapture const frame = DrawFrame(device, panels);
        render::WritePng(frame, std::filesystem::current_path() / "ui_stage_panels_layout.png");
        ASSERT_EQ(frame.width, 1600u);

        ExpectRect(panels[0]->GetBounds(), 0, 0, 1120, 720);
        ExpectRect(panels[1]->GetBounds(), 1120, 0, 480, 720);
        ExpectRect(panels[2]->GetBounds(), 0, 720, 1600, 180);

        // The log follows its tail: the warning and the error are its two
        // last rows, at the bottom of its list.
        ComponentNode const* lines = log->GetComponents().Find("Root/Lines");
        ASSERT_TRUE(lines && lines->treeView);
        TreeView const& view = *lines->treeView;
        EXPECT_EQ(view.GetScrollOffset(), view.MaxScroll(log));
        Bounds const body = view.GetBodyBounds();
        auto logRowY = [&](std::size_t row) { return int(body.y + float(row) * 22.0f - view.GetScrollOffset()); };
        std::size_t const last = log->RowCount() - 1;
        int const warningY = logRowY(last - 1), errorY = logRowY(last);
        EXPECT_GT(view.MaxScroll(log), 0.0f);
        EXPECT_NEAR(float(errorY + 22), body.y + body.height, 1.0f);
        EXPECT_GT(Count(frame, 4, warningY + 3, 68, 16, Amber), 10) << "amber level of the warning";
        EXPECT_EQ(Count(frame, 4, warningY + 3, 68, 16, Red), 0);
        EXPECT_GT(Count(frame, 4, errorY + 3, 68, 16, Red), 10) << "red level of the error";
        EXPECT_GT(Count(frame, 76, warningY + 3, 300, 16, Bright), 40) << "text of the warning";
        EXPECT_GT(Count(frame, 76, errorY + 3, 300, 16, Bright), 40) << "text of the error";

        // The outline: header 28, column header 22, then rows of 22.
        ASSERT_EQ(outline->RowId(2), "/World/Box");
        ASSERT_EQ(outline->RowId(8), "/Proto");
        ASSERT_EQ(outline->RowId(9), "/Inst"); // /Proto/ProtoChild hidden by the collapse
        auto outlineRowY = [](int row) { return 50 + row * 22; };

        struct Point {
            char const* what;
            int x, y;
            int r, g, b;
        } const points[] = {
            {"log header", 600, 5, 41, 46, 56},
            {"log body between rows' text", 1000, errorY + 11, 28, 31, 38},
            {"outline header", 1400, 5, 41, 46, 56},
            {"selected outline row (Box)", 1120 + 300, outlineRowY(2) + 2, 51, 84, 140},
            {"unselected outline row (Mat)", 1120 + 300, outlineRowY(3) + 2, 28, 31, 38},
            {"playback header", 600, 725, 41, 46, 56},
            {"playback body below the transport", 600, 850, 28, 31, 38},
        };
        for (Point const& p : points)
            EXPECT_TRUE(Near(frame.At(std::uint32_t(p.x), std::uint32_t(p.y)), p.r, p.g, p.b, 10))
                << p.what << " at " << p.x << "," << p.y << ": " << Describe(frame.At(std::uint32_t(p.x), std::uint32_t(p.y)));

        // Chevrons of /World (open) and /Proto (collapsed) are drawn.
        EXPECT_GT(Count(frame, 1120 + 4, outlineRowY(0) + 3, 14, 16, Bright), 3) << "chevron of /World";
        EXPECT_GT(Count(frame, 1120 + 4, outlineRowY(8) + 3, 14, 16, Bright), 3) << "chevron of /Proto";

        // Playback bar: enabled transport icons, the frame text at the right,
        // and the slider's thumb near a quarter of its track (frame 12 of 1..48).
        Bounds const play = playback->GetComponentBounds("Root/Body/Transport/Play");
        ASSERT_GT(play.width, 0.0f);
        EXPECT_GT(Count(frame, int(play.x), 720 + int(play.y), int(play.width), int(play.height), Bright), 10)
            << "play icon";
        Bounds const text = playback->GetComponentBounds("Root/Body/Transport/Frame");
        EXPECT_GT(Count(frame, int(text.x), 720 + int(text.y), int(text.width), int(text.height), Bright), 60)
            << "frame text";
        EXPECT_EQ(playback->GetProperty(PlaybackPanelTokens()->frameInfo).Get<std::string>(), "Frame 12 / 48   24 fps");

        for (Panel* panel : panels)
            panel->ReleaseRenderResources(device);
        device.Shutdown();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}

} // namespace
} // namespace tavik::ui
