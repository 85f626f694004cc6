/*
 * Both constructors funnel their arguments through _createInfo, which fixes the settings that
 * callers cannot choose, and differ only in whether depth comparison is configurable. The dispatch
 * table and device are remembered from the context, because the destructor needs them to destroy
 * the handle.
 */
#include "Sampler.h"

#include "Context.h"
#include "VulkanError.h"

namespace vyncore {

Sampler::Sampler(Context& context, VkFilter minFilter, VkFilter magFilter, VkSamplerAddressMode addressModeU,
                 VkSamplerAddressMode addressModeV, VkSamplerAddressMode addressModeW, float maxLod,
                 const std::string& /*name*/)
    : _dispatch(&context.vk()), _device(context.device())
{
    // With comparison disabled Vulkan ignores the compare operation, so NEVER is only a filler
    // here.
    const VkSamplerCreateInfo samplerInfo = _createInfo(minFilter, magFilter, addressModeU, addressModeV, addressModeW,
                                                        false, VK_COMPARE_OP_NEVER, maxLod);
    VYN_REPORT_IF_FAILED(_dispatch->vkCreateSampler(_device, &samplerInfo, nullptr, &_vkSampler));
}

Sampler::Sampler(Context& context, VkFilter minFilter, VkFilter magFilter, VkSamplerAddressMode addressModeU,
                 VkSamplerAddressMode addressModeV, VkSamplerAddressMode addressModeW, bool compareEnable,
                 VkCompareOp compareOp, float maxLod, const std::string& /*name*/)
    : _dispatch(&context.vk()), _device(context.device())
{
    const VkSamplerCreateInfo samplerInfo = _createInfo(minFilter, magFilter, addressModeU, addressModeV, addressModeW,
                                                        compareEnable, compareOp, maxLod);
    VYN_REPORT_IF_FAILED(_dispatch->vkCreateSampler(_device, &samplerInfo, nullptr, &_vkSampler));
}

Sampler::~Sampler()
{
    // Vulkan accepts a null handle here, so a sampler whose creation failed needs no test.
    _dispatch->vkDestroySampler(_device, _vkSampler, nullptr);
}

VkSamplerCreateInfo Sampler::_createInfo(VkFilter minFilter, VkFilter magFilter, VkSamplerAddressMode addressModeU,
                                         VkSamplerAddressMode addressModeV, VkSamplerAddressMode addressModeW,
                                         bool compareEnable, VkCompareOp compareOp, float maxLod)
{
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    samplerInfo.flags = 0;
    samplerInfo.magFilter = magFilter;
    samplerInfo.minFilter = minFilter;
    // A maxLod of 0 clamps sampling to the base level, which leaves nothing to blend between; a
    // maxLod of 4 blends linearly between neighbouring levels up to level 4.
    samplerInfo.mipmapMode = maxLod > 0.0f ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    samplerInfo.addressModeU = addressModeU;
    samplerInfo.addressModeV = addressModeV;
    samplerInfo.addressModeW = addressModeW;
    samplerInfo.mipLodBias = 0.0f;
    samplerInfo.anisotropyEnable = VK_FALSE;
    // Ignored while anisotropy is disabled.
    samplerInfo.maxAnisotropy = 0.0f;
    samplerInfo.compareEnable = compareEnable ? VK_TRUE : VK_FALSE;
    samplerInfo.compareOp = compareOp;
    // Vulkan requires maxLod >= minLod, so callers must not pass a negative maxLod.
    samplerInfo.minLod = 0.0f;
    samplerInfo.maxLod = maxLod;
    // Takes effect only with a clamp-to-border address mode. A depth lookup outside the image then
    // reads 0, so under LESS_OR_EQUAL a reference of 0.5 fails the comparison.
    samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
    return samplerInfo;
}

} // namespace vyncore
