#include "app/WindowSize.h"

namespace tavik::app {
namespace {

// Stand-in monitor when none is reported; its ratio is 1, as the rule wants
// without a monitor.
constexpr MonitorMode kFallbackMonitor{1600, 900};

int ThreeQuarters(int pixels)
{
    return static_cast<int>(static_cast<float>(pixels) * 0.75f);
}

} // namespace

WindowSize InitialWindowSize(std::optional<MonitorMode> monitor)
{
    if (!monitor || monitor->width <= 0 || monitor->height <= 0) {
        monitor = kFallbackMonitor;
    }
    const int ratio = monitor->width / monitor->height;
    const int width = ratio >= 2 ? monitor->height : ThreeQuarters(monitor->width);
    return {width, ThreeQuarters(monitor->height)};
}

} // namespace tavik::app
