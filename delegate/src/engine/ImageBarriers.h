#pragma once
// Image layout transitions recorded by the frame and the passes on the
// rendering thread; one place builds the barrier so every caller gets the
// same queue-family and access rules.

#include <volk.h>

namespace vyncore {
class Context;
}

namespace vynengine {

// One layout transition of `range` of `image` between the given stages and
// accesses.
void RecordImageBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image,
                        VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange& range,
                        VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                        VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess);

// The conservative form: all commands and all memory on both sides, with
// nothing to make visible when coming from an undefined layout.
void RecordFullImageBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image,
                            VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange& range);

} // namespace vynengine
