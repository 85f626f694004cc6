// The default layout drawn by the real renderer on a window (Xvfb, software
// Vulkan): three panels built from the installed templates through the
// layout store, the outline with its search row open (the viewport has
// none), read back at chosen points.
#include "render/VulkanDevice.h"
#include "render/capture/FrameCapture.h"
#include "services/FileLocations.h"
#include "testsupport/TempDirectory.h"
#include "ui/panels/Panel.h"
#include "ui/store/LayoutStore.h"
#include "ui/views/View.h"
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


TEST(PanelDrawing, DefaultLayoutFromTheInstalledTemplates)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (the test command starts Xvfb)";
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(800, 450, "ui_panels_drawing_tests", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    {
        render::VulkanDevice device;
        device.Initialize(window, app::ShaderDirectory(), app::AssetDirectory() / "fonts", std::uint32_t(width),
                          std::uint32_t(height));
        ASSERT_TRUE(device.CanReadBackSwapchain());
        ASSERT_EQ(device.GetContentScale(), 1.0f) << "the points below are for scale 1";

        testing::TempDirectory dir;
        View root = BuildViewTree(app::MakeSceneLayout());
        root.UpdateLayout(VkRect2D{{0, 0}, {std::uint32_t(width), std::uint32_t(height)}});
        app::LayoutStore store;
        store.Open(dir / "layout.usda", app::PanelTemplatesFile());
        store.SyncPanels(root, nullptr);
        std::vector<Panel*> const panels = root.GetActivePanels();
        ASSERT_EQ(panels.size(), 3u);
        ASSERT_FALSE(panels[0]->SupportsSearch()) << "the first panel of the default layout is the viewport";
        panels[1]->OpenSearch();

        FrameCapture const frame = DrawFrame(device, panels);
        render::WritePng(frame, std::filesystem::current_path() / "ui_panels_default_layout.png");
        ASSERT_EQ(frame.width, std::uint32_t(width));

        // Upper-left panel, the viewport (560 x 360): tool buttons in its
        // header, no search row. Upper-right, the outline, from x 560 with its
        // search row open; playback strip from y 360.
        struct Point {
            char const* what;
            int x, y;
            int r, g, b;
        } const points[] = {
            {"header of the first panel, between its dropdown and tool buttons", 148, 5, 41, 46, 56},
            {"header line", 300, 27, 71, 84, 107},
            {"first panel's body right below its header line", 300, 29, 28, 31, 38},
            {"body of the first panel", 300, 200, 28, 31, 38},
            {"header of the second panel", 750, 5, 41, 46, 56},
            {"second panel's header line", 775, 27, 71, 84, 107},
            {"search row", 775, 29, 33, 38, 51},
            {"search row's bottom line", 775, 53, 71, 84, 107},
            {"outline's column header just below the search row", 700, 56, 36, 41, 51},
            {"body below the search row", 700, 200, 28, 31, 38},
            {"header of the playback strip", 400, 365, 41, 46, 56},
            {"body of the playback strip", 400, 430, 28, 31, 38},
        };
        for (Point const& p : points)
            EXPECT_TRUE(Near(frame.At(std::uint32_t(p.x), std::uint32_t(p.y)), p.r, p.g, p.b, 8))
                << p.what << " at " << p.x << "," << p.y << ": " << Describe(frame.At(std::uint32_t(p.x), std::uint32_t(p.y)));

        // Text and icons: the type dropdown of every header, the viewport's
        // tool labels, the outline's search button and search placeholder,
        // and its column titles below the search row.
        EXPECT_GT(CountBright(frame, 4, 3, 168, 20), 20) << "first panel's type dropdown";
        EXPECT_GT(CountBright(frame, 564, 3, 168, 20), 20) << "second panel's type dropdown";
        EXPECT_GT(CountBright(frame, 320, 3, 236, 20), 40) << "viewport's tool buttons";
        EXPECT_GT(CountBright(frame, 770, 5, 28, 20), 10) << "search button icon";
        EXPECT_GT(CountBright(frame, 566, 32, 100, 18), 10) << "search field's placeholder";
        EXPECT_GT(CountBright(frame, 560 + 4, 54 + 4, 236, 18), 10) << "outline's column titles";

        // Render resources are made once per panel and again only after a release.
        class Counting : public Panel {
        public:
            void OnRenderResourcesReady(render::VulkanDevice&) override { ++ready; }
            int ready = 0;
        };
        Counting counting;
        counting.EnsureRenderResources(device);
        VkCommandBuffer const first = counting.GetCommandBuffer();
        ASSERT_NE(first, VK_NULL_HANDLE);
        counting.EnsureRenderResources(device);
        EXPECT_EQ(counting.GetCommandBuffer(), first);
        EXPECT_EQ(counting.ready, 1);
        counting.ReleaseRenderResources(device);
        EXPECT_EQ(counting.GetCommandBuffer(), VK_NULL_HANDLE);
        counting.EnsureRenderResources(device);
        EXPECT_NE(counting.GetCommandBuffer(), VK_NULL_HANDLE);
        EXPECT_EQ(counting.ready, 2);
        counting.ReleaseRenderResources(device);

        // With a renderer, images are queued at their rounded-up pixel size;
        // a file that cannot be loaded queues nothing.
        counting.EnsureRenderResources(device);
        counting.ResetCommands();
        counting.DrawImage(app::AssetDirectory() / "icons" / "search.svg", 1.0f, 2.0f, 10.1f, 16.0f, {1, 1, 1, 1});
        counting.DrawImage(dir / "missing.svg", 1.0f, 2.0f, 16.0f, 16.0f, {1, 1, 1, 1});
        counting.DrawImage(app::AssetDirectory() / "icons" / "search.svg", 1.0f, 2.0f, 0.0f, 16.0f, {1, 1, 1, 1});
        ASSERT_EQ(counting.GetImageCommands().size(), 1u);
        EXPECT_NE(counting.GetImageCommands()[0].image, 0u);
        EXPECT_FLOAT_EQ(counting.GetImageCommands()[0].width, 10.1f);
        EXPECT_GT(counting.MeasureTextWidth("Empty", 13.0f, render::Font::Ui), 0.0f);
        counting.ReleaseRenderResources(device);

        for (Panel* panel : panels)
            panel->ReleaseRenderResources(device);
        device.Shutdown();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}

} // namespace
} // namespace tavik::ui
