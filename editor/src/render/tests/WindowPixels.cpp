// The only test file that sees Xlib, whose macros (None, Bool, Status) would
// clash with gtest and Vulkan headers elsewhere.
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace tavik::render::testing {

std::optional<std::array<std::uint8_t, 3>> ReadWindowPixel(GLFWwindow* window, int x, int y)
{
    Display* display = glfwGetX11Display();
    ::Window const handle = glfwGetX11Window(window);
    if (!display || !handle) {
        return std::nullopt;
    }
    // Flushes the queued requests and waits until the server has handled them, so the read below
    // sees their effect. False leaves incoming events in the queue.
    XSync(display, False);
    XImage* image = XGetImage(display, handle, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        return std::nullopt;
    }
    unsigned long const pixel = XGetPixel(image, 0, 0);
    // Slides the mask down to bit 0, then scales the field to 0..255. With mask 0xF800, shift is
    // 11 and mask becomes 0x1F, so a field of 16 gives 16 * 255 / 31 = 131. A zero mask yields 0.
    auto channel = [pixel](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<std::uint8_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    std::array<std::uint8_t, 3> const rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return rgb;
}

} // namespace tavik::render::testing
