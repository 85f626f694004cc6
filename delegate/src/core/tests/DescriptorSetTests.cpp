// Descriptor sets of reflected compute pipelines: a sampled texture written by
// parameter name and read in a dispatch, pool growth, and the checks that
// keep bad writes from reaching Vulkan.
#include "Buffer.h"
#include "DeviceTableOverride.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "ShaderFiles.h"
#include "ShaderModule.h"
#include "Texture.h"
#include "VulkanTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

namespace vyncore {
namespace {

using testing::context;
using testing::runOnce;
using testing::shaderPath;

// Builds a pipeline on the shared context from one shader file, whose entry point must be called
// computeMain. The name matters to the tests: it appears in the error messages they compare word
// for word.
std::shared_ptr<Pipeline> computePipeline(const char* file, const std::string& name)
{
    ComputePipelineDesc desc;
    auto module = context().loadShaderModule(shaderPath(file), VK_SHADER_STAGE_COMPUTE_BIT, "computeMain");
    desc.compute = module;
    return Pipeline::createCompute(&context(), desc, name);
}

// Turns the expected exception into its text so that a test can compare the whole message. If
// nothing is thrown, the fixed text makes the comparison fail readably; an exception of another
// type passes through to the caller.
std::string invalidArgumentOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no std::invalid_argument";
}

TEST(DescriptorSets, SampledTextureWrittenByNameReachesTheShader)
{
    Context& ctx = context();
    auto pipeline = computePipeline("sampleTexture.slang", "sample");
    // Set 0 holds colorMap and set 1 holds outputs; the allocations and writes below depend on
    // this split.
    ASSERT_EQ(pipeline->layoutDesc().sets.size(), 2u);

    // The texture needs both usages: transfer destination for the upload and sampled for the
    // shader's read.
    auto texture = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0,
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, {1, 1, 1}, 1, 1, 0,
                                     false, VK_SAMPLE_COUNT_1_BIT, "one texel");
    auto sampler = ctx.createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f,
                                     "nearest");
    // Four bytes are exactly one RGBA8 texel, and the 16 bytes of the output buffer are the four
    // floats the shader returns for it.
    auto staging = ctx.createStagingBuffer(4, 0, "texel staging");
    auto outputs = ctx.createHostBuffer(16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "outputs");
    // As normalized values these are 0.2, 0.4, 0.8 and 1.0. All four differ, so swapped channels
    // would be noticed.
    const std::array<uint8_t, 4> texel = {51, 102, 204, 255};

    const VkDescriptorSet textures = pipeline->allocateDescriptorSet(0);
    const VkDescriptorSet results = pipeline->allocateDescriptorSet(1);
    // The layout named here is the one the image will have when the shader reads it. The
    // transition is recorded later, but ahead of the dispatch.
    pipeline->writeImage(textures, "colorMap", *texture, sampler->vkSampler(),
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    pipeline->writeBuffer(results, "outputs", *outputs);
    // Each name belongs to its own set number.
    EXPECT_EQ(invalidArgumentOf([&] { pipeline->writeBuffer(textures, "outputs", *outputs); }),
              "Pipeline 'sample': 'outputs' is in set 1, written to a set 0 descriptor set");

    runOnce([&](VkCommandBuffer cmd) {
        texture->upload(cmd, *staging, texel.data(), 0);
        // Has to come after the upload and before the dispatch, so that the image is in the layout
        // its descriptor promises.
        texture->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        pipeline->bind(cmd);
        // The position in the array decides the set number: counting from first set 0, textures is
        // bound as set 0 and results as set 1.
        const VkDescriptorSet sets[] = {textures, results};
        pipeline->bindDescriptorSets(cmd, sets, 2, 0);
        ctx.vk().vkCmdDispatch(cmd, 1, 1, 1);
        // Makes the shader's writes visible to the host; waiting for the submission to finish does
        // not by itself do that for mapped memory.
        VkMemoryBarrier toHost{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        toHost.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        ctx.vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                                      &toHost, 0, nullptr, 0, nullptr);
    });
    std::array<float, 4> sampled{};
    std::memcpy(sampled.data(), outputs->map(), sizeof(sampled));
    for (size_t i = 0; i < 4; ++i) {
        // One step of an 8-bit channel is 1/255, about 0.0039, so a tolerance of 0.001 allows for
        // rounding but still catches a value that is off by one.
        EXPECT_NEAR(sampled[i], texel[i] / 255.0f, 1e-3f) << "component " << i;
    }
    pipeline->freeDescriptorSet(textures);
    pipeline->freeDescriptorSet(textures); // the second free does nothing
    pipeline->freeDescriptorSet(results);
}

// The software device never refuses an allocation from a full pool, which a
// GPU driver does with VK_ERROR_OUT_OF_POOL_MEMORY. While alive, this fixture
// makes the shared context's device table enforce each pool's maxSets.
class PoolLimitFixture {
public:
    PoolLimitFixture()
    {
        // The driver's entries must be in place before the replacements are installed, because
        // each replacement calls through them.
        real = _override.original();
        // The map is static and outlives a fixture, so entries left from an earlier one are
        // dropped here.
        pools.clear();
        VolkDeviceTable& table = _override.table();
        table.vkCreateDescriptorPool = createPool;
        table.vkDestroyDescriptorPool = destroyPool;
        table.vkAllocateDescriptorSets = allocateSets;
        table.vkFreeDescriptorSets = freeSets;
    }

private:
    // Bookkeeping for one pool; used stays at or below maxSets because a request that would exceed
    // it is refused first.
    struct Usage {
        uint32_t maxSets = 0;
        uint32_t used = 0;
    };
    // Vulkan entry points are plain function pointers with no room for an object, so the state
    // they need is static. Hence only one fixture may be alive at a time.
    static inline VolkDeviceTable real{};
    static inline std::map<VkDescriptorPool, Usage> pools;

    static VKAPI_ATTR VkResult VKAPI_CALL createPool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                                     const VkAllocationCallbacks* allocator, VkDescriptorPool* pool)
    {
        const VkResult result = real.vkCreateDescriptorPool(device, info, allocator, pool);
        if (result == VK_SUCCESS) {
            // Recorded only on success, since a failed call yields no pool to track.
            pools[*pool] = {info->maxSets, 0};
        }
        return result;
    }
    static VKAPI_ATTR void VKAPI_CALL destroyPool(VkDevice device, VkDescriptorPool pool,
                                                  const VkAllocationCallbacks* allocator)
    {
        // Erasing a handle that is not in the map, such as a null one, does nothing.
        pools.erase(pool);
        real.vkDestroyDescriptorPool(device, pool, allocator);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL allocateSets(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                                       VkDescriptorSet* sets)
    {
        // Throws std::out_of_range for a pool that was not created through createPool, so pools
        // used under the fixture must also be created under it.
        Usage& usage = pools.at(info->descriptorPool);
        // With maxSets 512 and 512 in use, a request for one more gives 513 and is refused without
        // reaching the driver.
        if (usage.used + info->descriptorSetCount > usage.maxSets) {
            return VK_ERROR_OUT_OF_POOL_MEMORY;
        }
        const VkResult result = real.vkAllocateDescriptorSets(device, info, sets);
        if (result == VK_SUCCESS) {
            usage.used += info->descriptorSetCount;
        }
        return result;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL freeSets(VkDevice device, VkDescriptorPool pool, uint32_t count,
                                                   const VkDescriptorSet* sets)
    {
        const VkResult result = real.vkFreeDescriptorSets(device, pool, count, sets);
        if (result == VK_SUCCESS) {
            pools.at(pool).used -= count;
        }
        return result;
    }

    // Initialized before the constructor body runs, so original() already holds the driver's table
    // there. Its destructor puts that table back when the fixture ends.
    testing::DeviceTableOverride _override{context()};
};

// One set record: each pool holds 512 sets, so the 513th allocation needs a
// second pool; a set freed from the first pool is reused only once the newer
// pool refuses.
TEST(DescriptorSets, PoolsGrowPastTheFirstPool)
{
    // Declared before the pipeline and so destroyed after it: the pipeline's pools are both
    // created and destroyed while the replaced entries are active.
    PoolLimitFixture poolLimits;
    auto pipeline = computePipeline("oneSet.slang", "one set");
    ASSERT_EQ(pipeline->layoutDesc().sets.size(), 1u);
    std::vector<VkDescriptorSet> sets;
    for (int i = 0; i < 512; ++i) {
        sets.push_back(pipeline->allocateDescriptorSet(0));
    }
    EXPECT_EQ(pipeline->descriptorPoolCount(), 1u);
    sets.push_back(pipeline->allocateDescriptorSet(0));
    EXPECT_EQ(pipeline->descriptorPoolCount(), 2u);
    EXPECT_NE(sets.back(), VK_NULL_HANDLE);
    // Leaves one free slot in the older, first pool while the newer pool still has room.
    pipeline->freeDescriptorSet(sets.front());
    // The second pool already holds one set, so 511 more fill it to 512.
    for (int i = 0; i < 511; ++i) {
        sets.push_back(pipeline->allocateDescriptorSet(0));
    }
    EXPECT_EQ(pipeline->descriptorPoolCount(), 2u);
    // The second pool is full now; the slot freed in the first one is found.
    sets.push_back(pipeline->allocateDescriptorSet(0));
    EXPECT_EQ(pipeline->descriptorPoolCount(), 2u);
    // Now 1024 sets are live and both pools are full, so this one, the 1025th, forces a third
    // pool.
    sets.push_back(pipeline->allocateDescriptorSet(0));
    EXPECT_EQ(pipeline->descriptorPoolCount(), 3u);
    // The layout has a single set record, so 0 is the only valid set number.
    EXPECT_THROW(pipeline->allocateDescriptorSet(1), std::out_of_range);
}

TEST(DescriptorSets, WritesAreCheckedAgainstTheLayout)
{
    Context& ctx = context();
    auto pipeline = computePipeline("oneSet.slang", "checked");
    const VkDescriptorSet set = pipeline->allocateDescriptorSet(0);
    auto texture = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0, VK_IMAGE_USAGE_SAMPLED_BIT,
                                     {1, 1, 1}, 1, 1, 0, false, VK_SAMPLE_COUNT_1_BIT, "checked texture");
    auto sampler = ctx.createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                     VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT, 0.0f, "checked");
    auto buffer = ctx.createHostBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "checked buffer");
    const VkDescriptorImageInfo image{sampler->vkSampler(), texture->defaultView(),
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // Five infos, one more than colorMaps has elements, so that the write that goes too far still
    // has real data behind its count.
    const std::array<VkDescriptorImageInfo, 5> images = {image, image, image, image, image};
    // Descriptor writes hold pointers to their infos, so this and the image array must outlive the
    // writes built from them.
    const VkDescriptorBufferInfo whole{buffer->buffer(), 0, VK_WHOLE_SIZE};

    // Ending exactly at the array's count passes; one element more does not.
    const VkWriteDescriptorSet lastTwo = pipeline->imageWrite(set, "colorMaps", 2, images.data(), 2);
    EXPECT_NO_THROW(pipeline->updateDescriptors(&lastTwo, 1));

    struct Case {
        VkWriteDescriptorSet write;
        const char* message;
    };
    // The first case covers 0 + 5 elements of 4. The second writes none but starts at 5, which is
    // refused too. In the third, Vulkan's type 7 is a storage buffer and type 1 a combined image
    // sampler.
    const Case cases[] = {
        {pipeline->imageWrite(set, "colorMaps", 0, images.data(), 5),
         "Pipeline 'checked', set 0: write past the 4 elements of 'colorMaps'"},
        {pipeline->imageWrite(set, "colorMaps", 5, images.data(), 0),
         "Pipeline 'checked', set 0: write past the 4 elements of 'colorMaps'"},
        {makeBufferDescriptorWrite(set, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &whole, 1),
         "Pipeline 'checked', set 0: write of descriptor type 7 to 'colorMaps', which is type 1"},
        {makeBufferDescriptorWrite(set, 5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &whole, 1),
         "Pipeline 'checked', set 0: write to binding 5, which the layout does not have"},
    };
    for (const Case& c : cases) {
        // A valid write first: the batch fails as a whole.
        const VkWriteDescriptorSet batch[] = {pipeline->bufferWrite(set, "outputs", 0, &whole, 1), c.write};
        // The expected text is that of the second write, so the check must go on past the valid
        // first one.
        EXPECT_EQ(invalidArgumentOf([&] { pipeline->updateDescriptors(batch, 2); }), c.message);
    }
    // An empty batch is accepted, even with a null pointer.
    EXPECT_NO_THROW(pipeline->updateDescriptors(nullptr, 0));

    // A set of another pipeline passes unchecked (by name it is not known here).
    auto other = computePipeline("oneSet.slang", "other");
    const VkDescriptorSet foreign = other->allocateDescriptorSet(0);
    // Comparing addresses shows that both lookups give the very same parameter: for a set this
    // pipeline did not allocate, the name is resolved without a check of the set number.
    EXPECT_EQ(&pipeline->parameterInSet(foreign, "outputs"), &pipeline->parameter("outputs"));
    const VkWriteDescriptorSet foreignWrite = makeBufferDescriptorWrite(foreign, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                                        &whole, 1);
    EXPECT_NO_THROW(pipeline->updateDescriptors(&foreignWrite, 1));
    EXPECT_NO_THROW(pipeline->writeBufferAt(set, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, *buffer));
    // An unknown name throws std::out_of_range, not the std::invalid_argument used for writes that
    // do not fit the layout.
    EXPECT_THROW(pipeline->imageWrite(set, "missing", 0, images.data(), 1), std::out_of_range);
}

} // namespace
} // namespace vyncore
