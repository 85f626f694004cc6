#pragma once
// Format facts used beside Texture: the view type for an image, the bytes per
// texel of a format, and a string suffix test. Stateless; any thread.

#include <volk.h>

#include <cstdint>

namespace vyncore {

// 3D -> 3D; 1D -> 1D_ARRAY when arrayed, else 1D; 2D -> CUBE with
// CUBE_COMPATIBLE, else 2D_ARRAY when arrayed, else 2D; MAX_ENUM passes
// through; any other value -> 2D.
VkImageViewType viewTypeFor(VkImageType imageType, VkImageCreateFlags flags, bool arrayed);

// Bytes per texel for the formats 1 (R4G4_UNORM_PACK8) to 129
// (D24_UNORM_S8_UINT); 0 for the depth and stencil formats 124 to 128 and for
// every other value (block-compressed formats, D32_SFLOAT_S8_UINT, ...).
uint32_t bytesPerTexel(VkFormat format);

// True when the first occurrence of `suffix` in `text` ends exactly at the
// end of `text` (a text holding the suffix twice, once at its end, fails).
bool endsWith(const char* text, const char* suffix);

} // namespace vyncore
