#pragma once
// A small X11 window for the swapchain test, made with Xlib in its own .cpp
// so that X11's macros stay out of the test file. Needs DISPLAY.

namespace vyncore::testing {

class XlibTestWindow {
public:
    // Opens the default display and maps a window of the given size; throws
    // std::runtime_error when there is no display.
    XlibTestWindow(unsigned width, unsigned height);
    XlibTestWindow(const XlibTestWindow&) = delete;
    XlibTestWindow& operator=(const XlibTestWindow&) = delete;
    ~XlibTestWindow();

    unsigned long window() const { return _window; }

private:
    void* _display = nullptr;
    unsigned long _window = 0;
};

} // namespace vyncore::testing
