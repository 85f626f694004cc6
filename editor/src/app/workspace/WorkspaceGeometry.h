#pragma once

#include "ui/views/LayoutDesc.h"

#include <vulkan/vulkan.h>

#include <cstdint>

// The workspace's window arithmetic, free of GLFW and of the renderer so that
// it is tested on its own. Main thread.
namespace tavik::app {

// The larger of the window's two content scales, never less than 1.
float EffectiveContentScale(float scaleX, float scaleY);

// The menu strip in framebuffer pixels: the bar's logical height times the
// scale, rounded up, never taller than the window.
std::uint32_t MenuStripHeight(float barHeight, float contentScale, std::uint32_t windowHeight);

// The view tree's area: full width, below the strip.
VkRect2D ContentRectBelowStrip(std::uint32_t width, std::uint32_t height, std::uint32_t strip);

// The split ratio that puts a divider of a split with `bounds` at the
// cursor: along x for side-by-side, along y for stacked; 0.5 for an extent
// of 0. Not clamped (the view clamps).
float DividerRatioAt(ui::SplitDirection direction, VkRect2D const& bounds, double x, double y);

// Window coordinates to framebuffer pixels (multiply first, then divide);
// unchanged unless both window extents are positive.
struct FramebufferPoint {
    double x = 0.0;
    double y = 0.0;
};
FramebufferPoint WindowToFramebuffer(double x, double y, int windowWidth, int windowHeight, int framebufferWidth,
                                     int framebufferHeight);

// Seconds between frames from a clock read once per frame. The first
// reading after Start measures from Start; a clock that stands still or goes
// back gives 0, and the next frame measures from the new reading.
class FrameClock {
public:
    void Start(double now) { _last = now; }
    double Advance(double now);

private:
    double _last = 0.0;
};

} // namespace tavik::app
