#include "render/DescriptorPools.h"

#include "render/VulkanError.h"

#include <volk.h>

namespace tavik::render {

void DescriptorPools::Create(VkDevice device)
{
    Destroy();
    _device = device;
    CheckVkResult(_AddPool(), "Failed to create descriptor pool");
}

void DescriptorPools::Destroy()
{
    for (VkDescriptorPool pool : _pools) {
        vkDestroyDescriptorPool(_device, pool, nullptr);
    }
    _pools.clear();
    _owners.clear();
    _device = VK_NULL_HANDLE;
}

VkResult DescriptorPools::_AddPool()
{
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkResult const result = vkCreateDescriptorPool(_device, &info, nullptr, &pool);
    if (result == VK_SUCCESS) {
        _pools.push_back(pool);
    }
    return result;
}

VkResult DescriptorPools::Allocate(VkDescriptorSetLayout layout, VkDescriptorSet& set)
{
    set = VK_NULL_HANDLE;
    if (_pools.empty()) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    // Freed sets leave room in older pools, so every pool is tried, newest first.
    for (auto pool = _pools.rbegin(); pool != _pools.rend(); ++pool) {
        info.descriptorPool = *pool;
        VkResult const result = vkAllocateDescriptorSets(_device, &info, &set);
        if (result == VK_SUCCESS) {
            _owners[set] = *pool;
            return VK_SUCCESS;
        }
        set = VK_NULL_HANDLE;
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
            return result;
        }
    }
    if (VkResult const added = _AddPool(); added != VK_SUCCESS) {
        return added;
    }
    info.descriptorPool = _pools.back();
    VkResult const result = vkAllocateDescriptorSets(_device, &info, &set);
    if (result == VK_SUCCESS) {
        _owners[set] = _pools.back();
    } else {
        set = VK_NULL_HANDLE;
    }
    return result;
}

void DescriptorPools::Free(VkDescriptorSet set)
{
    auto const owner = _owners.find(set);
    if (set == VK_NULL_HANDLE || owner == _owners.end()) {
        return;
    }
    vkFreeDescriptorSets(_device, owner->second, 1, &set);
    _owners.erase(owner);
}

} // namespace tavik::render
