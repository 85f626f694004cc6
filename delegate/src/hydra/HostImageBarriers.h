#pragma once
// Whole-image barriers of the hand-overs to a host (the Vulkan host
// attachment and the OpenGL presentation): one level, one layer, and the
// aspects of the image's format. Render thread.

#include <pxr/tf/pxr.h>

#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace pxr {

VkImageAspectFlags HdTavikImageAspect(VkFormat format);

VkImageMemoryBarrier HdTavikHostImageBarrier(VkImage image, VkFormat format, VkImageLayout from, VkImageLayout to,
                                             VkAccessFlags srcAccess, VkAccessFlags dstAccess, uint32_t srcFamily,
                                             uint32_t dstFamily);

} // namespace pxr
