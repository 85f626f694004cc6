/*
 * Describes a layout change, and where the families differ a queue family transfer, for one mip
 * level and one array layer; the aspect mask comes from the format, and recording the barrier is
 * left to the caller.
 */
#include "HostImageBarriers.h"

namespace pxr {

VkImageAspectFlags HdTavikImageAspect(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    // Combined formats name both aspects because Vulkan, without separate depth/stencil layouts,
    // requires a layout transition to cover depth and stencil together.
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default:
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

VkImageMemoryBarrier HdTavikHostImageBarrier(VkImage image, VkFormat format, VkImageLayout from, VkImageLayout to,
                                             VkAccessFlags srcAccess, VkAccessFlags dstAccess, uint32_t srcFamily,
                                             uint32_t dstFamily)
{
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // Equal families mean no ownership transfer; differing ones need a matching release and
    // acquire on the two queues.
    barrier.srcQueueFamilyIndex = srcFamily;
    barrier.dstQueueFamilyIndex = dstFamily;
    barrier.image = image;
    barrier.subresourceRange = {HdTavikImageAspect(format), 0, 1, 0, 1};
    return barrier;
}

} // namespace pxr
