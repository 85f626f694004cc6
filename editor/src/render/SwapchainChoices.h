#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

// The swapchain decisions of the UI renderer, as pure functions of what the
// surface offers, so that they can be checked without a window. Called by
// VulkanDevice on every swapchain creation (main thread).
namespace tavik::render {

// What the surface offers to the physical device.
struct SwapchainSupportDetails {
    VkSurfaceCapabilitiesKHR capabilities{};
    std::vector<VkSurfaceFormatKHR> formats;
    std::vector<VkPresentModeKHR> presentModes;
};

// B8G8R8A8_UNORM with SRGB_NONLINEAR when offered (the UI writes its colours
// unencoded), else the first entry. Throws the renderer's Vulkan failure
// ("Failed to query surface formats", VK_ERROR_FORMAT_NOT_SUPPORTED) when the
// surface offers no format at all.
VkSurfaceFormatKHR ChooseSurfaceFormat(std::vector<VkSurfaceFormatKHR> const& formats);

// MAILBOX when offered, else FIFO (which every surface supports).
VkPresentModeKHR ChoosePresentMode(std::vector<VkPresentModeKHR> const& modes);

// The current extent, unless the surface leaves the size to the swapchain
// (current width 0xFFFFFFFF): then the requested size clamped to the allowed range.
VkExtent2D ChooseSwapchainExtent(std::uint32_t width, std::uint32_t height, VkSurfaceCapabilitiesKHR const& capabilities);

// One more than the minimum, limited by the maximum when there is one (not 0).
std::uint32_t ChooseImageCount(VkSurfaceCapabilitiesKHR const& capabilities);

} // namespace tavik::render
