// The jitter sequence, the resolve push block, and the resolve shader on
// uniform images: a static view averages its frames exactly, a moving one
// clips a stale history to what the current frame shows.
#include "EngineTestContext.h"
#include "TaaPass.h"

#include "Buffer.h"
#include "Context.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "Texture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <gtest/gtest.h>

#include <cstring>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::SharedContext;

// The sequence index is n % period + 1. x is its radical inverse in base 2 and y in base 3, each
// shifted by -0.5 to centre it on the pixel. For n = 4 the index is 5: binary 101 mirrors to
// 0.625, and ternary 12 mirrors to 2/3 + 1/9 = 7/9.
TEST(HaltonJitter, FollowsTheRadicalInversesOfTheWrappedIndex)
{
    struct Case {
        uint32_t n, period;
        float x, y;
    };
    const Case cases[] = {
        {0, 64, 0.0f, 1.0f / 3 - 0.5f},        // index 1
        {1, 64, -0.25f, 2.0f / 3 - 0.5f},      // index 2
        {2, 64, 0.25f, 1.0f / 9 - 0.5f},       // index 3
        {4, 64, 0.625f - 0.5f, 7.0f / 9 - 0.5f}, // index 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const auto [x, y] = HaltonJitter(c.n, c.period);
        EXPECT_NEAR(x, c.x, 1e-6f);
        EXPECT_NEAR(y, c.y, 1e-6f);
    }
    // 127 % 64 is 63, so both calls use index 64. The comparison is exact because wrapped indices
    // must run through identical arithmetic.
    EXPECT_EQ(HaltonJitter(63, 64), HaltonJitter(127, 64));
    EXPECT_EQ(HaltonJitter(8, 8), HaltonJitter(0, 8));
    // Starting at index 1 keeps both inverses above 0, so the lower bound is strict; index 0 would
    // give exactly -0.5. Two hundred steps cross the wrap at 64 three times.
    for (uint32_t n = 0; n < 200; ++n) {
        const auto [x, y] = HaltonJitter(n, 64);
        ASSERT_GT(x, -0.5f);
        ASSERT_LT(x, 0.5f);
        ASSERT_GT(y, -0.5f);
        ASSERT_LT(y, 0.5f);
    }
}

glm::mat4 Projection()
{
    // The near and far arguments are passed swapped on purpose: depth is 1 at distance 0.1 and
    // falls to 0 at distance 1000, which is reversed depth.
    return glm::perspectiveRH_ZO(glm::radians(50.0f), 1.5f, 1000.0f, 0.1f);
}

TEST(TaaPush, ReprojectsToThePreviousCameraEvenFarFromTheOrigin)
{
    // At 1e6 neighbouring floats are 0.0625 apart, so multiplying float view matrices with their
    // full translations would leave errors far above the tolerances here. MakePush has to cancel
    // the camera positions before precision is lost.
    const glm::vec3 far(1.0e6f, 2.0e5f, -3.0e5f);
    TaaPass::Inputs inputs;
    inputs.view = glm::lookAt(far, far + glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    inputs.projection = Projection();
    inputs.previousView = inputs.view;
    inputs.previousProjection = inputs.projection;
    inputs.width = 1920;
    inputs.height = 1080;
    TaaPass::Push push = TaaPass::MakePush(inputs);
    // The matrix is a flat array of 16 floats, so the diagonal sits at indices 0, 5, 10 and 15.
    // Equal cameras must reproject each point onto itself, which is the identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(push.reprojection[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
    EXPECT_FLOAT_EQ(push.texelSize[0], 1.0f / 1920);
    EXPECT_FLOAT_EQ(push.texelSize[1], 1.0f / 1080);

    // The previous camera stood one unit to the left: a point seen now lands
    // where the previous camera saw it.
    inputs.previousView = glm::lookAt(far - glm::vec3(1, 0, 0), far - glm::vec3(1, 0, 1), glm::vec3(0, 1, 0));
    push = TaaPass::MakePush(inputs);
    glm::mat4 reprojection;
    // The push block holds the matrix as 64 raw bytes in glm's column order, so it can be copied
    // back without transposing.
    std::memcpy(&reprojection[0][0], push.reprojection, 64);
    const glm::dvec3 point = glm::dvec3(far) + glm::dvec3(0.5, 0.25, -5.0);
    auto clipOf = [&](const glm::mat4& view) {
        // Relative to the camera, as a renderer far from the origin must.
        const glm::dvec3 eye(glm::inverse(glm::dmat4(view))[3]);
        // Translating by the eye cancels the translation in the view matrix and leaves its
        // rotation. The eye is subtracted from the point instead, in doubles, so the large
        // coordinates drop out before projection.
        const glm::dmat4 centred = glm::dmat4(view) * glm::translate(glm::dmat4(1.0), eye);
        return glm::dmat4(inputs.projection) * centred * glm::dvec4(point - eye, 1.0);
    };
    const glm::dvec4 now = clipOf(inputs.view), before = clipOf(inputs.previousView);
    // The matrix takes normalised device coordinates with w = 1, as a shader has them from pixel
    // position and depth, so its result needs a second divide by w. The point is 0.5 to the right
    // of the current camera and 1.5 to the right of the previous one at depth 5, which moves x
    // from about 0.14 to 0.43.
    const glm::dvec4 moved = glm::dmat4(reprojection) * (now / now.w);
    EXPECT_NEAR(moved.x / moved.w, before.x / before.w, 1e-4);
    EXPECT_NEAR(moved.y / moved.w, before.y / before.w, 1e-4);
}

TEST(TaaPush, WeightsFollowTheAccumulation)
{
    TaaPass::Inputs inputs;
    inputs.backgroundDepth = 0.25f;
    EXPECT_EQ(TaaPass::MakePush(inputs).historyValid, 0.0f) << "a first frame has no history";
    EXPECT_EQ(TaaPass::MakePush(inputs).blendWeight, 0.0f) << "an unmatched key";
    EXPECT_EQ(TaaPass::MakePush(inputs).backgroundDepth, 0.25f);
    inputs.historyValid = true;
    inputs.keyMatched = true;
    // Four samples are already in the history, so the new frame is the fifth and gets weight 1 /
    // (4 + 1) = 0.2. An unmatched key pushes 0 in place of this weight.
    inputs.samples = 4;
    const TaaPass::Push push = TaaPass::MakePush(inputs);
    EXPECT_EQ(push.historyValid, 1.0f);
    EXPECT_FLOAT_EQ(push.blendWeight, 0.2f);
    EXPECT_EQ(push.zero[0], 0.0f);
    EXPECT_EQ(push.zero[2], 0.0f);
}

constexpr uint32_t kTaaSize = 16;

// Two history images in ping-pong, a uniform current frame and a static
// depth of 0.5, resolved as frame recording does.
class TaaResolve : public ::testing::Test {
protected:
    TaaResolve() : pass(SharedContext(), TAVIK_ENGINE_SHADER_SOURCE_DIR, VK_FORMAT_R16G16B16A16_SFLOAT)
    {
        auto& context = *SharedContext();
        // Transfer destination is needed for the clears and transfer source for reading results
        // back; the callers add whatever attachment usage an image needs.
        auto image = [&](VkFormat format, VkImageUsageFlags usage, const char* name) {
            return context.createTexture(VK_IMAGE_TYPE_2D, format, 0,
                                         usage | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                         VkExtent3D{kTaaSize, kTaaSize, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                         VK_SAMPLE_COUNT_1_BIT, name);
        };
        scene = image(VK_FORMAT_R16G16B16A16_SFLOAT, 0, "scene colour");
        velocity = image(VK_FORMAT_R32G32_SFLOAT, 0, "velocity");
        depth = image(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, "depth");
        // Both images need attachment usage because they take turns as the render target.
        for (auto& h : history)
            h = image(VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, "history");
        nearest = context.createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                        0.0f, "nearest");
        MakeSubmit()([&](VkCommandBuffer cmd) {
            // Zero velocity everywhere means no object moves by itself, so the camera matrices
            // alone decide where the history is sampled.
            Clear(cmd, *velocity, 0.0f);
            depth->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            const VkClearDepthStencilValue half{0.5f, 0};
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
            context.vk().vkCmdClearDepthStencilImage(cmd, depth->image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &half,
                                                     1, &range);
            // The layout has to match the one written into the descriptor sets below. Nothing
            // changes the depth image afterwards, so this one transition lasts for the whole test.
            depth->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
            // Clearing gives both history images defined contents and a readable layout, since the
            // first Resolve already binds one of them.
            for (auto& h : history)
                Clear(cmd, *h, 0.0f);
        });
        // There is one descriptor set per write index. Set w samples history[1 - w], so the image
        // being rendered to is never the one being sampled, and no descriptor has to be rewritten
        // between frames.
        for (uint32_t w = 0; w < 2; ++w) {
            sets[w] = pass.pipeline->allocateDescriptorSet(0);
            const VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            pass.pipeline->writeImage(sets[w], "sceneColor", *scene, nearest->vkSampler(), read);
            pass.pipeline->writeImage(sets[w], "velocity", *velocity, nearest->vkSampler(), read);
            pass.pipeline->writeImage(sets[w], "depth", *depth, nearest->vkSampler(),
                                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
            pass.pipeline->writeImage(sets[w], "history", *history[1 - w], pass.sampler->vkSampler(), read);
        }
    }
    // The sets go back to the pipeline that allocated them. A destructor body runs before the
    // members are destroyed, so pass is still alive here.
    ~TaaResolve() override
    {
        for (VkDescriptorSet set : sets)
            pass.pipeline->freeDescriptorSet(set);
    }

    // Leaves the texture in the shader read layout that the descriptor sets name. Alpha is 1
    // whatever the value, and the old contents are lost.
    static void Clear(VkCommandBuffer cmd, vyncore::Texture& texture, float value)
    {
        texture.transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearColorValue colour{{value, value, value, 1.0f}};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        SharedContext()->vk().vkCmdClearColorImage(cmd, texture.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour,
                                                   1, &range);
        texture.transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }

    // One frame whose lit colour is `value` everywhere; returns the resolved
    // value at the centre.
    float Resolve(float value, const TaaPass::Inputs& inputs)
    {
        const TaaPass::Push push = TaaPass::MakePush(inputs);
        vyncore::Texture& target = *history[writeIndex];
        MakeSubmit()([&](VkCommandBuffer cmd) {
            Clear(cmd, *scene, value);
            history[1 - writeIndex]->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            target.transitionLayout(cmd, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            const VkImageView view = target.defaultView();
            // The old contents of the target need not be loaded, because the draw is meant to
            // cover all of it.
            vyncore::beginRendering(SharedContext()->vk(), cmd, {kTaaSize, kTaaSize}, &view, 1, VK_NULL_HANDLE, nullptr, 0,
                                    VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_NULL_HANDLE,
                                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
            pass.pipeline->bind(cmd);
            pass.pipeline->bindDescriptorSets(cmd, &sets[writeIndex], 1, 0);
            pass.pipeline->pushConstants(cmd, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(push), &push);
            // No vertex buffer is bound, so the vertex shader has to make the four corners from
            // the vertex index alone.
            SharedContext()->vk().vkCmdDraw(cmd, 4, 1, 0, 0);
            SharedContext()->vk().vkCmdEndRendering(cmd);
            target.transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        });
        const auto bytes = testing::ReadTexture(target, 0);
        // Flips the roles so that the next call samples the image just written. The order of calls
        // therefore matters: each Resolve builds on the one before it.
        writeIndex ^= 1;
        uint16_t half;
        // A texel is four half floats, 8 bytes, and red comes first. The centre texel (8, 8)
        // starts at (8 * 16 + 8) * 8 = 1088.
        std::memcpy(&half, bytes.data() + ((kTaaSize / 2) * kTaaSize + kTaaSize / 2) * 8, 2);
        return glm::unpackHalf1x16(half);
    }

    // Both cameras are equal, so the history is sampled at the same place it was written. The
    // history flags keep their defaults, which stand for a first frame; tests set them as they
    // need.
    TaaPass::Inputs StaticInputs()
    {
        TaaPass::Inputs inputs;
        inputs.view = glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0), glm::vec3(0, 1, 0));
        inputs.previousView = inputs.view;
        inputs.projection = inputs.previousProjection = Projection();
        inputs.width = inputs.height = kTaaSize;
        return inputs;
    }

    TaaPass pass;
    std::shared_ptr<vyncore::Texture> scene, velocity, depth, history[2];
    std::shared_ptr<vyncore::Sampler> nearest;
    VkDescriptorSet sets[2]{};
    uint32_t writeIndex = 0;
};

TEST_F(TaaResolve, StaticFramesAverageExactly)
{
    const float frames[] = {0.2f, 0.6f, 0.4f, 1.0f, 0.0f, 0.8f, 0.3f, 0.5f};
    TaaPass::Inputs inputs = StaticInputs();
    float sum = 0.0f;
    // Frame n has n samples behind it and is blended with weight 1 / (n + 1), which makes a
    // running mean: after 0.2, 0.6 and 0.4 the mean is 0.4, and 1.0 at weight 1/4 gives 0.55. Each
    // frame is one flat colour, so clipping would pull the history onto it and destroy the mean; a
    // matched key must therefore leave the history unclipped.
    for (uint32_t n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        inputs.historyValid = n > 0;
        inputs.keyMatched = n > 0;
        inputs.samples = n;
        sum += frames[n];
        // The tolerance leaves room for rounding, because each mean is stored as half floats
        // before the next frame reads it.
        EXPECT_NEAR(Resolve(frames[n], inputs), sum / float(n + 1), 4e-3f);
    }
}

TEST_F(TaaResolve, AMovedViewClipsTheStaleHistory)
{
    TaaPass::Inputs inputs = StaticInputs();
    EXPECT_NEAR(Resolve(1.0f, inputs), 1.0f, 1e-3f) << "the first frame shows the current colour";
    // The key changed (something moved): the bright history lies outside
    // the current neighbourhood and must not ghost into the dark frame.
    inputs.historyValid = true;
    // The cameras stay equal, so reprojection still finds the bright texel. Clipping alone has to
    // remove it: the dark frame's neighbourhood is the single colour 0, which turns the history
    // from 1 into 0.
    inputs.keyMatched = false;
    EXPECT_NEAR(Resolve(0.0f, inputs), 0.0f, 1e-3f);
}

} // namespace
} // namespace vynengine
