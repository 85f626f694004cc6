// Residency and upload of single textures (TextureResidency.h).

#include "TextureResidency.h"
#include "ElapsedTime.h"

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

TextureResidency::TextureResidency(std::shared_ptr<vyncore::Context> context, SubmitFunction submitUpload,
                                   std::map<std::string, double>& stats, VkImageUsageFlags extraUsage)
    : _context(std::move(context)), _submitUpload(std::move(submitUpload)), _stats(stats), _extraUsage(extraUsage)
{
}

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
    }
    auto texture = Upload(binding, slot, image);
    _resident[key] = texture;
    return texture;
}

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

std::shared_ptr<vyncore::Texture> TextureResidency::Upload(const SceneTextureBinding& binding, int slot,
                                                           const DecodedImage& image)
{
    const auto start = std::chrono::steady_clock::now();
    const uint64_t texelBytes = image.isFloat ? 16 : 4;
    const void* source = nullptr;
    uint64_t available = 0;
    VkFormat format = VK_FORMAT_R32G32B32A32_SFLOAT;
    if (image.isFloat) {
        source = image.rgba32f.data();
        available = image.rgba32f.size() * sizeof(float);
    } else {
        format = binding.srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        // External pixels come with the promise of exactly width x height texels.
        source = image.externalPixels ? image.externalPixels.get() : image.rgba8.data();
        available = image.externalPixels ? uint64_t(image.width) * image.height * 4 : image.rgba8.size();
    }
    const uint64_t texels = uint64_t(image.width) * image.height;
    // A short image would make the copy read past the staging buffer.
    if (texels == 0 || available / texelBytes < texels) {
        vyncore::report("Tavik: texture " + binding.file + " is " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " texels but holds " + std::to_string(available) +
                        " bytes of pixels; using its fallback texel");
        return Upload(binding, slot, ConstantImage(binding, slot));
    }
    const uint64_t bytes = texels * texelBytes;

    const bool mips = (image.width > 1 || image.height > 1) && _SupportsMips(format);
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | _extraUsage;
    if (mips)
        usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    const uint32_t levels = mips ? vyncore::Texture::mipCount(image.width, image.height) : 1;
    auto texture = _context->createTexture(VK_IMAGE_TYPE_2D, format, 0, usage, {image.width, image.height, 1}, levels,
                                           1, 0, mips, VK_SAMPLE_COUNT_1_BIT, "");
    if (!texture || texture->image() == VK_NULL_HANDLE)
        throw std::runtime_error("Tavik: texture image of " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height) + " could not be created");
    auto staging = _context->createStagingBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "");
    void* mapping = staging ? staging->map() : nullptr;
    if (!mapping)
        throw std::runtime_error("Tavik: texture staging buffer of " + std::to_string(bytes) +
                                 " bytes could not be created");
    std::memcpy(mapping, source, bytes);
    staging->flush(0);

    _submitUpload([&](VkCommandBuffer commandBuffer) {
        texture->transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {image.width, image.height, 1};
        _context->vk().vkCmdCopyBufferToImage(commandBuffer, staging->buffer(), texture->image(),
                                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        if (mips)
            texture->generateMips(commandBuffer);
        else
            texture->transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });

    _stats["textureLoads"] += 1.0;
    _stats["textureMipLevels"] += texture->mipLevels();
    _stats["textureBytes"] += static_cast<double>(bytes);
    _stats["textureReadMs"] += image.readMs;
    _stats["textureConvertMs"] += image.convertMs;
    _stats["textureUploadMs"] += MillisecondsSince(start);
    return texture;
}

} // namespace vynengine
