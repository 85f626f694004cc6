// tavik_ui_demo: a window with a few sample panels drawn by the UI renderer
// (rectangles, both fonts, the application icon), to look at by eye.
//
//   tavik_ui_demo [--frames N] [--screenshot file.png]
//
// Without --frames it runs until the window is closed; with both options it
// writes the last of the N frames as a PNG.
#include "render/TextElision.h"
#include "render/VulkanDevice.h"
#include "render/capture/FrameCapture.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tavik::render::Color;
using tavik::render::Font;
using tavik::render::VulkanDevice;

std::filesystem::path const kShaderDir = TAVIK_UI_SHADER_DIR;
std::filesystem::path const kFontDir = TAVIK_UI_FONT_DIR;
std::filesystem::path const kIconDir = TAVIK_UI_ICON_DIR;

Color const kPanel{0.13f, 0.14f, 0.17f, 1.0f};
Color const kHeader{0.18f, 0.20f, 0.25f, 1.0f};
Color const kText{0.88f, 0.90f, 0.93f, 1.0f};
Color const kDim{0.58f, 0.62f, 0.68f, 1.0f};
Color const kAccent{0.18f, 0.50f, 0.93f, 1.0f};

// One sample panel: its rectangle in window pixels and its draw lists.
struct DemoPanel {
    // The draw lists count from this rectangle's top left corner, not the window's, because
    // DrawFrame passes its offset on as the viewport origin.
    VkRect2D bounds{};
    std::vector<tavik::render::RectCommand> rects;
    std::vector<tavik::render::TextCommand> texts;
    std::vector<tavik::render::ImageCommand> images;
    // Borrowed from the list that Run keeps; Run sets it after BuildPanels and before DrawFrame,
    // and frees it at the end.
    VkCommandBuffer commands = VK_NULL_HANDLE;
};

// Adds a title bar 28 pixels high whose last row, y = 27, is the accent line, so a panel's own
// content has to start below 28. The 18 pixel icon at width - 26 keeps 8 pixels free on the right
// and 5 above and below.
void AddHeader(DemoPanel& panel, VulkanDevice& device, std::string const& title, float width)
{
    panel.rects.push_back({0, 0, width, 28, kHeader});
    panel.rects.push_back({0, 27, width, 1, kAccent});
    panel.texts.push_back({title, 10, 6, 15, kText, Font::Ui});
    std::uint32_t const icon = device.AcquireImage(kIconDir / "app_icon.svg", 18, 18);
    panel.images.push_back({icon, width - 26, 5, 18, 18, {1, 1, 1, 1}});
}

// Lays the sample panels out over the window: an outline on the left, a
// viewport-like area in the middle, a log with monospace text at the bottom.
std::vector<DemoPanel> BuildPanels(VulkanDevice& device, VkExtent2D extent)
{
    float const w = static_cast<float>(extent.width);
    float const h = static_cast<float>(extent.height);
    // At an extent of 720 x 450 the left column is 216 wide and the log 135 high. The minimums
    // take over below about 534 pixels of width and 300 of height.
    float const leftWidth = std::max(160.0f, w * 0.3f);
    float const logHeight = std::max(90.0f, h * 0.3f);
    std::vector<DemoPanel> panels(3);

    DemoPanel& outline = panels[0];
    // The panel is two pixels narrower than its column, which leaves a gap before the viewport:
    // 214 of 216.
    outline.bounds = {{0, 0}, {static_cast<std::uint32_t>(leftWidth) - 2, extent.height}};
    outline.rects.push_back({0, 0, leftWidth, h, kPanel});
    AddHeader(outline, device, "Stage outline", leftWidth - 2);
    char const* rows[] = {"World", "  Geometry", "    Teapot", "    Ground plane", "  Lights", "    Key light", "  Cameras",
                          "    Main camera with a very long name that is elided"};
    float y = 36;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Row 2 poses as the selected one. Its bar starts two pixels above the text and is as high
        // as the row step of 22, so it fills exactly one row.
        if (i == 2) {
            outline.rects.push_back({0, y - 2, leftWidth, 22, {0.20f, 0.32f, 0.52f, 1.0f}});
        }
        // Measures with the same size and font as the text command below; otherwise the elided row
        // would not match the width it is drawn at. The limit leaves 10 pixels on either side of
        // the column, so 196 of 216.
        auto measure = [&device](std::string_view text) { return device.MeasureTextWidth(text, 14, Font::Ui); };
        std::string const row = tavik::render::ElideText(rows[i], leftWidth - 20, measure, tavik::render::ElideMode::Right);
        outline.texts.push_back({row, 10, y, 14, i == 2 ? kText : kDim, Font::Ui});
        y += 22;
    }

    DemoPanel& viewport = panels[1];
    float const viewWidth = w - leftWidth;
    // Covers the rest of the width and ends two pixels above the log: at 720 x 450 it starts at x
    // = 216 and is 504 x 313.
    viewport.bounds = {{static_cast<std::int32_t>(leftWidth), 0},
                       {static_cast<std::uint32_t>(viewWidth), static_cast<std::uint32_t>(h - logHeight) - 2}};
    viewport.rects.push_back({0, 0, viewWidth, h, {0.09f, 0.10f, 0.12f, 1.0f}});
    AddHeader(viewport, device, "Viewport", viewWidth);
    // 45% of the shorter side of the area: min(504, 315) * 0.45 is about 141.75. The image is
    // requested at the whole size 141 and drawn at the fractional one.
    float const iconSize = std::min(viewWidth, h - logHeight) * 0.45f;
    std::uint32_t const bigIcon = device.AcquireImage(kIconDir / "app_icon.svg", static_cast<std::uint32_t>(iconSize),
                                                      static_cast<std::uint32_t>(iconSize));
    viewport.images.push_back({bigIcon, (viewWidth - iconSize) * 0.5f, 40, iconSize, iconSize, {1, 1, 1, 1}});
    std::string const caption = "TavikZuro UI renderer";
    // Measured at the size and font it is drawn with, so that half of the remaining width centres
    // it.
    float const captionWidth = device.MeasureTextWidth(caption, 22, Font::Ui);
    viewport.texts.push_back({caption, (viewWidth - captionWidth) * 0.5f, 48 + iconSize, 22, kText, Font::Ui});
    // Four swatches 30 pixels apart, from x = 12 to x = 102, running from (0.2, 0.6, 0.9) to (0.8,
    // 0.3, 0.3). They end 10 pixels above the log's top edge.
    for (int i = 0; i < 4; ++i) {
        Color const swatch{0.2f + 0.2f * i, 0.6f - 0.1f * i, 0.9f - 0.2f * i, 1.0f};
        viewport.rects.push_back({12.0f + 30.0f * i, h - logHeight - 34, 24, 24, swatch});
    }

    DemoPanel& log = panels[2];
    log.bounds = {{static_cast<std::int32_t>(leftWidth), static_cast<std::int32_t>(h - logHeight)},
                  {static_cast<std::uint32_t>(viewWidth), static_cast<std::uint32_t>(logHeight)}};
    log.rects.push_back({0, 0, viewWidth, logHeight, kPanel});
    AddHeader(log, device, "Log", viewWidth);
    // GCC 12 at -O2 takes the moved text's short buffer for its whole length
    // and reports an over-read that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
    log.texts.push_back({"TavikZuro 0.4.0 starting\n[warning] Layout: using defaults\nUnicode: caf\xC3\xA9, \xC3\x85ngstr\xC3\xB6m, \xE2\x82\xAC 42",
                         10, 34, 13, kDim, Font::Mono});
#pragma GCC diagnostic pop
    return panels;
}

// Records each panel into its own secondary command buffer and executes it before the next one,
// all between BeginRendering and EndRendering. When BeginFrame returns false nothing is recorded
// and EndFrame is not called. Every panel needs its command buffer set beforehand.
void DrawFrame(VulkanDevice& device, std::vector<DemoPanel>& panels)
{
    if (!device.BeginFrame()) {
        return;
    }
    device.BeginRendering();
    for (DemoPanel& panel : panels) {
        VkViewport const viewport{static_cast<float>(panel.bounds.offset.x), static_cast<float>(panel.bounds.offset.y),
                                  static_cast<float>(panel.bounds.extent.width), static_cast<float>(panel.bounds.extent.height),
                                  0.0f, 1.0f};
        device.BeginSecondaryCommandBuffer(panel.commands);
        device.RecordPanelCommands(panel.commands, panel.rects, panel.texts, panel.images, viewport, panel.bounds);
        device.EndSecondaryCommandBuffer(panel.commands);
        device.ExecuteSecondaryCommandBuffer(panel.commands);
    }
    device.EndRendering();
    device.EndFrame();
}

// Returns 1 when no window can be made; failures thrown by the device or the capture pass through
// to main.
int Run(int frames, std::string const& screenshot)
{
    // Vulkan does the drawing, so GLFW must not create an OpenGL context for the window.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(720, 450, "TavikZuro UI demo", nullptr, nullptr);
    if (!window) {
        std::cerr << "tavik_ui_demo: cannot create a window\n";
        return 1;
    }
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    VulkanDevice device;
    device.Initialize(window, kShaderDir, kFontDir, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    std::vector<VkCommandBuffer> buffers;
    // A negative count runs until the window is closed, and 0 draws no frame at all.
    for (int frame = 0; !glfwWindowShouldClose(window) && (frames < 0 || frame < frames); ++frame) {
        glfwPollEvents();
        int w = 0;
        int h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        // A minimized window has a framebuffer of size zero, which cannot be drawn to; waiting for
        // events avoids a busy loop until it comes back.
        if (w == 0 || h == 0) {
            glfwWaitEvents();
            continue;
        }
        if (static_cast<std::uint32_t>(w) != device.GetExtent().width || static_cast<std::uint32_t>(h) != device.GetExtent().height) {
            device.Resize(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        }
        // Laid out after a possible Resize and from the device's own extent, so the panels fit the
        // images that are drawn to.
        std::vector<DemoPanel> panels = BuildPanels(device, device.GetExtent());
        for (std::size_t i = 0; i < panels.size(); ++i) {
            // Panels are rebuilt for each frame but their command buffers are kept: the first
            // drawn frame allocates one per panel, and later frames reuse them by index.
            if (i == buffers.size()) {
                buffers.push_back(device.AllocateSecondaryCommandBuffer());
            }
            panels[i].commands = buffers[i];
        }
        bool const last = frames >= 0 && frame + 1 == frames;
        // The request has to come before DrawFrame, since EndFrame makes the capture. With
        // --frames 5 this is the pass where frame is 4.
        if (last && !screenshot.empty()) {
            device.RequestFrameCapture();
        }
        DrawFrame(device, panels);
        if (last && !screenshot.empty() && !tavik::render::WritePng(tavik::render::TakeCapturedFrame(device), screenshot)) {
            std::cerr << "tavik_ui_demo: cannot write " << screenshot << '\n';
        }
    }
    // The buffers go back while the device still exists, and the device shuts down before the
    // window it draws to is destroyed.
    for (VkCommandBuffer buffer : buffers) {
        device.FreeSecondaryCommandBuffer(buffer);
    }
    device.Shutdown();
    glfwDestroyWindow(window);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = -1;
    std::string screenshot;
    // Options are read as name and value pairs: an unknown name is skipped with its value, and a
    // last name without a value is ignored. A --frames value that is not a number becomes 0
    // through atoi.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) {
            frames = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--screenshot") == 0) {
            screenshot = argv[i + 1];
        }
    }
    if (glfwInit() != GLFW_TRUE) {
        std::cerr << "tavik_ui_demo: GLFW cannot start (is DISPLAY set?)\n";
        return 1;
    }
    // Stays 1 when Run throws, so a failure also shows in the exit code.
    int result = 1;
    try {
        result = Run(frames, screenshot);
    } catch (std::exception const& error) {
        std::cerr << "tavik_ui_demo: " << error.what() << '\n';
    }
    // Reached after an exception too; by then the device local to Run has been destroyed, and GLFW
    // destroys a window that is still open.
    glfwTerminate();
    return result;
}
