/*
 * Translates plain image views, clear values and a load op into the structures of
 * vkCmdBeginRendering, then sets a viewport and scissor that cover the same extent. The attachment
 * helper fills the part common to colour, depth and stencil, while beginRendering works out each
 * one's load op, store op and place in the clear values. It records no layout transitions, so
 * images must already be in the layouts named here when the commands execute.
 */
#include "DynamicRendering.h"

#include <array>
#include <stdexcept>

namespace vyncore {

namespace {

// The bounds test on clearIndex is what allows a short or null clear array: an index past the end
// gives a zero clear value without touching the pointer.
VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp loadOp,
                                     VkAttachmentStoreOp storeOp, const VkClearValue* clearValues,
                                     size_t clearValueCount, size_t clearIndex)
{
    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageView = view;
    info.imageLayout = layout;
    info.resolveMode = VK_RESOLVE_MODE_NONE;
    info.resolveImageView = VK_NULL_HANDLE;
    info.resolveImageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    info.loadOp = loadOp;
    info.storeOp = storeOp;
    info.clearValue = clearIndex < clearValueCount ? clearValues[clearIndex] : VkClearValue{};
    return info;
}

} // namespace

void beginRendering(const VolkDeviceTable& vk, VkCommandBuffer cmd, VkExtent2D extent, const VkImageView* colorViews,
                    size_t colorCount, VkImageView depthView, const VkClearValue* clearValues, size_t clearValueCount,
                    VkAttachmentLoadOp loadOp, VkImageView stencilView, VkImageLayout stencilLayout,
                    uint32_t undefinedColors)
{
    // The array below has exactly this many elements, so a larger count would write past it.
    if (colorCount > kMaxColorAttachments) {
        throw std::invalid_argument("Too many color attachments for an engine pass");
    }
    std::array<VkRenderingAttachmentInfo, kMaxColorAttachments> colors{};
    for (size_t i = 0; i < colorCount; ++i) {
        // With undefinedColors 5 (binary 101), attachments 0 and 2 get DONT_CARE and attachment 1
        // gets loadOp.
        const VkAttachmentLoadOp colorLoad = (undefinedColors >> i) & 1u ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : loadOp;
        colors[i] = attachment(colorViews[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, colorLoad,
                               VK_ATTACHMENT_STORE_OP_STORE, clearValues, clearValueCount, i);
    }
    VkRenderingAttachmentInfo depth{};
    if (depthView != VK_NULL_HANDLE) {
        depth = attachment(depthView, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, loadOp,
                           VK_ATTACHMENT_STORE_OP_STORE, clearValues, clearValueCount, colorCount);
    }
    VkRenderingAttachmentInfo stencil{};
    if (stencilView != VK_NULL_HANDLE) {
        const bool readOnly = stencilLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
            || stencilLayout == VK_IMAGE_LAYOUT_STENCIL_READ_ONLY_OPTIMAL;
        // A read-only layout forbids writes, so the store op is NONE. With two colours, the
        // stencil clear value is at index 3 when depth is present and at index 2 when it is not.
        stencil = attachment(stencilView, stencilLayout, loadOp,
                             readOnly ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE, clearValues,
                             clearValueCount, colorCount + (depthView != VK_NULL_HANDLE ? 1 : 0));
    }

    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.flags = 0;
    rendering.renderArea = {{0, 0}, extent};
    rendering.layerCount = 1;
    rendering.viewMask = 0;
    rendering.colorAttachmentCount = static_cast<uint32_t>(colorCount);
    rendering.pColorAttachments = colors.data();
    rendering.pDepthAttachment = depthView != VK_NULL_HANDLE ? &depth : nullptr;
    rendering.pStencilAttachment = stencilView != VK_NULL_HANDLE ? &stencil : nullptr;
    vk.vkCmdBeginRendering(cmd, &rendering);

    // Flipped so that +Y points up in clip space, as the engine's
    // projections expect.
    const VkViewport viewport{0.0f, static_cast<float>(extent.height), static_cast<float>(extent.width),
                              -static_cast<float>(extent.height), 0.0f, 1.0f};
    // For a height of 1080, clip-space y of 1 lands on row 1080 - 1080 = 0, the top, and y of -1
    // on 1080.
    vk.vkCmdSetViewport(cmd, 0, 1, &viewport);
    vk.vkCmdSetScissor(cmd, 0, 1, &rendering.renderArea);
}

} // namespace vyncore
