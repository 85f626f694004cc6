#include "ImageBarriers.h"

#include "Context.h"

namespace vynengine {

void RecordImageBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image,
                        VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange& range,
                        VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                        VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess)
{
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = destinationAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    context.vk().vkCmdPipelineBarrier(commandBuffer, sourceStages, destinationStages, 0, 0, nullptr, 0, nullptr, 1,
                                      &barrier);
}

void RecordFullImageBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image,
                            VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange& range)
{
    const VkAccessFlags memory = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    RecordImageBarrier(context, commandBuffer, image, oldLayout, newLayout, range, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       oldLayout == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : memory, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       memory);
}

} // namespace vynengine
