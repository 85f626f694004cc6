#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tavik::render {

// The descriptor sets of the UI (font atlases, cached images, viewport
// composites), drawn from pools of kSetsPerPool sets and as many combined
// image samplers. When every pool is full a new one is added, so an image
// cache that keeps growing never runs out of sets. Sets may be freed one by
// one. Owned by VulkanDevice; main thread only.
class DescriptorPools final {
public:
    // Sets per pool: one pool covers the atlases and a typical session's icons.
    static constexpr std::uint32_t kSetsPerPool = 256;

    DescriptorPools() = default;
    ~DescriptorPools() = default; // Destroy must have run: the pools need the device
    DescriptorPools(DescriptorPools const&) = delete;
    DescriptorPools& operator=(DescriptorPools const&) = delete;

    // Creates the first pool; throws "Failed to create descriptor pool (VkResult=...)".
    void Create(VkDevice device);
    // Destroys every pool and with them every set; harmless when empty.
    void Destroy();
    bool IsCreated() const { return !_pools.empty(); }
    std::size_t GetPoolCount() const { return _pools.size(); }

    // One set of `layout`; a full pool makes a new one. Any other failure (or a
    // failing new pool) is returned as the Vulkan result with a null set.
    VkResult Allocate(VkDescriptorSetLayout layout, VkDescriptorSet& set);
    // Returns the set to its pool; null or unknown sets are ignored.
    void Free(VkDescriptorSet set);

private:
    VkResult _AddPool();

    VkDevice _device = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> _pools;
    std::unordered_map<VkDescriptorSet, VkDescriptorPool> _owners;
};

} // namespace tavik::render
