#pragma once
// The 32-entry material sampler table: sampler i serves material sampler
// code i = nearest + 2 x vMode + 8 x uMode, with modes 0 repeat, 1 clamp to
// edge, 2 mirrored repeat, 3 clamp to a transparent black border. Made by
// the engine constructor; indexed by the sampler word of material records.

#include <volk.h>

#include <cstdint>

namespace vynengine {

struct MaterialSamplerMode {
    VkFilter filter = VK_FILTER_LINEAR; // both filters
    VkSamplerAddressMode addressU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    VkSamplerAddressMode addressV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
};

// index: 0 to 31.
MaterialSamplerMode MaterialSamplerModeOf(uint32_t index);

} // namespace vynengine
