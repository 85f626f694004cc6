#pragma once
// The Vulkan side of a pipeline's own layout: one VkDescriptorSetLayout per
// set record and the VkPipelineLayout over them. Pipeline creation calls
// createPipelineLayoutObjects during its layout setup (after the layout
// description was built or checked, Pipeline.h) and moves the result into the
// pipeline, which destroys it with destroyPipelineLayoutObjects. Runs on the
// creating thread; touches nothing shared.

#include "PipelineLayoutDesc.h"

#include <volk.h>

#include <cstdint>
#include <unordered_map>

namespace vyncore {

class Context;

struct PipelineLayoutObjects {
    // Keyed by set number; created with a maximum load factor of 1.0.
    std::unordered_map<uint32_t, VkDescriptorSetLayout> setLayouts;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

// Creates the set layouts (flags 0, each record's bindings unchanged) and the
// pipeline layout with the set layouts in set-number order and the layout's
// push-constant ranges. Throws std::invalid_argument "Pipeline descriptor set
// numbers must be unique and contiguous" unless the records are numbered
// exactly 0..n-1 (in any order), and std::runtime_error through
// throwIfFailed ("vkCreateDescriptorSetLayout", "vkCreatePipelineLayout").
// On failure nothing it made is left behind.
PipelineLayoutObjects createPipelineLayoutObjects(const Context& context, const PipelineLayoutDesc& layout);

// Destroys the pipeline layout and every set layout; null handles are skipped.
// The objects are left empty.
void destroyPipelineLayoutObjects(const Context& context, PipelineLayoutObjects& objects);

} // namespace vyncore
