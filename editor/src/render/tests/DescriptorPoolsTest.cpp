/*
 * Checks when the descriptor pools grow and when they reuse room, by filling them on a real Vulkan
 * device and watching the pool count. One device serves the whole suite, while layouts and pools
 * are made anew for each test, so each count starts from fresh pools.
 */
#include "render/DescriptorPools.h"

#include "render/DeviceProvider.h"

#include <volk.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavik::render {
namespace {

// Pools on the renderer's own device, without a window.
class DescriptorPoolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        provider = CreateStandaloneDeviceProvider().release();
        ASSERT_TRUE(provider->IsBackendSupported()) << "no Vulkan device";
    }
    static void TearDownTestSuite()
    {
        // Runs after the last TearDown, which still needs the device to destroy its layouts.
        delete provider;
        provider = nullptr;
    }

    void SetUp() override
    {
        device = provider->GetDevice()->device;
        for (std::uint32_t bindings : {1u, 2u}) {
            std::vector<VkDescriptorSetLayoutBinding> entries(bindings);
            for (std::uint32_t i = 0; i < bindings; ++i) {
                entries[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
            }
            VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
            info.bindingCount = bindings;
            info.pBindings = entries.data();
            // One binding makes the layout single, two make pair; the sampler count passed to
            // Allocate has to agree with the layout.
            ASSERT_EQ(vkCreateDescriptorSetLayout(device, &info, nullptr, bindings == 1 ? &single : &pair), VK_SUCCESS);
        }
        pools.Create(device);
    }
    void TearDown() override
    {
        // Destroying the pools also ends the sets taken from them, so tests need not free theirs.
        pools.Destroy();
        vkDestroyDescriptorSetLayout(device, single, nullptr);
        vkDestroyDescriptorSetLayout(device, pair, nullptr);
    }

    VkDescriptorSet Allocate(VkDescriptorSetLayout layout, std::uint32_t samplers)
    {
        VkDescriptorSet set = VK_NULL_HANDLE;
        EXPECT_EQ(pools.Allocate(layout, samplers, set), VK_SUCCESS);
        EXPECT_NE(set, VK_NULL_HANDLE);
        return set;
    }

    static DeviceProvider* provider;
    VkDevice device = VK_NULL_HANDLE;
    VkDescriptorSetLayout single = VK_NULL_HANDLE;
    VkDescriptorSetLayout pair = VK_NULL_HANDLE;
    DescriptorPools pools;
};

DeviceProvider* DescriptorPoolsTest::provider = nullptr;

TEST_F(DescriptorPoolsTest, AFullPoolAddsAnotherAndFreedRoomIsUsedAgain)
{
    constexpr std::uint32_t kPerPool = DescriptorPools::kSetsPerPool;
    struct Step {
        std::uint32_t sets;
        std::size_t poolsAfter;
    };
    std::vector<VkDescriptorSet> sets;
    // With N sets per pool the running totals are 1, N - 1, N, N + 1, 2N and 2N + 1. The count
    // must therefore rise only at N + 1 and 2N + 1, when every existing pool is full.
    for (Step const& step : {Step{1, 1}, Step{kPerPool - 2, 1}, Step{1, 1}, Step{1, 2}, Step{kPerPool - 1, 2}, Step{1, 3}}) {
        for (std::uint32_t i = 0; i < step.sets; ++i) {
            sets.push_back(Allocate(single, 1));
        }
        EXPECT_EQ(pools.GetPoolCount(), step.poolsAfter) << "after " << sets.size() << " sets";
    }
    // A set freed in the first pool makes room there: no fourth pool.
    pools.Free(sets.front());
    Allocate(single, 1);
    EXPECT_EQ(pools.GetPoolCount(), 3u);
    pools.Free(VK_NULL_HANDLE); // ignored
}

TEST_F(DescriptorPoolsTest, SamplerCountsLimitAPoolBeforeItsSetCount)
{
    // Viewport sets hold two samplers: half the pool's sets exhaust its samplers.
    for (std::uint32_t i = 0; i < DescriptorPools::kSetsPerPool / 2; ++i) {
        Allocate(pair, 2);
    }
    EXPECT_EQ(pools.GetPoolCount(), 1u);
    // Half of the first pool's sets are still unused, but no sampler is left, so even a set with
    // one sampler needs a second pool.
    Allocate(single, 1);
    EXPECT_EQ(pools.GetPoolCount(), 2u);

    VkDescriptorSet set = VK_NULL_HANDLE;
    // A request for zero samplers must fail and leave the handle null.
    EXPECT_NE(pools.Allocate(single, 0, set), VK_SUCCESS);
    EXPECT_EQ(set, VK_NULL_HANDLE);
}

} // namespace
} // namespace tavik::render
