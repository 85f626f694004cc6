// The platform define must precede every Vulkan include of this file.
#define VK_USE_PLATFORM_XLIB_KHR
#include <X11/Xlib.h>
#include <volk.h>

#include "render/XlibSurface.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace tavik::render {

VkResult CreateXlibSurface(VkInstance instance, GLFWwindow* window, VkSurfaceKHR& surface)
{
    surface = VK_NULL_HANDLE;
    if (vkCreateXlibSurfaceKHR == nullptr) {
        return VK_ERROR_EXTENSION_NOT_PRESENT;
    }
    if (window == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED; // GLFW would dereference it
    }
    VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    info.dpy = glfwGetX11Display();
    info.window = glfwGetX11Window(window);
    return vkCreateXlibSurfaceKHR(instance, &info, nullptr, &surface);
}

} // namespace tavik::render
