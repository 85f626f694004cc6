#include "ImageFormats.h"

#include <array>
#include <cstring>

namespace vyncore {

namespace {

// Bytes per texel of the formats 1 to 129, indexed by format - 1.
constexpr std::array<uint8_t, 129> kBytesPerTexel = [] {
    std::array<uint8_t, 129> table{};
    const auto fill = [&table](int first, int last, uint8_t bytes) {
        for (int format = first; format <= last; ++format) {
            table[format - 1] = bytes;
        }
    };
    fill(1, 1, 1);       // R4G4_UNORM_PACK8
    fill(2, 8, 2);       // 16-bit packed formats
    fill(9, 15, 1);      // R8
    fill(16, 22, 2);     // R8G8
    fill(23, 36, 3);     // R8G8B8, B8G8R8
    fill(37, 69, 4);     // R8G8B8A8, B8G8R8A8, A8B8G8R8 and the 10-bit packs
    fill(70, 76, 2);     // R16
    fill(77, 83, 4);     // R16G16
    fill(84, 90, 6);     // R16G16B16
    fill(91, 97, 8);     // R16G16B16A16
    fill(98, 100, 4);    // R32
    fill(101, 103, 8);   // R32G32
    fill(104, 106, 12);  // R32G32B32
    fill(107, 109, 16);  // R32G32B32A32
    fill(110, 112, 8);   // R64
    fill(113, 115, 16);  // R64G64
    fill(116, 118, 24);  // R64G64B64
    fill(119, 121, 32);  // R64G64B64A64
    fill(122, 123, 4);   // B10G11R11_UFLOAT_PACK32, E5B9G9R9_UFLOAT_PACK32
    fill(124, 128, 0);   // depth and stencil formats without a host layout
    fill(129, 129, 4);   // D24_UNORM_S8_UINT
    return table;
}();

} // namespace

VkImageViewType viewTypeFor(VkImageType imageType, VkImageCreateFlags flags, bool arrayed)
{
    switch (imageType) {
    case VK_IMAGE_TYPE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case VK_IMAGE_TYPE_1D:
        return arrayed ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case VK_IMAGE_TYPE_2D:
        if ((flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != 0) {
            return VK_IMAGE_VIEW_TYPE_CUBE;
        }
        return arrayed ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case VK_IMAGE_TYPE_MAX_ENUM:
        return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    default:
        return VK_IMAGE_VIEW_TYPE_2D;
    }
}

uint32_t bytesPerTexel(VkFormat format)
{
    const int value = static_cast<int>(format);
    if (value < 1 || value > static_cast<int>(kBytesPerTexel.size())) {
        return 0;
    }
    return kBytesPerTexel[value - 1];
}

bool endsWith(const char* text, const char* suffix)
{
    const char* found = std::strstr(text, suffix);
    return found != nullptr && found + std::strlen(suffix) == text + std::strlen(text);
}

} // namespace vyncore
