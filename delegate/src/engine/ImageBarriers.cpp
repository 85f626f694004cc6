/*
 * Builds image memory barriers and records them as pipeline barriers. MakeImageBarrier fills the
 * structure for the other helpers: MakeWholeImageBarrier derives the subresource range from the
 * format, and RecordImageBarrier puts the result on a command buffer. Callers that move an image
 * between queue families use the Make functions and record the barrier themselves, since the
 * Record functions never transfer ownership.
 */
#include "vynengine/ImageBarriers.h"

#include "Context.h"

namespace vynengine {

// Picks the aspects a barrier must name for a format. Combined depth-stencil formats return both
// bits, because a layout change normally has to cover the two aspects together; formats without a
// case count as colour.
VkImageAspectFlags ImageAspect(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default:
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

VkImageMemoryBarrier MakeImageBarrier(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                      const VkImageSubresourceRange& range, VkAccessFlags sourceAccess,
                                      VkAccessFlags destinationAccess, uint32_t sourceFamily,
                                      uint32_t destinationFamily)
{
    // The braces zero the remaining fields, so pNext is null. Ownership moves only when the two
    // family indices differ.
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = destinationAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = sourceFamily;
    barrier.dstQueueFamilyIndex = destinationFamily;
    barrier.image = image;
    barrier.subresourceRange = range;
    return barrier;
}

VkImageMemoryBarrier MakeWholeImageBarrier(VkImage image, VkFormat format, VkImageLayout oldLayout,
                                           VkImageLayout newLayout, VkAccessFlags sourceAccess,
                                           VkAccessFlags destinationAccess, uint32_t sourceFamily,
                                           uint32_t destinationFamily)
{
    // The range is mip level 0 and array layer 0, one of each. An image with more levels or layers
    // needs MakeImageBarrier and a range of its own.
    return MakeImageBarrier(image, oldLayout, newLayout, {ImageAspect(format), 0, 1, 0, 1}, sourceAccess,
                            destinationAccess, sourceFamily, destinationFamily);
}

void RecordImageBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image,
                        VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange& range,
                        VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                        VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess)
{
    // Both families are ignored, so the image stays with its current queue family and only layout
    // and access change.
    const VkImageMemoryBarrier barrier = MakeImageBarrier(image, oldLayout, newLayout, range, sourceAccess,
                                                          destinationAccess, VK_QUEUE_FAMILY_IGNORED,
                                                          VK_QUEUE_FAMILY_IGNORED);
    context.vk().vkCmdPipelineBarrier(commandBuffer, sourceStages, destinationStages, 0, 0, nullptr, 0, nullptr, 1,
                                      &barrier);
}

void RecordFullImageBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image,
                            VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange& range)
{
    // A transition from the undefined layout may discard the contents, so no earlier writes need
    // to be made available and the source mask is 0. The stage mask still covers all commands, so
    // the transition waits for earlier work on the image.
    const VkAccessFlags memory = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    RecordImageBarrier(context, commandBuffer, image, oldLayout, newLayout, range, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       oldLayout == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : memory, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       memory);
}

} // namespace vynengine
