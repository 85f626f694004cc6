// Ray-traced shadows on the software device: a synthetic G-buffer of a
// ground plane under an occluder that covers its right half, traced for a
// light above (right half blocked) and one below (nothing blocks it), plus
// the pass's own rules for bottom levels, instances and hit groups.
#include "EngineTestContext.h"
#include "ShaderSources.h"
#include "ShadowRTXPass.h"
#include "ViewData.h"

#include "AccelerationStructure.h"
#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "PixelMismatches.h"
#include "Sampler.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::SharedContext;

// Width and height of the G-buffer and of each trace. Being even, it puts the line x = 0 between
// columns 7 and 8, so no ray runs along the occluder's edge.
constexpr uint32_t kSize = 16;
constexpr VkBufferUsageFlags kGeometryUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                              VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;

// A batch holding one quad at height z over x in [0, 2], y in [-2, 2].
BindlessBatch OccluderBatch(float z)
{
    auto context = SharedContext();
    // Columns 8 to 15 see x from 0.125 to 1.875 and the rows see y from -1.875 to 1.875, so the
    // rays of the right half meet the quad well inside its border.
    const float positions[12] = {0, -2, z, 2, -2, z, 2, 2, z, 0, 2, z};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    BindlessBatch batch;
    batch.vertexBuffer = context->createHostBuffer(sizeof(positions), kGeometryUsage, "occluder vertices");
    batch.vertexBuffer->write(positions, sizeof(positions));
    batch.indexBuffer = context->createHostBuffer(sizeof(indices), kGeometryUsage, "occluder indices");
    batch.indexBuffer->write(indices, sizeof(indices));
    batch.ranges = {SurfaceSubset{0, 6, 0, 4}};
    return batch;
}

struct GBuffer {
    std::shared_ptr<vyncore::Texture> depth, normals, shadows;
    std::shared_ptr<vyncore::Buffer> frame;
    std::shared_ptr<vyncore::Sampler> sampler;
};

// Every pixel sees the plane z = 0 at world (2 clip x, 2 clip y), normal +Z;
// pixel (0, 0) is background.
GBuffer MakeGBuffer(uint32_t lightCount, const float (*axes)[3])
{
    auto context = SharedContext();
    GBuffer g;
    g.depth = context->createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_D32_SFLOAT, 0,
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                     {kSize, kSize, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                     VK_SAMPLE_COUNT_1_BIT, "gBufferDepth");
    g.normals = context->createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R32G32B32A32_SFLOAT, 0,
                                       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                       {kSize, kSize, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                       VK_SAMPLE_COUNT_1_BIT, "gBufferNormals");
    // One layer per light, and at least one because Vulkan allows no image with zero layers.
    // ReadLayer counts on the two bytes per texel.
    g.shadows = context->createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R16_UINT, 0,
                                       VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                       {kSize, kSize, 1}, 1, std::max(lightCount, 1u),
                                       VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT,
                                       "rayTracedShadows");
    g.sampler = context->createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                       VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                       0.0f, "test nearest");
    // The matrix below has no factor for depth, so 0.5 does not move the surface point; it just
    // has to differ from the clear depth that marks background.
    std::vector<float> depth(kSize * kSize, 0.5f);
    depth[0] = 0.0f; // the engine clear depth
    std::vector<float> normals;
    for (uint32_t i = 0; i < kSize * kSize; ++i)
        normals.insert(normals.end(), {0.0f, 0.0f, 1.0f, 0.5f});
    auto depthStaging = context->createStagingBuffer(depth.size() * 4, 0, "depth staging");
    depthStaging->write(depth.data(), depth.size() * 4);
    depthStaging->flush(0);
    auto normalStaging = context->createStagingBuffer(normals.size() * 4, 0, "normal staging");
    MakeSubmit()([&](VkCommandBuffer cmd) {
        g.depth->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
        region.imageExtent = {kSize, kSize, 1};
        context->vk().vkCmdCopyBufferToImage(cmd, depthStaging->buffer(), g.depth->image(),
                                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        g.depth->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        g.normals->upload(cmd, *normalStaging, normals.data(), 0);
        // Nothing fills this staging buffer before upload receives the pixels, so the flush has to
        // follow that call and still precede the submission.
        normalStaging->flush(0);
        g.normals->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        g.shadows->transitionLayout(cmd, VK_IMAGE_LAYOUT_GENERAL);
    });

    FrameUniforms frame{};
    // Column-major: 0 and 5 scale x and y, and 12 to 14 hold the translation. Pixel column 12 has
    // clip x = 0.5625 and so world x = 1.125.
    frame.inverseViewProjection[0] = 2.0f;
    frame.inverseViewProjection[5] = 2.0f;
    frame.inverseViewProjection[15] = 1.0f;
    // Camera-relative: the unprojected point is offset from the camera at
    // z = 5, so it lands on z = 0.
    frame.inverseViewProjection[14] = -5.0f;
    frame.cameraPosition[2] = 5.0f;
    frame.lightCount = float(lightCount);
    // Light i writes to layer i. The axis points from the surface towards the light: (0, 0, 1)
    // sends the rays up to the occluder at z = 1, (0, 0, -1) sends them away from it.
    for (uint32_t i = 0; i < lightCount; ++i) {
        frame.lights[i].kind = 0.0f;
        std::memcpy(frame.lights[i].axis, axes[i], sizeof(axes[i]));
        frame.lights[i].shadowLayer = float(i);
        frame.lights[i].shadowParams[3] = 3.0f;
    }
    g.frame = context->createHostBuffer(sizeof(frame), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "engine frame");
    g.frame->write(&frame, sizeof(frame));
    g.frame->flush(0);
    return g;
}

std::vector<uint16_t> ReadLayer(vyncore::Texture& texture, uint32_t layer)
{
    // Returns one layer row by row, so pixel (x, y) is at y * kSize + x; 1 means lit and 0
    // blocked. The copy must have finished before the memory is read below, so this relies on the
    // submit helper waiting for it.
    auto context = SharedContext();
    auto readback = context->createReadbackBuffer(kSize * kSize * 2, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "shadows");
    MakeSubmit()([&](VkCommandBuffer cmd) {
        texture.transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1};
        region.imageExtent = {kSize, kSize, 1};
        context->vk().vkCmdCopyImageToBuffer(cmd, texture.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                             readback->buffer(), 1, &region);
        // Back to the layout a trace writes in, since the tests trace into the same texture again
        // after reading it.
        texture.transitionLayout(cmd, VK_IMAGE_LAYOUT_GENERAL);
    });
    std::vector<uint16_t> values(kSize * kSize);
    readback->invalidate(0, VK_WHOLE_SIZE);
    std::memcpy(values.data(), readback->map(), values.size() * 2);
    return values;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The occluder at z = 1 alone in its scene, the G-buffer of two lights
// (above and below, so the shadows are an array image as the engine makes
// them) and an identity instance of the occluder.
struct OccluderScene {
    explicit OccluderScene(const std::shared_ptr<vyncore::Context>& context)
        : pass(context, kShaders), batch(OccluderBatch(1.0f)), g(MakeGBuffer(2, kAboveAndBelow))
    {
        // The masked fields keep their defaults, which makes this an opaque bottom level. It needs
        // no images or samplers, hence the nulls and zero counts below.
        BottomLevelInput input;
        input.batch = &batch;
        input.ranges = batch.ranges.data();
        input.rangeCount = 1;
        scene = pass.BuildBottomLevels(&input, 1, nullptr, 0, nullptr, 0, nullptr);
        set = pass.WriteFrameDescriptors(*g.depth, *g.normals, *g.shadows, *g.frame, g.sampler->vkSampler());
        std::memcpy(instance.model, kIdentity, sizeof(kIdentity));
    }

    // The order sets the layer: entry 0 goes to layer 0, entry 1 to layer 1. Being static, this
    // array is not part of the structured bindings in the tests, which must name each non-static
    // member in declaration order; adding, removing or moving one means changing those bindings.
    static constexpr float kAboveAndBelow[2][3] = {{0, 0, 1}, {0, 0, -1}};
    ShadowRTXPass pass;
    BindlessBatch batch;
    GBuffer g;
    std::shared_ptr<ShadowRTXPass::AccelerationScene> scene;
    VkDescriptorSet set = VK_NULL_HANDLE;
    ShadowRTXPass::TopLevelResources slot;
    ShadowInstance instance{};
};

TEST(ShadowRTXPass, TracesEveryLightIntoItsLayer)
{
    auto context = SharedContext();
    ASSERT_TRUE(context->rayTracingEnabled());
    OccluderScene o(context);
    auto& [pass, batch, g, scene, set, slot, instance] = o;
    ASSERT_EQ(scene->bottomLevels.size(), 1u);
    EXPECT_EQ(scene->maskedSets[0], VkDescriptorSet(VK_NULL_HANDLE)) << "no masked sets without masked draws";
    MakeSubmit()([&](VkCommandBuffer cmd) {
        // The order matters: the top level refers to the built bottom level, and the trace reads
        // the top level. The test records no barriers itself, so it depends on the pass to order
        // these steps on the device.
        pass.RecordBottomLevelBuilds(cmd, *scene, false);
        pass.BuildTopLevel(cmd, slot, scene, &instance, 1);
        pass.Trace(cmd, set, slot, kSize, kSize);
    });
    EXPECT_TRUE(scene->bottomLevels[0].structure->built());
    EXPECT_EQ(slot.scene, scene);

    const std::vector<uint16_t> above = ReadLayer(*g.shadows, 0);
    const std::vector<uint16_t> below = ReadLayer(*g.shadows, 1);
    vyncore::test::PixelMismatches lightAbove, lightBelow;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const size_t i = size_t(y) * kSize + x;
            // Background must come out lit. Pixel (0, 0) lies in the left half, which is lit here
            // in any case, so the rule gets its real check below, where the moved occluder covers
            // that pixel.
            const bool background = i == 0;
            const bool underOccluder = !background && x >= kSize / 2;
            lightAbove.check(above[i] == (underOccluder ? 0 : 1), x, y,
                             [&](std::ostream& out) { out << "shadow value " << above[i]; });
            lightBelow.check(below[i] == 1, x, y, [&](std::ostream& out) { out << "shadow value " << below[i]; });
        }
    EXPECT_TRUE(lightAbove.none()) << "light above";
    EXPECT_TRUE(lightBelow.none()) << "light below";

    // The same occluder moved by its instance transform (x - 2) shades the
    // left half instead.
    ShadowInstance moved = instance;
    // Shifts the quad from x in [0, 2] to [-2, 0], over columns 0 to 7, which see x from -1.875 to
    // -0.125.
    moved.model[12] = -2.0f;
    MakeSubmit()([&](VkCommandBuffer cmd) {
        pass.RecordBottomLevelBuilds(cmd, *scene, false);
        pass.BuildTopLevel(cmd, slot, scene, &moved, 1);
        pass.Trace(cmd, set, slot, kSize, kSize);
    });
    const std::vector<uint16_t> movedAbove = ReadLayer(*g.shadows, 0);
    vyncore::test::PixelMismatches movedShadows;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint16_t seen = movedAbove[size_t(y) * kSize + x];
            movedShadows.check(seen == (x < kSize / 2 && (x | y) != 0 ? 0 : 1), x, y,
                              [&](std::ostream& out) { out << "shadow value " << seen; });
        }
    EXPECT_TRUE(movedShadows.none()) << "moved occluder";

    // Zero instances: every ray misses.
    MakeSubmit()([&](VkCommandBuffer cmd) {
        // A null instance pointer is accepted with a count of zero. The previous trace left zeros
        // in the left half of layer 0, so reading ones throughout shows that this trace rewrote
        // them.
        pass.BuildTopLevel(cmd, slot, scene, nullptr, 0);
        pass.Trace(cmd, set, slot, kSize, kSize);
    });
    for (uint16_t value : ReadLayer(*g.shadows, 0))
        EXPECT_EQ(value, 1);
    EXPECT_GE(slot.instances->size(), 128u);
}

// Rays cut to the part the planes keep, under the occluder at z = 1 over
// x >= 0 (pixels x >= 8) with the light straight above: a ray stopped
// below it, or wholly outside, is lit; one that starts outside and enters
// before the occluder is still blocked.
TEST(ShadowRTXPass, ClipPlanesCutTheRaysToTheKeptPart)
{
    auto context = SharedContext();
    ASSERT_TRUE(context->rayTracingEnabled());
    OccluderScene o(context);
    auto& [pass, batch, g, scene, set, slot, instance] = o;
    // Built once: the cases below change the planes alone, which are an argument of the trace and
    // not part of the structures.
    MakeSubmit()([&](VkCommandBuffer cmd) {
        pass.RecordBottomLevelBuilds(cmd, *scene, false);
        pass.BuildTopLevel(cmd, slot, scene, &instance, 1);
    });

    // A plane (a, b, c, d) keeps the points with a x + b y + c z + d >= 0, so (0, 0, -1, 0.5)
    // keeps z <= 0.5. Rays start at z = 0 and go up, so a pixel under the occluder is blocked if z
    // = 1 lies in the kept span. For x >= 1, column 11 sees 0.875 and is lit, while column 12 sees
    // 1.125 and is blocked.
    struct Case {
        const char* name;
        std::vector<glm::vec4> planes;
        uint32_t firstBlockedColumn; // kSize: none blocked
    };
    // Pixel column x sees world x = 2 ((x + 0.5) / 8 - 1).
    const Case cases[] = {
        {"none", {}, kSize / 2},
        {"kept below z = 0.5", {{0, 0, -1, 0.5f}}, kSize},
        {"kept above z = 0.5", {{0, 0, 1, -0.5f}}, kSize / 2},
        {"kept above z = 1.5", {{0, 0, 1, -1.5f}}, kSize},
        {"parallel, kept x >= 1", {{1, 0, 0, -1}}, 12},
        {"above z = 0.7 and below z = 0.5", {{0, 0, 1, -0.7f}, {0, 0, -1, 0.5f}}, kSize},
        {"above z = 0.2 and below z = 1.2", {{0, 0, 1, -0.2f}, {0, 0, -1, 1.2f}}, kSize / 2},
    };
    // Planes combine as an intersection. Above 0.7 and below 0.5 leaves nothing of the ray, so it
    // is lit; above 0.2 and below 1.2 leaves a span that contains z = 1, so it is blocked. The
    // plane x = 1 is parallel to the rays and therefore keeps or drops each one whole.
    for (const Case& c : cases) {
        // Unused entries stay zero, and a zero plane cuts nothing, as the first case shows. The
        // copy does not check its length, so a case must not list more planes than ClipPlanes
        // holds.
        ShadowRTXPass::ClipPlanes planes{};
        std::copy(c.planes.begin(), c.planes.end(), planes.begin());
        MakeSubmit()([&](VkCommandBuffer cmd) { pass.Trace(cmd, set, slot, kSize, kSize, planes); });
        const std::vector<uint16_t> shadows = ReadLayer(*g.shadows, 0);
        vyncore::test::PixelMismatches mismatches;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                const bool blocked = (x | y) != 0 && x >= c.firstBlockedColumn;
                const uint16_t seen = shadows[size_t(y) * kSize + x];
                mismatches.check(seen == (blocked ? 0 : 1), x, y,
                                 [&](std::ostream& out) { out << "shadow value " << seen; });
            }
        EXPECT_TRUE(mismatches.none()) << c.name;
    }
}

// One input is corrected step by step, so each call runs into the next rule, until its opaque form
// is accepted.
TEST(ShadowRTXPass, RefusesUnusableInputs)
{
    auto context = SharedContext();
    ShadowRTXPass pass(context, kShaders);
    const BindlessBatch batch = OccluderBatch(1.0f);
    BottomLevelInput masked;
    masked.batch = &batch;
    masked.ranges = batch.ranges.data();
    masked.rangeCount = 1;
    masked.maskedMaterial = 7;
    // Two draws for one range. This call lacks images and samplers as well, so the expected
    // message also fixes that the draw count is checked first.
    masked.maskedDraws.resize(2);
    // The inner catch checks the message, then rethrows so that EXPECT_THROW can check the type.
    EXPECT_THROW(
        {
            try {
                pass.BuildBottomLevels(&masked, 1, nullptr, 0, nullptr, 0, nullptr);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Masked bottom levels need one entry per geometry");
                throw;
            }
        },
        std::invalid_argument);
    // Now the draw count fits the single range and an image is given, but a table of 31 samplers
    // is still refused.
    masked.maskedDraws.resize(1);
    const VkDescriptorImageInfo image{};
    std::vector<VkDescriptorImageInfo> samplers(31);
    EXPECT_THROW(
        {
            try {
                pass.BuildBottomLevels(&masked, 1, &image, 1, samplers.data(), samplers.size(), nullptr);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Masked bottom levels need images and the sampler table");
                throw;
            }
        },
        std::invalid_argument);

    BottomLevelInput opaque = masked;
    // Material 0 makes the input opaque, so the call goes through without images or samplers.
    opaque.maskedMaterial = 0;
    opaque.maskedDraws.clear();
    auto scene = pass.BuildBottomLevels(&opaque, 1, nullptr, 0, nullptr, 0, nullptr);
    ShadowRTXPass::TopLevelResources slot;
    ShadowInstance outside{};
    // The scene has one bottom level, so 1 is the first index out of range.
    outside.bottomLevelIndex = 1;
    MakeSubmit()([&](VkCommandBuffer cmd) {
        EXPECT_THROW(pass.BuildTopLevel(cmd, slot, scene, &outside, 1), std::out_of_range);
    });
    // The same (empty) set of any-hit entries keeps the base pipeline.
    EXPECT_FALSE(pass.BuildHitGroups({}));
}

} // namespace
} // namespace vynengine
