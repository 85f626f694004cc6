#pragma once

#include <vulkan/vulkan.h>

struct GLFWwindow;

namespace tavik::render {

// Creates the Xlib surface of a GLFW window (vkCreateXlibSurfaceKHR with
// GLFW's X11 display and window). The only file of the renderer that sees
// X11 headers, whose macros (None, Bool, Status) would leak into the rest.
VkResult CreateXlibSurface(VkInstance instance, GLFWwindow* window, VkSurfaceKHR& surface);

} // namespace tavik::render
