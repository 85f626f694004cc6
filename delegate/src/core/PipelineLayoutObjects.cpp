/*
 * Turns a layout description into Vulkan handles in two steps: one set layout per record, filed by
 * set number, then a pipeline layout over them in ascending set order. A guard holds a reference
 * to the half-built result and, if an exception leaves the function, runs the same destroy
 * function that owners call later. Each new handle therefore has to be stored in the result before
 * the next step that can throw.
 */
#include "PipelineLayoutObjects.h"

#include "Context.h"
#include "VulkanError.h"

#include <stdexcept>
#include <vector>

namespace vyncore {

namespace {

// Destroys what a failed creation made so far, unless released.
class CreationGuard {
public:
    CreationGuard(const Context& context, PipelineLayoutObjects& objects) : _context(context), _objects(objects) {}
    ~CreationGuard()
    {
        if (!_released) {
            destroyPipelineLayoutObjects(_context, _objects);
        }
    }
    void release() { _released = true; }

private:
    const Context& _context;
    PipelineLayoutObjects& _objects;
    bool _released = false;
};

} // namespace

PipelineLayoutObjects createPipelineLayoutObjects(const Context& context, const PipelineLayoutDesc& layout)
{
    PipelineLayoutObjects objects;
    objects.setLayouts.max_load_factor(1.0f);
    // Declared after `objects`, so unwinding destroys the guard first, while the struct it refers
    // to still exists.
    CreationGuard guard(context, objects);

    const size_t setCount = layout.sets.size();
    for (const DescriptorSetLayoutDesc& record : layout.sets) {
        // n distinct numbers that are all below n can only be 0..n-1, so these two tests prove
        // contiguity in any order. With three records, 2, 0, 1 passes; 0, 1, 3 fails because 3 >=
        // 3; 0, 1, 1 fails on the repeat.
        if (record.set >= setCount || objects.setLayouts.count(record.set) != 0) {
            throw std::invalid_argument("Pipeline descriptor set numbers must be unique and contiguous");
        }
        VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        info.bindingCount = uint32_t(record.bindings.size());
        info.pBindings = record.bindings.empty() ? nullptr : record.bindings.data();
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        throwIfFailed(context.vk().vkCreateDescriptorSetLayout(context.device(), &info, nullptr, &setLayout),
                      "vkCreateDescriptorSetLayout");
        objects.setLayouts.emplace(record.set, setLayout);
    }

    std::vector<VkDescriptorSetLayout> ordered(setCount);
    for (uint32_t set = 0; set < setCount; ++set) {
        // Vulkan takes the array index as the set number, so the records' own order must not carry
        // over. The checks above guarantee that every key exists.
        ordered[set] = objects.setLayouts.at(set);
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = uint32_t(ordered.size());
    info.pSetLayouts = ordered.empty() ? nullptr : ordered.data();
    info.pushConstantRangeCount = uint32_t(layout.pushConstantRanges.size());
    info.pPushConstantRanges = layout.pushConstantRanges.empty() ? nullptr : layout.pushConstantRanges.data();
    throwIfFailed(context.vk().vkCreatePipelineLayout(context.device(), &info, nullptr, &objects.layout),
                  "vkCreatePipelineLayout");

    // Without this the guard would destroy the handles that are being returned.
    guard.release();
    return objects;
}

void destroyPipelineLayoutObjects(const Context& context, PipelineLayoutObjects& objects)
{
    if (objects.layout != VK_NULL_HANDLE) {
        context.vk().vkDestroyPipelineLayout(context.device(), objects.layout, nullptr);
        // Nulling the handle, like clearing the map below, makes a second call do nothing.
        objects.layout = VK_NULL_HANDLE;
    }
    for (const auto& [set, setLayout] : objects.setLayouts) {
        context.vk().vkDestroyDescriptorSetLayout(context.device(), setLayout, nullptr);
    }
    objects.setLayouts.clear();
}

} // namespace vyncore
