#pragma once
// Opens one dynamic-rendering scope (the engine uses no render pass objects)
// for up to eight colour attachments plus optional depth and stencil, with a
// vertically flipped viewport and a matching scissor. Called by the render
// engine's raster passes on their recording thread; the caller ends the scope
// with vkCmdEndRendering. Keeps no state.

#include <volk.h>

#include <cstddef>
#include <cstdint>

namespace vyncore {

// Engine passes draw into at most this many colour attachments at once.
inline constexpr size_t kMaxColorAttachments = 8;

// Records vkCmdBeginRendering, vkCmdSetViewport and vkCmdSetScissor. One load
// op serves every attachment; clear values are laid out one per colour view,
// then depth (when given), then stencil (when given), and missing ones are
// zero. A null depth or stencil view means no such attachment; `clearValues`
// may be null when `clearValueCount` is 0. The stencil is stored unless its
// layout is read-only. Throws std::invalid_argument "Too many color
// attachments for an engine pass" before recording anything for more than
// eight colour views. Colour attachment i with bit i of `undefinedColors`
// set is neither loaded nor cleared (its pixels are undefined until drawn):
// for targets the pass overwrites wherever a later pass reads them.
void beginRendering(const VolkDeviceTable& vk, VkCommandBuffer cmd, VkExtent2D extent, const VkImageView* colorViews,
                    size_t colorCount, VkImageView depthView, const VkClearValue* clearValues, size_t clearValueCount,
                    VkAttachmentLoadOp loadOp, VkImageView stencilView, VkImageLayout stencilLayout,
                    uint32_t undefinedColors = 0);

} // namespace vyncore
