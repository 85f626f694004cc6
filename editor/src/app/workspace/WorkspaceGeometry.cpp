/*
 * Pure arithmetic for the workspace's layout and pointer, in which only the frame clock keeps
 * anything between calls.
 */
#include "app/workspace/WorkspaceGeometry.h"

#include <algorithm>
#include <cmath>

namespace tavik::app {

float EffectiveContentScale(float scaleX, float scaleY) { return std::max(1.0f, std::max(scaleX, scaleY)); }

std::uint32_t MenuStripHeight(float barHeight, float contentScale, std::uint32_t windowHeight)
{
    float height = barHeight;
    if (contentScale >= 1.0f)
        height *= contentScale;
    // A bar of 25 at scale 1.25 gives 31.25, so 32 pixels; the floor of 0 keeps a negative height
    // out of the unsigned cast.
    auto const strip = static_cast<std::uint32_t>(std::ceil(std::max(0.0f, height)));
    return std::min(strip, windowHeight);
}

VkRect2D ContentRectBelowStrip(std::uint32_t width, std::uint32_t height, std::uint32_t strip)
{
    // Without this clamp, height - strip would wrap around to a huge unsigned extent.
    strip = std::min(strip, height);
    return VkRect2D{{0, static_cast<std::int32_t>(strip)}, {width, height - strip}};
}

float DividerRatioAt(ui::SplitDirection direction, VkRect2D const& bounds, double x, double y)
{
    bool const sideBySide = direction == ui::SplitDirection::SideBySide;
    std::uint32_t const extent = sideBySide ? bounds.extent.width : bounds.extent.height;
    if (extent == 0)
        return 0.5f;
    // With bounds starting at x 100 and 400 wide, a cursor at 200 gives 0.25.
    double const offset = sideBySide ? x - bounds.offset.x : y - bounds.offset.y;
    return static_cast<float>(offset) / static_cast<float>(extent);
}

FramebufferPoint WindowToFramebuffer(double x, double y, int windowWidth, int windowHeight, int framebufferWidth,
                                     int framebufferHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0)
        return {x, y};
    return {x * framebufferWidth / windowWidth, y * framebufferHeight / windowHeight};
}

double FrameClock::Advance(double now)
{
    double const elapsed = now - _last;
    // A _last of 0 counts as not started, so the first reading then yields 0.
    double const dt = (_last > 0.0 && elapsed > 0.0) ? elapsed : 0.0;
    _last = now;
    return dt;
}

} // namespace tavik::app
