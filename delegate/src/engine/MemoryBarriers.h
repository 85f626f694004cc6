#pragma once
// One global memory barrier on a command buffer: the passes' form of "the
// writes before are visible to the reads after". The core does not enable
// synchronization2, so this is the first barrier form.

#include "Context.h"

#include <volk.h>

namespace vynengine {

inline void GlobalBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer,
                          VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                          VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess)
{
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = destinationAccess;
    context.vk().vkCmdPipelineBarrier(commandBuffer, sourceStages, destinationStages, 0, 1, &barrier, 0, nullptr, 0,
                                      nullptr);
}

} // namespace vynengine
