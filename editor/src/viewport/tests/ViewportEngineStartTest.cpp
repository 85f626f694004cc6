// The viewport on a started UI renderer (a GLFW window under the test's X
// display, the software Vulkan driver) in a process that registers no Hydra
// renderer plug-in: every activation fails, and the viewport tries once, not
// every frame; new render resources try again.
#include "logging/Logger.h"
#include "render/VulkanDevice.h"
#include "scripting/PythonHost.h"
#include "services/FileLocations.h"
#include "viewport/Viewport.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavik::ui {
namespace {

// "Cannot activate Hydra renderer" lines logged since `since`.
int ActivationFailuresSince(std::uint64_t since)
{
    std::vector<logging::LogEntry> entries;
    logging::Logger::CopyEntriesSince(since, entries);
    int count = 0;
    for (logging::LogEntry const& entry : entries)
        count += entry.text.find("Cannot activate Hydra renderer") != std::string::npos ? 1 : 0;
    return count;
}

TEST(ViewportEngineStart, AFailedStartIsNotRetriedEveryFrame)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server";
    scripting::PythonHost::Get().InitializeInterpreterOnly();
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(320, 200, "ui_viewport_engine_start_tests", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        render::VulkanDevice device;
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        device.Initialize(window, app::ShaderDirectory(), app::AssetDirectory() / "fonts", std::uint32_t(width),
                          std::uint32_t(height));
        ASSERT_NE(device.GetProvidedDevice(), nullptr);

        std::vector<logging::LogEntry> none;
        std::uint64_t const before = logging::Logger::CopyEntriesSince(~std::uint64_t(0), none);
        Viewport viewport;
        viewport.SetBounds(0, 0, width, height);
        viewport.EnsureRenderResources(device);
        viewport.RenderContent(device);
        int const firstTry = ActivationFailuresSince(before);
        ASSERT_GT(firstTry, 0) << "no renderer plug-in is registered here, so the start fails";
        for (int frame = 0; frame < 5; ++frame)
            viewport.RenderContent(device);
        EXPECT_EQ(ActivationFailuresSince(before), firstTry) << "the failed start was tried again on later frames";

        // New render resources: one more try.
        viewport.ReleaseRenderResources(device);
        viewport.EnsureRenderResources(device);
        for (int frame = 0; frame < 5; ++frame)
            viewport.RenderContent(device);
        EXPECT_EQ(ActivationFailuresSince(before), 2 * firstTry);
        viewport.ReleaseRenderResources(device);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}

} // namespace
} // namespace tavik::ui
