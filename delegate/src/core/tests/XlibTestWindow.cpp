/*
 * Opens its own X connection, maps a plain black window on the default screen, and releases both
 * in the destructor, the window first because destroying it needs the open connection.
 */
#include "XlibTestWindow.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace vyncore::testing {

XlibTestWindow::XlibTestWindow(unsigned width, unsigned height)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("Swapchain test: no X display (DISPLAY is not set or the server is gone)");
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, window);
    // Mapping is only queued until now; the sync returns once the server has processed it.
    XSync(display, False);
    _display = display;
    _window = window;
}

XlibTestWindow::~XlibTestWindow()
{
    auto* display = static_cast<Display*>(_display);
    XDestroyWindow(display, static_cast<Window>(_window));
    XCloseDisplay(display);
}

} // namespace vyncore::testing
