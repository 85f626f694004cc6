#pragma once

// Shared by the drawing tests of the panels: one frame of panels in the
// workspace's order on a real renderer, and the pixel checks on what it
// presented.
#include "render/VulkanDevice.h"
#include "render/capture/FrameCapture.h"
#include "ui/panels/Panel.h"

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

// Draws and presents one frame of `panels`; returns what was presented.
inline FrameCapture DrawFrame(render::VulkanDevice& device, std::vector<Panel*> const& panels)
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
    device.RequestFrameCapture();
    device.EndFrame();
    return render::TakeCapturedFrame(device);
}

} // namespace tavik::ui::frames
