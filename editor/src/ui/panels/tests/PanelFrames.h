#pragma once

// Shared by the drawing tests and benchmarks of the panels: a window with the
// real renderer, one frame of panels in the workspace's order on it, and the
// pixel checks on what it presented.
#include "render/VulkanDevice.h"
#include "services/FileLocations.h"
#include "render/capture/FrameCapture.h"
#include "ui/panels/Panel.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavik::ui::frames {

using render::FrameCapture;

inline bool Near(FrameCapture::Rgba p, int r, int g, int b, int tolerance)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

inline std::string Describe(FrameCapture::Rgba p)
{
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

inline bool Bright(FrameCapture::Rgba p) { return p.r + p.g + p.b > 3 * 120; }

// Pixels of the rectangle for which `is` holds.
template <class Predicate>
int Count(FrameCapture const& capture, int x, int y, int w, int h, Predicate is)
{
    int count = 0;
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            count += is(capture.At(std::uint32_t(i), std::uint32_t(j))) ? 1 : 0;
        }
    }
    return count;
}

inline int CountBright(FrameCapture const& capture, int x, int y, int w, int h)
{
    return Count(capture, x, y, w, h, Bright);
}

// A window (no client API) on the X display and the UI renderer on it, with
// the installed shaders and fonts; torn down in reverse. Throws when either
// cannot be made.
class RendererWindow final {
public:
    RendererWindow(int width, int height, char const* title)
    {
        if (glfwInit() != GLFW_TRUE) {
            throw std::runtime_error("GLFW did not start (is DISPLAY set?)");
        }
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        _window = glfwCreateWindow(width, height, title, nullptr, nullptr);
        if (!_window) {
            glfwTerminate();
            throw std::runtime_error("no window could be made");
        }
        int w = 0, h = 0;
        glfwGetFramebufferSize(_window, &w, &h);
        device.Initialize(_window, app::ShaderDirectory(), app::AssetDirectory() / "fonts", std::uint32_t(w),
                          std::uint32_t(h));
    }
    ~RendererWindow()
    {
        device.Shutdown();
        glfwDestroyWindow(_window);
        glfwTerminate();
    }
    RendererWindow(RendererWindow const&) = delete;
    RendererWindow& operator=(RendererWindow const&) = delete;

    render::VulkanDevice device;

private:
    GLFWwindow* _window = nullptr;
};

// Draws, records and presents one frame of `panels` in the workspace's
// order; with `capture`, the presented image is kept for TakeCapturedFrame.
inline void PresentFrame(render::VulkanDevice& device, std::vector<Panel*> const& panels, bool capture = false)
{
    for (Panel* panel : panels) {
        panel->EnsureRenderResources(device);
    }
    bool begun = false;
    for (int attempt = 0; attempt < 3 && !begun; ++attempt) {
        begun = device.BeginFrame(); // an out-of-date swapchain skips a frame
    }
    if (!begun) {
        throw std::runtime_error("no frame could be begun");
    }
    for (Panel* panel : panels) {
        panel->ResetCommands();
        panel->Draw();
    }
    device.BeginRendering();
    for (Panel* panel : panels) {
        device.BeginSecondaryCommandBuffer(panel->GetCommandBuffer());
        panel->RecordRenderCommands(device);
        device.EndSecondaryCommandBuffer(panel->GetCommandBuffer());
        device.ExecuteSecondaryCommandBuffer(panel->GetCommandBuffer());
    }
    device.EndRendering();
    if (capture) {
        device.RequestFrameCapture();
    }
    device.EndFrame();
}

// Draws and presents one frame of `panels`; returns what was presented.
inline FrameCapture DrawFrame(render::VulkanDevice& device, std::vector<Panel*> const& panels)
{
    PresentFrame(device, panels, true);
    return render::TakeCapturedFrame(device);
}

} // namespace tavik::ui::frames
