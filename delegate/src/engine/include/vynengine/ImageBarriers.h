#pragma once
// Image barriers: layout transitions recorded by the frame and the passes,
// and the whole-image hand-overs between the engine and a host (queue-family
// transfers the host may record with its own device's function table). One
// place builds the barrier so every caller gets the same queue-family,
// aspect and access rules. Rendering thread.

#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace vyncore {
class Context;
}

namespace vynengine {

// Depth (and stencil when the format has it) for depth formats, colour otherwise.
VkImageAspectFlags ImageAspect(VkFormat format);

// One layout transition and queue-family transfer of `range` of `image`.
VkImageMemoryBarrier MakeImageBarrier(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                      const VkImageSubresourceRange& range, VkAccessFlags sourceAccess,
                                      VkAccessFlags destinationAccess, uint32_t sourceFamily,
                                      uint32_t destinationFamily);

// The same over level 0, layer 0 and every aspect of `format`.
VkImageMemoryBarrier MakeWholeImageBarrier(VkImage image, VkFormat format, VkImageLayout oldLayout,
                                           VkImageLayout newLayout, VkAccessFlags sourceAccess,
                                           VkAccessFlags destinationAccess, uint32_t sourceFamily,
                                           uint32_t destinationFamily);

// One layout transition of `range` of `image` between the given stages and
// accesses, on the engine's queue.
void RecordImageBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image,
                        VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange& range,
                        VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                        VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess);

// The conservative form: all commands and all memory on both sides, with
// nothing to make visible when coming from an undefined layout.
void RecordFullImageBarrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, VkImage image,
                            VkImageLayout oldLayout, VkImageLayout newLayout, const VkImageSubresourceRange& range);

} // namespace vynengine
