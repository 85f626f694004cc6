#pragma once
// A pipeline's layout as plain data, and the options that steer building it
// from shader interfaces. Filled by buildLayoutFromInterfaces
// (PipelineLayoutBuilder.h) or by callers that give an explicit layout;
// turned into Vulkan objects by createPipelineLayoutObjects
// (PipelineLayoutObjects.h).

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyncore {

struct DescriptorSetLayoutDesc {
    uint32_t set = 0;
    // pImmutableSamplers is always null in layouts built from reflection.
    std::vector<VkDescriptorSetLayoutBinding> bindings;
};

struct PipelineLayoutDesc {
    // A built layout has records 0..maxSet in order; a given one may list
    // them in any order (lookups go by set number).
    std::vector<DescriptorSetLayoutDesc> sets;
    std::vector<VkPushConstantRange> pushConstantRanges;
};

// Descriptor count to give the unbounded array named `name`.
struct ArrayCapacity {
    std::string name;
    uint32_t capacity = 0;
};

// Read only when the layout is built from reflection.
struct LayoutOptions {
    std::vector<ArrayCapacity> arrayCapacities;
    bool includeUnused = false; // also take parameters no stage uses
};

// The binding record `binding` of the first set record numbered `set`, or null.
// Later records with the same set number are not searched.
const VkDescriptorSetLayoutBinding* findLayoutBinding(const std::vector<DescriptorSetLayoutDesc>& sets, uint32_t set,
                                                      uint32_t binding);

} // namespace vyncore
