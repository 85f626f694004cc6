/*
 * Wraps a single vkCreateImageView call that takes the image, format and layer count from the
 * texture and leaves the view type and mip range to the caller.
 */
#include "ImageViews.h"

#include "Context.h"
#include "Texture.h"
#include "VulkanError.h"

namespace vynengine {

VkImageView CreateLevelView(vyncore::Context& context, const vyncore::Texture& texture, VkImageViewType viewType,
                            uint32_t baseLevel, uint32_t levelCount)
{
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = texture.image();
    info.viewType = viewType;
    info.format = texture.format();
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY};
    // The range starts at layer 0 and spans all layers, so a plain cube view needs a texture of
    // exactly six.
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, baseLevel, levelCount, 0, texture.layerCount()};
    VkImageView created = VK_NULL_HANDLE;
    vyncore::throwIfFailed(context.vk().vkCreateImageView(context.device(), &info, nullptr, &created),
                           "vkCreateImageView");
    return created;
}

} // namespace vynengine
