// Residency and upload of single textures (TextureResidency.h).

#include "TextureResidency.h"
#include "ElapsedTime.h"
#include "TextureMips.h"

#include "Buffer.h"
#include "Context.h"
#include "Reports.h"
#include "Texture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace vynengine {

namespace {

// Slot 3 holds normal maps; its neutral texel is a flat tangent-space normal.
constexpr int kNormalSlot = 3;

// The 1 x 1 texel a binding without a readable image stands for.
DecodedImage ConstantImage(const SceneTextureBinding& binding, int slot)
{
    // The binding's own fallback wins over the slot's neutral value. The normal map default (0.5,
    // 0.5, 1, 1) becomes the bytes 128, 128, 255, 255, because 0.5 * 255 + 0.5 is exactly 128.
    glm::vec4 value = binding.hasFallback ? binding.fallback
                      : slot == kNormalSlot ? glm::vec4(0.5f, 0.5f, 1.0f, 1.0f)
                                            : glm::vec4(1.0f);
    DecodedImage image;
    image.rgba8.resize(4);
    for (int c = 0; c < 4; ++c)
        image.rgba8[c] = static_cast<uint8_t>(std::clamp(value[c], 0.0f, 1.0f) * 255.0f + 0.5f);
    return image;
}

} // namespace

DecodedImage ExpandToRgba8(DecodedImage image)
{
    if (image.isFloat || image.channels != 1)
        return image;
    // Covers level 0 alone. A 2 x 2 one-channel image with its chain holds 5 bytes, of which 4 are
    // expanded to 16, and the count of stored levels is not carried over, so the result does not
    // claim levels it lacks.
    const size_t texels = size_t(image.width) * image.height;
    const uint8_t* source = image.externalPixels ? image.externalPixels.get() : image.rgba8.data();
    // The smaller of the two sizes keeps the loop inside a buffer that is too short. The result is
    // then short as well, which Upload detects and answers with the fallback texel.
    const size_t count = image.externalPixels ? texels : std::min(texels, image.rgba8.size());
    DecodedImage out;
    out.width = image.width;
    out.height = image.height;
    out.readMs = image.readMs;
    out.convertMs = image.convertMs;
    out.rgba8.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        out.rgba8[4 * i] = out.rgba8[4 * i + 1] = out.rgba8[4 * i + 2] = source[i];
        out.rgba8[4 * i + 3] = 255;
    }
    return out;
}

TextureResidency::TextureResidency(std::shared_ptr<vyncore::Context> context, SubmitFunction submitUpload,
                                   std::map<std::string, double>& stats, VkImageUsageFlags extraUsage)
    : _context(std::move(context)), _submitUpload(std::move(submitUpload)), _stats(stats), _extraUsage(extraUsage)
{
}

// A key that is already resident returns at once, without touching the provider. Otherwise the
// decode, the mip chain and the upload all run here on the calling thread, which is the cost
// Prefetch moves ahead.
std::shared_ptr<vyncore::Texture> TextureResidency::EnsureTexture(const SceneTextureBinding& binding, int slot,
                                                                  const ImageProvider& provider)
{
    const std::string key = TextureCacheKey(binding, slot);
    if (auto it = _resident.find(key); it != _resident.end())
        return it->second;
    DecodedImage image;
    if (binding.file.empty()) {
        image = ConstantImage(binding, slot);
    } else {
        if (!provider.decode)
            throw std::invalid_argument("Texture image provider is missing");
        image = provider.decode(binding, slot);
        // One binding means one colour space, so the chain can be built without the alias test
        // that Prefetch makes.
        AppendMipChain(image, binding.srgb);
    }
    auto texture = Upload(binding, slot, image);
    // Entered after the upload has succeeded. If the decode or the upload throws, the key stays
    // absent and a later call tries again.
    _resident[key] = texture;
    return texture;
}

// Generating mips blits from one level of an image to the next with linear filtering, so the
// format must be a blit source, a blit target and linearly filterable, all with optimal tiling.
// The answer does not change for a device, so it is kept per format.
bool TextureResidency::_SupportsMips(VkFormat format)
{
    auto it = _mipSupport.find(format);
    if (it != _mipSupport.end())
        return it->second;
    VkFormatProperties properties{};
    _context->instanceDispatch().vkGetPhysicalDeviceFormatProperties(_context->physicalDevice().vkPhysicalDevice(),
                                                                     format, &properties);
    constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    const bool supported = (properties.optimalTilingFeatures & needed) == needed;
    _mipSupport.emplace(format, supported);
    return supported;
}

// Picks format and source pixels, replaces unusable images, lays the levels out in one staging
// buffer, then copies them and, if needed, lets the device blit the rest. Throws
// std::runtime_error when the image or the staging buffer cannot be made. The result is not
// entered in _resident; the callers do that under their own key.
std::shared_ptr<vyncore::Texture> TextureResidency::Upload(const SceneTextureBinding& binding, int slot,
                                                           const DecodedImage& image)
{
    const auto start = std::chrono::steady_clock::now();
    // One channel stays one channel on the GPU (a quarter of the memory);
    // sRGB only where the device filters and blits its one-channel form.
    const bool single = !image.isFloat && image.channels == 1;
    // The expanded image has four channels, so the nested call does not take this branch again.
    // Linear one-channel images skip the test and stay R8; without blit support they get a single
    // level.
    if (single && binding.srgb && !_SupportsMips(VK_FORMAT_R8_SRGB))
        return Upload(binding, slot, ExpandToRgba8(image));
    const uint64_t texelBytes = image.isFloat ? 16 : single ? 1 : 4;
    // Widened before multiplying, because the product of two 32-bit extents can exceed 32 bits.
    const uint64_t texels = uint64_t(image.width) * image.height;
    const void* source = nullptr;
    uint64_t available = 0;
    VkFormat format = VK_FORMAT_R32G32B32A32_SFLOAT;
    if (image.isFloat) {
        source = image.rgba32f.data();
        available = image.rgba32f.size() * sizeof(float);
    } else {
        format = single ? (binding.srgb ? VK_FORMAT_R8_SRGB : VK_FORMAT_R8_UNORM)
                        : (binding.srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM);
        // External pixels come with the promise of exactly width x height texels.
        source = image.externalPixels ? image.externalPixels.get() : image.rgba8.data();
        available = image.externalPixels ? texels * texelBytes : image.rgba8.size();
    }
    // A short image would make the copy read past the staging buffer.
    if (texels == 0 || available / texelBytes < texels) {
        // A 4 x 4 RGBA image with 60 bytes holds 60 / 4 = 15 texels, fewer than 16, and ends here.
        // Dividing the byte count avoids an overflow that multiplying a huge extent could cause.
        // The constant texel has its full 4 bytes, so the nested call passes the test.
        vyncore::report("Tavik: texture " + binding.file + " is " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " texels but holds " + std::to_string(available) +
                        " bytes of pixels; using its fallback texel");
        return Upload(binding, slot, ConstantImage(binding, slot));
    }
    const uint64_t bytes = texels * texelBytes;

    const bool mips = (image.width > 1 || image.height > 1) && _SupportsMips(format);
    const uint32_t levels = mips ? vyncore::Texture::mipCount(image.width, image.height) : 1;
    // A chain made on the decode threads is copied level by level; otherwise
    // the device blits it from level 0.
    std::vector<VkBufferImageCopy> regions;
    uint64_t stagedBytes = 0;
    // A stored chain is used when it is complete. An 8 x 4 image needs 4 levels (8 x 4, 4 x 2, 2 x
    // 1, 1 x 1); with any other count just level 0 is copied.
    const uint32_t copied = mips && image.storedLevels == levels ? levels : 1;
    for (uint32_t level = 0; level < copied; ++level) {
        VkBufferImageCopy region{};
        // Levels lie back to back in the order AppendMipChain wrote them: a 4 x 4 RGBA image has
        // offsets 0, 64 and 80 and stages 84 bytes. Row length and image height stay 0, which
        // Vulkan reads as tightly packed.
        region.bufferOffset = stagedBytes;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        region.imageExtent = {std::max(image.width >> level, 1u), std::max(image.height >> level, 1u), 1};
        regions.push_back(region);
        stagedBytes += uint64_t(region.imageExtent.width) * region.imageExtent.height * texelBytes;
    }
    // An image may claim more levels than its pixels hold, and external pixels count as level 0
    // alone. Dropping back to the first region keeps the memcpy below within the source.
    if (available < stagedBytes) {
        regions.resize(1);
        stagedBytes = bytes;
    }
    // With mips the texture has at least two levels, so a single region means the others must
    // still be made. Those blits read from the texture itself, hence the extra transfer source
    // usage.
    const bool blits = mips && regions.size() == 1;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | _extraUsage;
    if (blits)
        usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    auto texture = _context->createTexture(VK_IMAGE_TYPE_2D, format, 0, usage, {image.width, image.height, 1}, levels,
                                           1, 0, mips, VK_SAMPLE_COUNT_1_BIT, "");
    if (!texture || texture->image() == VK_NULL_HANDLE)
        throw std::runtime_error("Tavik: texture image of " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height) + " could not be created");
    // An R8 image would otherwise read as (r, 0, 0, 1). Repeating red makes it look like a grey
    // RGBA texture to the shaders.
    if (single)
        texture->swizzleDefaultView(
            {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ONE});
    auto staging = _context->createStagingBuffer(stagedBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "");
    void* mapping = staging ? staging->map() : nullptr;
    if (!mapping)
        throw std::runtime_error("Tavik: texture staging buffer of " + std::to_string(stagedBytes) +
                                 " bytes could not be created");
    // The write and the flush must both come before the submit, so that the device reads the
    // finished pixels.
    std::memcpy(mapping, source, stagedBytes);
    staging->flush(0);

    // The callback captures the local staging buffer and regions by reference. That works because
    // submitUpload waits for the GPU, so the buffer is released on return when the copy is already
    // done.
    _submitUpload([&](VkCommandBuffer commandBuffer) {
        texture->transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        _context->vk().vkCmdCopyBufferToImage(commandBuffer, staging->buffer(), texture->image(),
                                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()),
                                              regions.data());
        if (blits)
            texture->generateMips(commandBuffer);
        else
            texture->transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });

    // The branches that call Upload again return before this point, so each texture is counted
    // once. textureBytes counts level 0 without the smaller levels.
    _stats["textureLoads"] += 1.0;
    _stats["textureMipLevels"] += texture->mipLevels();
    _stats["textureBytes"] += static_cast<double>(bytes);
    _stats["textureReadMs"] += image.readMs;
    _stats["textureConvertMs"] += image.convertMs;
    _stats["textureUploadMs"] += MillisecondsSince(start);
    return texture;
}

} // namespace vynengine
