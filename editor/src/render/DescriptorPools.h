#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tavik::render {

// The descriptor sets of the UI (font atlases, cached images, viewport
// composites), drawn from pools of kSetsPerPool sets and as many combined
// image samplers. When no pool has room a new one is added, so an image
// cache that keeps growing never runs out of sets. Room is counted here
// rather than learnt from allocation failures, because drivers differ in
// whether they enforce a pool's limits. Sets may be freed one by one.
// Owned by VulkanDevice; main thread only.
class DescriptorPools final {
public:
    // Sets (and combined image samplers) per pool: one pool covers the
    // atlases and a typical session's icons.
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

    // One set of `layout`, which holds `samplers` combined image samplers
    // (1 to kSetsPerPool). A failing new pool or allocation is returned as the
    // Vulkan result with a null set.
    VkResult Allocate(VkDescriptorSetLayout layout, std::uint32_t samplers, VkDescriptorSet& set);
    // Returns the set to its pool; null or unknown sets are ignored.
    void Free(VkDescriptorSet set);

private:
    struct Pool {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        std::uint32_t freeSets = kSetsPerPool;
        std::uint32_t freeSamplers = kSetsPerPool;
    };
    struct Owner {
        std::size_t pool = 0;
        std::uint32_t samplers = 0;
    };

    VkResult _AddPool();
    VkResult _AllocateFrom(std::size_t pool, VkDescriptorSetLayout layout, std::uint32_t samplers, VkDescriptorSet& set);

    VkDevice _device = VK_NULL_HANDLE;
    std::vector<Pool> _pools;
    std::unordered_map<VkDescriptorSet, Owner> _owners;
};

} // namespace tavik::render
