#pragma once
// vyncore::Sampler: a VkSampler with the handful of settings the engine
// varies. Made by Context::createSampler / createSamplerWithCompare and by the
// render engine; held by std::shared_ptr; never changes after construction,
// so any thread may read it. The Context must outlive it.

#include <volk.h>

#include <string>

namespace vyncore {

class Context;

class Sampler {
public:
    // Mipmap mode LINEAR when maxLod > 0, else NEAREST; no anisotropy,
    // transparent black border, normalised coordinates. A failed creation
    // prints the core's error line and leaves the handle null.
    Sampler(Context& context, VkFilter minFilter, VkFilter magFilter, VkSamplerAddressMode addressModeU,
            VkSamplerAddressMode addressModeV, VkSamplerAddressMode addressModeW, float maxLod,
            const std::string& name);
    // The same with depth compare.
    Sampler(Context& context, VkFilter minFilter, VkFilter magFilter, VkSamplerAddressMode addressModeU,
            VkSamplerAddressMode addressModeV, VkSamplerAddressMode addressModeW, bool compareEnable,
            VkCompareOp compareOp, float maxLod, const std::string& name);
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    ~Sampler();

    VkSampler vkSampler() const { return _vkSampler; }

private:
    static VkSamplerCreateInfo _createInfo(VkFilter minFilter, VkFilter magFilter, VkSamplerAddressMode addressModeU,
                                           VkSamplerAddressMode addressModeV, VkSamplerAddressMode addressModeW,
                                           bool compareEnable, VkCompareOp compareOp, float maxLod);

    const VolkDeviceTable* _dispatch = nullptr;
    VkDevice _device = VK_NULL_HANDLE;
    VkSampler _vkSampler = VK_NULL_HANDLE;
};

} // namespace vyncore
