// Components drawn by the real UI renderer on a window under Xvfb and the
// software Vulkan device: a tree view with a selected row, a header, a label
// and a button, read back from the swapchain at chosen points. The frame is
// saved as "ui_components_drawing.png" beside the binary for people to look at.
#include "render/VulkanDevice.h"

#include <volk.h>
#include "render/capture/FrameCapture.h"
#include "ui/components/ComponentView.h"
#include "ui/components/tests/ComponentTestSupport.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace tavik::ui {
namespace {

using namespace test;
using pxr::TfToken;
using pxr::VtValue;

// Queues what the components draw as render commands, scaled to window
// pixels by max(1, content scale), the way a panel does.
class DeviceHost : public RecordingHost {
public:
    // A content scale below 1 counts as 1, so 0.5 gives 1 and 2 gives 2. The device is kept by
    // reference and has to outlive the host.
    explicit DeviceHost(render::VulkanDevice& device) : _device(device), _scale(std::max(1.0f, device.GetContentScale())) {}

    // The inherited recorder receives values that are already scaled, so `rects` holds window
    // pixels and DrawFrame can pass it to the device unchanged.
    void Draw(float x, float y, float width, float height, const render::Color& color) override
    {
        RecordingHost::Draw(x * _scale, y * _scale, width * _scale, height * _scale, color);
    }
    using RecordingHost::Draw;
    using RecordingHost::DrawText;
    void DrawText(std::string_view text, float x, float y, float size, const render::Color& color,
                  render::Font font) override
    {
        RecordingHost::DrawText(text, x * _scale, y * _scale, size * _scale, color, font);
    }
    void DrawImage(const std::filesystem::path& path, float x, float y, float width, float height,
                   const render::Color& tint) override
    {
        // The image is requested as a square with the longer edge in pixels, cut to a whole
        // number: 16 by 12 at scale 2 asks for 32 by 32.
        const auto side = static_cast<std::uint32_t>(std::max(width, height) * _scale);
        // This list keeps the unscaled position and size, while imageCommands gets the scaled
        // ones.
        images.push_back({path, x, y, width, height, tint});
        imageCommands.push_back(
            {_device.AcquireImage(path, side, side), x * _scale, y * _scale, width * _scale, height * _scale, tint});
    }
    // The size is not scaled here because layout works in unscaled units; a scaled width would
    // make text take up too much room on a dense display.
    float MeasureTextWidth(std::string_view text, float size, render::Font font) const override
    {
        return _device.MeasureTextWidth(text, size, font);
    }
    float Scale() const { return _scale; }

    std::vector<render::ImageCommand> imageCommands;

private:
    render::VulkanDevice& _device;
    float _scale;
};

// The colours are far enough apart to tell the regions by one pixel: the background is about 26 in
// each channel, the header band has blue 0.6 * 255 = 153, and the selection is 204, 102, 0. The
// hover colour is fully transparent, so hovering cannot tint a row.
constexpr const char* kPanel = R"(
def Panel "Panel" {
    def Rectangle "Background" { float2 anchorMax = (1, 1) color4f color = (0.1, 0.1, 0.1, 1) }
    def ColumnLayout "Root" {
        float2 anchorMax = (1, 1)
        float4 padding = (8, 8, 8, 8)
        float spacing = 6
        def RowLayout "Header" {
            float2 preferredSize = (0, 28)
            float spacing = 8
            def Label "Title" { string text = "Outline" float fontSize = 16 color4f color = (1, 1, 1, 1) bool fillWidth = true }
            def Button "Add" { string label = "Add" }
        }
        def TreeView "Rows" {
            bool fillHeight = true
            color4f headerColor = (0, 0, 0.6, 1)
            color4f headerTextColor = (1, 1, 1, 1)
            color4f dividerColor = (0.3, 0.3, 0.3, 1)
            color4f selectedColor = (0.8, 0.4, 0, 1)
            color4f hoverColor = (0, 0, 0, 0)
            def TableColumn "Name" {
                string label = "Name"
                bool indentByDepth = true
                def Label "Text" { float2 anchorMax = (1, 1) float2 offsetMin = (4, 0) token binding:text = "model.name" color4f color = (1, 1, 1, 1) }
            }
        }
    }
}
)";

// The window and the device are set up once for the suite and shared through static members; a
// test adds only its own host, model and tree.
class ComponentDrawingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (the test command starts Xvfb)";
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        // By default GLFW would create an OpenGL context for the window, which cannot be combined
        // with a Vulkan surface.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = glfwCreateWindow(320, 240, "ui_components_drawing_tests", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        int width = 0;
        int height = 0;
        // The device needs the size in pixels, which can differ from the 320 by 240 requested
        // above on a scaled display.
        glfwGetFramebufferSize(window, &width, &height);
        device = new render::VulkanDevice;
        device->Initialize(window, TAVIK_UI_SHADER_DIR, TAVIK_UI_FONT_DIR, static_cast<std::uint32_t>(width),
                           static_cast<std::uint32_t>(height));
    }
    static void TearDownTestSuite()
    {
        // The device was initialized with the window, so it goes first, then the window, and GLFW
        // last. Deleting a null device is harmless, which covers a setup that stopped early.
        delete device;
        device = nullptr;
        if (window) {
            glfwDestroyWindow(window);
        }
        glfwTerminate();
    }

    // One frame with the host's lists as the only panel.
    static render::FrameCapture DrawFrame(DeviceHost& host)
    {
        VkCommandBuffer buffer = device->AllocateSecondaryCommandBuffer();
        bool begun = false;
        // BeginFrame can report that no frame was started, so it is tried up to three times before
        // the function throws.
        for (int attempt = 0; attempt < 3 && !begun; ++attempt) {
            begun = device->BeginFrame();
        }
        if (!begun) {
            throw std::runtime_error("no frame could be begun");
        }
        const VkRect2D scissor{{0, 0}, device->GetExtent()};
        const VkViewport viewport{0, 0, static_cast<float>(scissor.extent.width),
                                  static_cast<float>(scissor.extent.height), 0, 1};
        device->BeginRendering();
        device->BeginSecondaryCommandBuffer(buffer);
        // A secondary command buffer does not inherit the viewport or scissor from the primary
        // one, so both are set inside it before the panel's commands are recorded.
        vkCmdSetViewport(buffer, 0, 1, &viewport);
        vkCmdSetScissor(buffer, 0, 1, &scissor);
        device->RecordPanelCommands(buffer, host.rects, host.texts, host.imageCommands, viewport, scissor);
        device->EndSecondaryCommandBuffer(buffer);
        device->ExecuteSecondaryCommandBuffer(buffer);
        device->EndRendering();
        // The request is made before EndFrame so that it applies to this frame, whose pixels are
        // then picked up on return.
        device->RequestFrameCapture();
        device->EndFrame();
        device->FreeSecondaryCommandBuffer(buffer);
        return render::TakeCapturedFrame(*device);
    }

    static GLFWwindow* window;
    static render::VulkanDevice* device;
};

GLFWwindow* ComponentDrawingTest::window = nullptr;
render::VulkanDevice* ComponentDrawingTest::device = nullptr;

// Compares each channel on its own and ignores alpha. The tolerance absorbs rounding, for example
// 0.1 * 255 = 25.5, which may be stored as 25 or 26.
bool Near(render::FrameCapture::Rgba p, int r, int g, int b, int tolerance = 8)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

TEST_F(ComponentDrawingTest, TreeViewHeaderSelectionAndTextReachTheScreen)
{
    ASSERT_TRUE(device->CanReadBackSwapchain());
    DeviceHost host(*device);
    ListModel model = ListModel::Numbered(40);
    // Index 1 is the second row, the one sampled for the selection colour below.
    model.rows[1].roles[TfToken("selected")] = VtValue(true);
    model.rows[2].depth = 1;
    // The host looks models up by the component's name, and it keeps only a pointer, so the model
    // must stay alive through layout and drawing.
    host.models[TfToken("Rows")] = &model;
    ComponentTree tree = BuildFrom(kPanel);

    const float s = host.Scale();
    // Pixels are divided by the scale to get layout units, and `at` multiplies by it again when
    // reading the image.
    const Bounds panel{0, 0, static_cast<float>(device->GetExtent().width) / s,
                       static_cast<float>(device->GetExtent().height) / s};
    // Drawing uses the bounds that layout computes, so this has to run first.
    ComponentView::Layout(host, tree.Roots(), panel, {&host, nullptr, 0});
    // Overlays and popups are queued after the base pass.
    for (auto pass : {ComponentView::Pass::Base, ComponentView::Pass::Overlay, ComponentView::Pass::Popups}) {
        ComponentView::Draw(host, tree.Roots(), tree.DrawOrder(), pass, nullptr);
    }
    const render::FrameCapture frame = DrawFrame(host);
    // The image is written before the pixel checks, so it is there to look at when one of them
    // fails.
    render::WritePng(frame, std::filesystem::current_path() / "ui_components_drawing.png");

    const Bounds rows = tree.Find("Root/Rows")->bounds;
    // Top padding, header height and spacing add up to 42.
    EXPECT_FLOAT_EQ(rows.y, 8 + 28 + 6);
    auto at = [&](float x, float y) { return frame.At(static_cast<std::uint32_t>(x * s), static_cast<std::uint32_t>(y * s)); };
    // Header band (rows of 22), the selected second row, an unselected row, the background.
    EXPECT_TRUE(Near(at(rows.Right() - 3, rows.y + 3), 0, 0, 153));
    // The header and the first row take 22 each, and 11 more reaches the middle of the second row.
    // The samples stay 3 units from the right edge, away from the names on the left.
    EXPECT_TRUE(Near(at(rows.Right() - 3, rows.y + 22 + 22 + 11), 204, 102, 0));
    EXPECT_TRUE(Near(at(rows.Right() - 3, rows.y + 22 + 11), 26, 26, 26));
    EXPECT_TRUE(Near(at(2, 2), 26, 26, 26));

    // Light text pixels where the first row's name is, none in the empty end of the row.
    auto lightPixels = [&](float x, float y, float w, float h) {
        int count = 0;
        // A step of 1 / s visits about one pixel at a time at any scale. Requiring all three
        // channels above 150 counts white text but not the orange selection or the blue header.
        for (float j = y; j < y + h; j += 1.0f / s) {
            for (float i = x; i < x + w; i += 1.0f / s) {
                const auto p = at(i, j);
                count += (p.r > 150 && p.g > 150 && p.b > 150) ? 1 : 0;
            }
        }
        return count;
    };
    // A low threshold is used because the exact number of bright pixels depends on how the glyphs
    // are smoothed.
    EXPECT_GT(lightPixels(rows.x + 4, rows.y + 22, 30, 22), 10) << "row 0's name";
    EXPECT_EQ(lightPixels(rows.x + 120, rows.y + 22, 60, 22), 0);
    // The button: its control fill beside the title.
    const Bounds add = tree.Find("Root/Header/Add")->bounds;
    EXPECT_GT(add.width, 30.0f);
    // The sample lies near the lower left corner, clear of the label in the middle.
    EXPECT_TRUE(Near(at(add.x + 4, add.y + add.height - 4), 46, 51, 66)) << "the widgets' control fill";
}

} // namespace
} // namespace tavik::ui
