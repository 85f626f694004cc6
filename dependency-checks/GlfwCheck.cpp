// GLFW on X11: a window without a client API and a Vulkan surface for it.
#include <volk.h>
#define GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <vector>

TEST(Glfw, NoApiWindowGetsAVulkanSurface)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (the test command starts Xvfb)";
#if GLFW_VERSION_MAJOR > 3 || (GLFW_VERSION_MAJOR == 3 && GLFW_VERSION_MINOR >= 4)
    // The platform is chosen while glfwInit runs, so the hint has to come before it. GLFW_PLATFORM
    // exists only from 3.4 on, hence the version guard.
    glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
#endif
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    ASSERT_EQ(glfwVulkanSupported(), GLFW_TRUE);
    ASSERT_EQ(volkInitialize(), VK_SUCCESS);

    uint32_t count = 0;
    // GLFW owns this array and frees it at glfwTerminate, so the test only borrows it for instance
    // creation. A null result means GLFW found no way to present through Vulkan here.
    const char** required = glfwGetRequiredInstanceExtensions(&count);
    ASSERT_NE(required, nullptr);
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = count;
    info.ppEnabledExtensionNames = required;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
    // Instance-level volk pointers such as vkDestroySurfaceKHR stay null until this call.
    volkLoadInstance(instance);

    // Without GLFW_NO_API the window would get an OpenGL context, and glfwCreateWindowSurface
    // refuses such a window.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 48, "depcheck", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    EXPECT_EQ(glfwCreateWindowSurface(instance, window, nullptr, &surface), VK_SUCCESS);
    EXPECT_NE(surface, VK_NULL_HANDLE);

    // The surface goes before the window and the instance it was made from.
    vkDestroySurfaceKHR(instance, surface, nullptr);
    glfwDestroyWindow(window);
    vkDestroyInstance(instance, nullptr);
    glfwTerminate();
}
