#pragma once

#include <optional>

namespace tavik::app {

// The primary monitor's current video mode in pixels, as GLFW reports it.
struct MonitorMode {
    int width = 0;
    int height = 0;
};

struct WindowSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Initial size of the main window, called once by the window set-up before
// glfwCreateWindow. Three quarters of the monitor in each direction; on a
// monitor at least twice as wide as tall the window is 4:3, as wide as the
// monitor is tall. No monitor, or a mode with a width or height that is not
// positive (the ratio would divide by it), counts as a 1600 x 900 monitor.
WindowSize InitialWindowSize(std::optional<MonitorMode> monitor);

} // namespace tavik::app
