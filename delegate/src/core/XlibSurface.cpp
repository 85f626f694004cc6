// Xlib glue of the Context: the only file of the core that includes X11
// headers (they define macros such as None, Bool and Status).
#include "Context.h"

#include "VulkanError.h"

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

#include <iostream>

namespace vyncore {

void Context::_createXlibSurface(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "Vulkan core: cannot open the X display for window " << window << std::endl;
        return;
    }
    // The surface is valid only while its display connection is open, so the
    // context keeps the connection until the surface is destroyed.
    _display = display;
    if (_instanceDispatch.vkCreateXlibSurfaceKHR == nullptr) {
        std::cerr << "Vulkan core: the instance offers no vkCreateXlibSurfaceKHR" << std::endl;
        return;
    }
    VkXlibSurfaceCreateInfoKHR surfaceCreateInfo{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    surfaceCreateInfo.flags = 0;
    surfaceCreateInfo.dpy = display;
    surfaceCreateInfo.window = static_cast<Window>(window);
    VYN_REPORT_IF_FAILED(_instanceDispatch.vkCreateXlibSurfaceKHR(_instance, &surfaceCreateInfo, nullptr, &_surface));
}

void Context::_closeXlibDisplay()
{
    if (_display != nullptr) {
        XCloseDisplay(static_cast<Display*>(_display));
        _display = nullptr;
    }
}

} // namespace vyncore
