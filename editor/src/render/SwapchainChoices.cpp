/*
 * Picks a swapchain's format, present mode, size and image count from what the surface reports.
 * Each choice depends on its arguments alone, so the four can be made in whichever order suits the
 * caller.
 */
#include "render/SwapchainChoices.h"

#include "render/VulkanError.h"

#include <algorithm>

namespace tavik::render {

VkSurfaceFormatKHR ChooseSurfaceFormat(std::vector<VkSurfaceFormatKHR> const& formats)
{
    if (formats.empty()) {
        ThrowVulkanError(VK_ERROR_FORMAT_NOT_SUPPORTED, "Failed to query surface formats");
    }
    for (VkSurfaceFormatKHR const& format : formats) {
        if (format.format == VK_FORMAT_B8G8R8A8_UNORM && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            return format;
        }
    }
    // The caller has to use the returned colour space together with the format, since the fallback
    // may differ in both.
    return formats.front();
}

VkPresentModeKHR ChoosePresentMode(std::vector<VkPresentModeKHR> const& modes)
{
    return std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end()
        ? VK_PRESENT_MODE_MAILBOX_KHR
        : VK_PRESENT_MODE_FIFO_KHR;
}

VkExtent2D ChooseSwapchainExtent(std::uint32_t width, std::uint32_t height, VkSurfaceCapabilitiesKHR const& capabilities)
{
    if (capabilities.currentExtent.width != 0xFFFFFFFFu) {
        return capabilities.currentExtent;
    }
    VkExtent2D extent;
    // Each side is clamped on its own, so the aspect ratio can change: 5000 x 600 under a 4096 x
    // 4096 maximum becomes 4096 x 600.
    extent.width = std::clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
    extent.height = std::clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);
    return extent;
}

std::uint32_t ChooseImageCount(VkSurfaceCapabilitiesKHR const& capabilities)
{
    // With a minimum of 2 and a maximum of 2, the count goes to 3 and back to 2; a maximum of 0
    // means no limit and keeps 3.
    std::uint32_t count = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount != 0 && count > capabilities.maxImageCount) {
        count = capabilities.maxImageCount;
    }
    return count;
}

} // namespace tavik::render
