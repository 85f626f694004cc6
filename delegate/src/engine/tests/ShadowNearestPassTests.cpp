// The nearest-depth pyramid on the software device: level sizes, and every
// texel of every level against a CPU reduction of the same shadow maps.
#include "EngineTestContext.h"
#include "ShaderSources.h"
#include "ShadowNearestPass.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::SharedContext;

// Checks the static size functions alone, without a device. Level 0 is half the shadow width
// rounded down but at least 1, and the level count has to be enough to reach 1 x 1 by repeated
// NextLevelSize calls.
TEST(ShadowNearestPass, LevelSizesFollowTheShadowWidth)
{
    struct Case {
        uint32_t width, size, levels;
    };
    // The rows cover powers of two, odd widths and the lower limit. Width 7 gives level 0 a size
    // of 3, then 1, so 2 levels; widths 3, 2 and 1 all start at 1 x 1 and have a single level.
    const Case cases[] = {{4096, 2048, 12}, {4, 2, 2}, {7, 3, 2}, {8, 4, 3}, {3, 1, 1}, {2, 1, 1}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ShadowNearestPass::PyramidSize(c.width), c.size);
        EXPECT_EQ(ShadowNearestPass::PyramidLevels(c.width), c.levels);
        uint32_t size = c.size;
        // Level 0 is already in size, so the loop takes levels - 1 steps: 2048 needs 11 steps to
        // reach 1, hence 12 levels.
        for (uint32_t level = 1; level < c.levels; ++level)
            size = ShadowNearestPass::NextLevelSize(size);
        EXPECT_EQ(size, 1u) << "the chain ends at 1 x 1";
    }
}

// Largest value (nearest under reversed depth) of the source block that maps
// onto each texel, the rule the pyramid must follow.
std::vector<float> Reduce(const std::vector<float>& source, uint32_t sourceSize, uint32_t size, uint32_t layers)
{
    // Both arrays are laid out by layer, then row, then column, without padding, the order in
    // which the test fills the shadow maps.
    std::vector<float> out(size_t(size) * size * layers, 0.0f);
    for (uint32_t layer = 0; layer < layers; ++layer)
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                // The block start rounds down and its exclusive end rounds up, so no source texel
                // is skipped when the sizes don't divide evenly. From 7 to 3 the blocks are 0-2,
                // 2-4 and 4-6, sharing their border texels; from 12 to 6 they are plain pairs.
                const uint32_t x0 = x * sourceSize / size, y0 = y * sourceSize / size;
                const uint32_t x1 = std::max(x0 + 1, std::min(((x + 1) * sourceSize + size - 1) / size, sourceSize));
                const uint32_t y1 = std::max(y0 + 1, std::min(((y + 1) * sourceSize + size - 1) / size, sourceSize));
                // Zero is the farthest value under reversed depth, so any source depth in range
                // can replace it.
                float nearest = 0.0f;
                for (uint32_t sy = y0; sy < y1; ++sy)
                    for (uint32_t sx = x0; sx < x1; ++sx)
                        nearest = std::max(nearest, source[(size_t(layer) * sourceSize + sy) * sourceSize + sx]);
                out[(size_t(layer) * size + y) * size + x] = nearest;
            }
    return out;
}

// Reads a layered, mipmapped square texture back to the CPU: Read dispatches a compute shader once
// per level, all levels land in one host buffer, and that buffer is copied into a vector.
class Probe {
public:
    Probe()
    {
        vyncore::ComputePipelineDesc desc;
        // GCC 12 at -O2 takes the moved string's short buffer for its whole
        // text and reports an overflow that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
        const auto module = SharedContext()->loadShaderModule(
            std::string(TAVIK_ENGINE_TEST_SHADER_DIR) + "/array_levels_probe.slang", VK_SHADER_STAGE_COMPUTE_BIT,
            "main");
#pragma GCC diagnostic pop
        desc.compute = module;
        pipeline = vyncore::Pipeline::createCompute(SharedContext().get(), desc, "Probe");
    }
    // Every level of `texture` (in GENERAL, seen through `view`), level-major.
    std::vector<float> Read(VkImageView view, const vyncore::Texture& texture, VkSampler sampler)
    {
        // The total counts floats over all levels and layers. A pyramid of 6, 3 and 1 with 2
        // layers needs 72 + 18 + 2 = 92 floats, or 368 bytes.
        const uint32_t layers = texture.layerCount();
        size_t total = 0;
        for (uint32_t level = 0, size = texture.extents().width; level < texture.mipLevels();
             ++level, size = ShadowNearestPass::NextLevelSize(size))
            total += size_t(size) * size * layers;
        auto buffer = SharedContext()->createHostBuffer(total * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "probe");
        const VkDescriptorSet set = pipeline->allocateDescriptorSet(0);
        // The layout named here has to be the one the image is really in when the dispatches run,
        // so the caller must have brought it to GENERAL first.
        const VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_GENERAL};
        const VkDescriptorBufferInfo values{buffer->buffer(), 0, VK_WHOLE_SIZE};
        const VkWriteDescriptorSet writes[] = {pipeline->imageWrite(set, "image", 0, &image, 1),
                                               pipeline->bufferWrite(set, "values", 0, &values, 1)};
        pipeline->updateDescriptors(writes, 2);
        MakeSubmit()([&](VkCommandBuffer cmd) {
            pipeline->bind(cmd);
            pipeline->bindDescriptorSets(cmd, &set, 1, 0);
            // Offset of the current level in the buffer, in floats, not bytes. It must advance by
            // the same sizes as the total above; for 6, 3, 1 with 2 layers it is 0, 72, then 90.
            uint32_t first = 0;
            for (uint32_t level = 0, size = texture.extents().width; level < texture.mipLevels();
                 ++level, size = ShadowNearestPass::NextLevelSize(size)) {
                const uint32_t constants[4] = {level, size, layers, first};
                pipeline->pushConstants(cmd, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(constants), constants);
                // The group count rounds up so a size that is not a multiple of 8 is still
                // covered: 6 gives 1 group, 9 would give 2. The third dimension runs one group per
                // layer.
                SharedContext()->vk().vkCmdDispatch(cmd, (size + 7) / 8, (size + 7) / 8, layers);
                first += size * size * layers;
            }
        });
        // Freeing the set and reading the buffer at this point rely on the submit having finished
        // on the device.
        pipeline->freeDescriptorSet(set);
        std::vector<float> out(total);
        // Host memory that is not coherent must be invalidated before the mapped data is read, or
        // the CPU could see stale values.
        buffer->invalidate(0, total * 4);
        std::memcpy(out.data(), buffer->map(), total * 4);
        return out;
    }
    std::shared_ptr<vyncore::Pipeline> pipeline;
};

// Uploads random depths, lets the pass build the pyramid, reads it back through the probe and
// compares it with a chain of Reduce calls on the same texels.
TEST(ShadowNearestPass, EveryLevelKeepsTheNearestDepthOfItsBlock)
{
    auto context = SharedContext();
    ShadowNearestPass pass(context, kShaders);
    Probe probe;
    // The fixed seed gives the same depths on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> depth(0.0f, 1.0f);
    // 12 gives 6 -> 3 -> 1 (odd sizes); 7 gives 3 -> 1; 2 gives one 1 x 1 level.
    for (const uint32_t width : {12u, 7u, 2u}) {
        SCOPED_TRACE(width);
        const uint32_t layers = 2;
        auto shadow = context->createTexture(
            VK_IMAGE_TYPE_2D, VK_FORMAT_D32_SFLOAT, 0,
            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
            {width, width, 1}, 1, layers, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT,
            "Shadow maps");
        std::vector<float> texels(size_t(width) * width * layers);
        for (float& t : texels)
            t = depth(random);
        // Depth formats have no host texel size in the core, so the copy is
        // recorded here: all layers from one buffer.
        auto staging = context->createStagingBuffer(texels.size() * 4, 0, "shadow staging");
        staging->write(texels.data(), texels.size() * 4);
        staging->flush(0);
        MakeSubmit()([&](VkCommandBuffer cmd) {
            shadow->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            // The zeroed row length and image height mean tightly packed data, so layer 1 starts
            // right after layer 0, at texel 144 for width 12.
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, layers};
            region.imageExtent = {width, width, 1};
            context->vk().vkCmdCopyBufferToImage(cmd, staging->buffer(), shadow->image(),
                                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            shadow->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        });

        auto pyramid = pass.CreatePyramid(shadow);
        // These stop the test on a mismatch because the comparison below takes its number of
        // levels from levelViews and indexes the read-back data with it.
        ASSERT_EQ(pyramid->levelViews.size(), ShadowNearestPass::PyramidLevels(width));
        ASSERT_EQ(pyramid->sets.size(), pyramid->levelViews.size());
        for (VkImageView view : pyramid->levelViews)
            EXPECT_NE(view, VK_NULL_HANDLE);
        MakeSubmit()([&](VkCommandBuffer cmd) { pass.Record(cmd, *pyramid, true); });
        EXPECT_EQ(pyramid->pyramid->layout(), VK_IMAGE_LAYOUT_GENERAL);

        const std::vector<float> read =
            probe.Read(pyramid->pyramidView, *pyramid->pyramid, pass.PyramidSampler()->vkSampler());
        std::vector<float> source = texels;
        uint32_t sourceSize = width;
        size_t first = 0;
        for (uint32_t level = 0, size = ShadowNearestPass::PyramidSize(width); level < pyramid->levelViews.size();
             ++level, size = ShadowNearestPass::NextLevelSize(size)) {
            // Each level is reduced from the expected level before it, not from the read-back one,
            // so the reference stays independent of the device's results.
            const std::vector<float> expected = Reduce(source, sourceSize, size, layers);
            // Exact comparison is right here: taking a maximum picks one of the input floats and
            // never rounds.
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(read[first + i], expected[i]) << "level " << level << " texel " << i;
            first += expected.size();
            source = expected;
            sourceSize = size;
        }
        // The last level holds the nearest depth of each whole layer.
        for (uint32_t layer = 0; layer < layers; ++layer)
            EXPECT_EQ(read[read.size() - layers + layer],
                      *std::max_element(texels.begin() + size_t(layer) * width * width,
                                        texels.begin() + size_t(layer + 1) * width * width));
    }
}

// With the build flag false, Record must still leave the pyramid in GENERAL, so that descriptors
// naming this layout stay valid. The texel contents are not checked.
TEST(ShadowNearestPass, WithoutBuildThePyramidOnlyMovesToGeneral)
{
    auto context = SharedContext();
    ShadowNearestPass pass(context, kShaders);
    auto shadow = context->createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_D32_SFLOAT, 0,
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                         {16, 16, 1}, 1, 3, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                         VK_SAMPLE_COUNT_1_BIT, "Shadow maps");
    auto pyramid = pass.CreatePyramid(shadow);
    // Width 16 halves to 8, and 8, 4, 2, 1 make 4 levels; the layer count carries over from the
    // shadow maps.
    EXPECT_EQ(pyramid->pyramid->extents().width, 8u);
    EXPECT_EQ(pyramid->pyramid->mipLevels(), 4u);
    EXPECT_EQ(pyramid->pyramid->layerCount(), 3u);
    // Creation alone does no transition, which shows that the GENERAL layout checked at the end
    // comes from Record.
    EXPECT_EQ(pyramid->pyramid->layout(), VK_IMAGE_LAYOUT_UNDEFINED);
    MakeSubmit()([&](VkCommandBuffer cmd) {
        shadow->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        pass.Record(cmd, *pyramid, false);
    });
    EXPECT_EQ(pyramid->pyramid->layout(), VK_IMAGE_LAYOUT_GENERAL);
}

} // namespace
} // namespace vynengine
