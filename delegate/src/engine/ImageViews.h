#pragma once
// Views of engine-owned textures that the core's default views do not cover
// (one mip level of an array, a cube of one level). Called on the rendering
// thread when passes create their per-target resources.

#include <volk.h>

#include <cstdint>

namespace vyncore {
class Context;
class Texture;
} // namespace vyncore

namespace vynengine {

// A colour view of `levelCount` levels from `baseLevel` over every array
// layer of `texture`, owned by the caller. A failed vkCreateImageView throws
// std::runtime_error, so no null view ever reaches a descriptor set.
VkImageView CreateLevelView(vyncore::Context& context, const vyncore::Texture& texture, VkImageViewType viewType,
                            uint32_t baseLevel, uint32_t levelCount);

} // namespace vynengine
