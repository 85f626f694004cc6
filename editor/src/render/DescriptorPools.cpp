/*
 * Hands out descriptor sets from a growing list of equal-sized Vulkan pools. Allocate looks for
 * counted room from the newest pool to the oldest and falls back to _AddPool; _AllocateFrom then
 * books the set in _owners, which lets Free credit the right pool. Owners name pools by index,
 * which stays valid because pools are only appended until Destroy clears both tables.
 */
#include "render/DescriptorPools.h"

#include "render/VulkanError.h"

#include <volk.h>

namespace tavik::render {

void DescriptorPools::Create(VkDevice device)
{
    // Has to run before _device changes, since the old pools are destroyed through the old device.
    Destroy();
    _device = device;
    CheckVkResult(_AddPool(), "Failed to create descriptor pool");
}

void DescriptorPools::Destroy()
{
    for (Pool const& pool : _pools) {
        vkDestroyDescriptorPool(_device, pool.pool, nullptr);
    }
    _pools.clear();
    _owners.clear();
    _device = VK_NULL_HANDLE;
}

VkResult DescriptorPools::_AddPool()
{
    // The samplers are one budget for the whole pool: 64 sets of 4 samplers use up all 256 while
    // 192 sets are still free.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Vulkan requires this flag for vkFreeDescriptorSets, which Free relies on.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    Pool pool;
    VkResult const result = vkCreateDescriptorPool(_device, &info, nullptr, &pool.pool);
    if (result == VK_SUCCESS) {
        _pools.push_back(pool);
    }
    return result;
}

VkResult DescriptorPools::_AllocateFrom(std::size_t index, VkDescriptorSetLayout layout, std::uint32_t samplers,
                                        VkDescriptorSet& set)
{
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = _pools[index].pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkResult const result = vkAllocateDescriptorSets(_device, &info, &set);
    // The counters change only after success, so a failed attempt costs the pool no room.
    if (result != VK_SUCCESS) {
        set = VK_NULL_HANDLE;
        return result;
    }
    _pools[index].freeSets -= 1;
    _pools[index].freeSamplers -= samplers;
    _owners[set] = {index, samplers};
    return VK_SUCCESS;
}

VkResult DescriptorPools::Allocate(VkDescriptorSetLayout layout, std::uint32_t samplers, VkDescriptorSet& set)
{
    set = VK_NULL_HANDLE;
    // More samplers than a whole pool holds would not fit a new pool either, so the request is
    // refused before one is added.
    if (_pools.empty() || samplers == 0 || samplers > kSetsPerPool) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    // Freed sets leave room in older pools; the newest pool is the likeliest to have it.
    for (std::size_t i = _pools.size(); i-- > 0;) {
        if (_pools[i].freeSets == 0 || _pools[i].freeSamplers < samplers) {
            continue;
        }
        VkResult const result = _AllocateFrom(i, layout, samplers, set);
        // A full or fragmented pool only moves the search to an older one; success or any other
        // error ends it.
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
            return result;
        }
    }
    if (VkResult const added = _AddPool(); added != VK_SUCCESS) {
        return added;
    }
    return _AllocateFrom(_pools.size() - 1, layout, samplers, set);
}

void DescriptorPools::Free(VkDescriptorSet set)
{
    auto const owner = _owners.find(set);
    // A set freed twice has no owner the second time, so its room is not credited again.
    if (set == VK_NULL_HANDLE || owner == _owners.end()) {
        return;
    }
    Pool& pool = _pools[owner->second.pool];
    vkFreeDescriptorSets(_device, pool.pool, 1, &set);
    pool.freeSets += 1;
    pool.freeSamplers += owner->second.samplers;
    _owners.erase(owner);
}

} // namespace tavik::render
