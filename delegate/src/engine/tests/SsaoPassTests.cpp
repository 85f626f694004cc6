// The ambient-occlusion shader on a hand-made G-buffer: a floor meeting a
// wall in a crease, seen from above at an angle. Occlusion must gather in
// the crease and stay away from the open floor. The targets are half the
// G-buffer's size, texel t computed at pixel 2t.
#include "EngineTestContext.h"
#include "SsaoPass.h"
#include "ViewData.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "PixelMismatches.h"
#include "Sampler.h"
#include "Texture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::SharedContext;

// Has to be even: the targets hold kHalf texels a side and a texel stands for pixel 2t, so the
// last texel, 31, maps to pixel 62, still inside the G-buffer.
constexpr uint32_t kSize = 64;
constexpr uint32_t kHalf = kSize / 2;

// The G-buffer of floor y = 0 (for x >= 0) and a wall x = 0 (for y in [0, 1]),
// traced per pixel through the same unprojection the shader uses.
struct CreaseScene {
    // The view keeps its translation here, and rays are traced in world space. The fixture removes
    // the translation when it fills the uniforms and passes the eye separately, so both must
    // describe the same camera or the uploaded depth would disagree with the matrices beside it.
    glm::mat4 view, projection;
    std::vector<float> depth;        // reversed, 0 where nothing is hit
    std::vector<uint16_t> normals;   // RGBA16F
    std::vector<glm::vec3> position; // world hit points
    std::vector<bool> hit;

    CreaseScene()
    {
        view = glm::lookAt(glm::vec3(2.5f, 2.0f, 2.5f), glm::vec3(0.3f, 0.2f, 0.0f), glm::vec3(0, 1, 0));
        // Near and far swapped: reversed depth, near at 1.
        projection = glm::perspectiveRH_ZO(glm::radians(60.0f), 1.0f, 100.0f, 0.05f);
        const glm::mat4 inverse = glm::inverse(projection * view);
        const glm::vec3 eye = glm::vec3(glm::inverse(view)[3]);
        // These fills are the background values. A pixel whose ray misses both planes is skipped
        // further down and keeps them: depth 0, zero normal, hit false.
        depth.assign(kSize * kSize, 0.0f);
        normals.assign(kSize * kSize * 4, 0);
        position.assign(kSize * kSize, glm::vec3(0.0f));
        hit.assign(kSize * kSize, false);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                const glm::vec2 uv((x + 0.5f) / kSize, (y + 0.5f) / kSize);
                // The row is flipped because pixel row 0 is the top of the image and clip-space y
                // = 1 is the top in this projection. The depth of 0.5 is arbitrary: the
                // unprojected point, about 0.1 in front of the eye, serves merely to give the
                // ray's direction.
                glm::vec4 far = inverse * glm::vec4(uv.x * 2 - 1, 1 - uv.y * 2, 0.5f, 1.0f);
                const glm::vec3 direction = glm::normalize(glm::vec3(far) / far.w - eye);
                std::optional<float> best;
                glm::vec3 normal(0.0f);
                // Keeps the nearest valid crossing in front of the eye. Both planes are offered
                // for a pixel, so the order of the two calls does not matter, and a crossing
                // outside the plane's extent leaves the other one standing.
                auto consider = [&](float t, glm::vec3 n, bool valid) {
                    if (t > 0 && valid && (!best || t < *best)) {
                        best = t;
                        normal = n;
                    }
                };
                // A ray parallel to the plane has no crossing, and the test keeps the division
                // below from being by zero. Otherwise t solves eye.y + t * direction.y = 0: with
                // the eye at height 2 and direction.y = -0.5, t is 4.
                if (direction.y != 0) {
                    const float t = -eye.y / direction.y;
                    consider(t, {0, 1, 0}, (eye + direction * t).x >= 0);
                }
                if (direction.x != 0) {
                    const float t = -eye.x / direction.x;
                    consider(t, {1, 0, 0}, (eye + direction * t).y >= 0 && (eye + direction * t).y <= 1.0f);
                }
                if (!best)
                    continue;
                const size_t i = y * kSize + x;
                position[i] = eye + direction * *best;
                // The hit is projected back with the same matrices to get its stored depth, since
                // t is a distance along the ray and not a depth value.
                const glm::vec4 clip = projection * view * glm::vec4(position[i], 1.0f);
                depth[i] = clip.z / clip.w;
                hit[i] = true;
                // World-space components are stored as they are, signed, with no remapping to
                // 0..1; the half-float format can hold negative values.
                for (int c = 0; c < 3; ++c)
                    normals[i * 4 + c] = glm::packHalf1x16(normal[c]);
                normals[i * 4 + 3] = glm::packHalf1x16(0.5f);
            }
    }
};

std::shared_ptr<vyncore::Texture> Image(VkFormat format, VkImageUsageFlags usage, const char* name,
                                        uint32_t size = kSize)
{
    // Transfer-source usage is added to whatever the caller asks for, so that texels can be copied
    // out of the image afterwards.
    return SharedContext()->createTexture(VK_IMAGE_TYPE_2D, format, 0, usage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                          VkExtent3D{size, size, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                          false, VK_SAMPLE_COUNT_1_BIT, name);
}

// The G-buffer pixel a target texel was computed at.
size_t SourcePixel(size_t texel)
{
    // Row and column are doubled separately, then put back into a row-major index of the full-size
    // image. Texel 33 is row 1, column 1 of the target, so it gives 1 * 2 * 64 + 1 * 2 = 130,
    // which is pixel (2, 2).
    return (texel / kHalf) * 2 * kSize + (texel % kHalf) * 2;
}

// Uploads the traced scene once per test and binds it to the pass; Occlusion then runs the shader
// and reads the result back. A test compares that result with the scene's own positions and hit
// flags.
class SsaoFixture : public ::testing::Test {
protected:
    SsaoFixture() : pass(SharedContext(), TAVIK_ENGINE_SHADER_SOURCE_DIR)
    {
        auto& context = *SharedContext();
        const VkImageUsageFlags sampled = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        depth = Image(VK_FORMAT_D32_SFLOAT, sampled | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, "depth");
        normals = Image(VK_FORMAT_R16G16B16A16_SFLOAT, sampled, "normals");
        direct = Image(VK_FORMAT_R16G16B16A16_SFLOAT, sampled, "direct");
        const VkImageUsageFlags target = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        // Storage images at half size. Their format takes 8 bytes a texel, and the readback in
        // Occlusion depends on that stride.
        horizon = Image(VK_FORMAT_R16G16B16A16_SFLOAT, target, "occlusion", kHalf);
        indirect = Image(VK_FORMAT_R16G16B16A16_SFLOAT, target, "indirect", kHalf);
        // Nearest filtering keeps a fetched depth or normal that of one pixel. Blending would
        // invent surfaces across the crease and at the edge of the background.
        sampler = context.createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                        0.0f, "nearest");
        frame = context.createHostBuffer(sizeof(FrameUniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "frame");

        // As frame recording writes them: the view-projection camera-relative
        // (rotation only), the camera position beside it.
        FrameUniforms data{};
        std::memcpy(data.view, &scene.view[0][0], 64);
        // Going through mat3 drops the translation column. Its inverse therefore yields points
        // relative to the camera, and the eye position has to be added to get world positions.
        const glm::mat4 viewProjection = scene.projection * glm::mat4(glm::mat3(scene.view));
        const glm::mat4 inverse = glm::inverse(viewProjection);
        std::memcpy(data.inverseViewProjection, &inverse[0][0], 64);
        std::memcpy(data.viewProjection, &viewProjection[0][0], 64);
        const glm::vec4 eye = glm::inverse(scene.view)[3];
        std::memcpy(data.cameraPosition, &eye[0], 16);
        data.clearDepth = 0.0f; // reversed far, nothing drawn
        data.metersPerUnit = 1.0f;
        frame->write(&data, sizeof(data));

        // Zero direct light, so the pass has a valid input for this binding without any radiance
        // in it.
        const std::vector<uint16_t> black(kSize * kSize * 4, 0);
        // The core knows no host texel size of depth formats: the depth copy
        // is recorded here.
        auto depthStaging = context.createStagingBuffer(kSize * kSize * 4, 0, "depth staging");
        depthStaging->write(scene.depth.data(), kSize * kSize * 4);
        depthStaging->flush(0);
        auto normalStaging = context.createStagingBuffer(kSize * kSize * 8, 0, "normal staging");
        auto directStaging = context.createStagingBuffer(kSize * kSize * 8, 0, "direct staging");
        MakeSubmit()([&](VkCommandBuffer cmd) {
            // The copy below is a raw Vulkan command that expects the image in the layout it
            // names, so the transition has to be recorded before it. The region leaves row length
            // and height at 0, which means tightly packed rows of kSize pixels.
            depth->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
            region.imageExtent = {kSize, kSize, 1};
            context.vk().vkCmdCopyBufferToImage(cmd, depthStaging->buffer(), depth->image(),
                                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            normals->upload(cmd, *normalStaging, scene.normals.data(), 0);
            direct->upload(cmd, *directStaging, black.data(), 0);
            // These final layouts have to equal the ones named in the descriptor writes below.
            depth->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
            normals->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            direct->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        });

        set = pass.pipeline->allocateDescriptorSet(0);
        const VkSampler nearest = sampler->vkSampler();
        pass.pipeline->writeImage(set, "gBufferDepth", *depth, nearest, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        pass.pipeline->writeImage(set, "gBufferNormals", *normals, nearest, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        pass.pipeline->writeImage(set, "directRadiance", *direct, nearest, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // Storage images take no sampler and are accessed in the general layout; Occlusion moves
        // both targets into it before the dispatch.
        pass.pipeline->writeImage(set, "outputHorizon", *horizon, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        pass.pipeline->writeImage(set, "outputIndirect", *indirect, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        pass.pipeline->writeBuffer(set, "frame", *frame);
    }
    // The destructor body runs before the members are destroyed, so the pipeline still exists when
    // the set is given back.
    ~SsaoFixture() override { pass.pipeline->freeDescriptorSet(set); }

    struct Texel {
        float occlusion;
        float viewDepth;
    };

    // The occlusion and depth channels after one dispatch, per target texel.
    std::vector<Texel> Occlusion(bool enableSsao)
    {
        FrameRequest request;
        request.projection = scene.projection;
        request.ssaoDistance = 0.5f;
        request.metersPerUnit = 1.0f;
        request.enableSSAO = enableSsao;
        // Both helpers take the G-buffer's size and not the half size of the targets. Passing
        // kHalf here would describe a quarter of the scene.
        const SsaoPass::Push push = SsaoPass::MakePush(request, kSize, kSize);
        const VkExtent2D groups = SsaoPass::GroupCount(kSize, kSize);
        MakeSubmit()([&](VkCommandBuffer cmd) {
            horizon->transitionLayout(cmd, VK_IMAGE_LAYOUT_GENERAL);
            indirect->transitionLayout(cmd, VK_IMAGE_LAYOUT_GENERAL);
            pass.pipeline->bind(cmd);
            pass.pipeline->bindDescriptorSets(cmd, &set, 1, 0);
            pass.pipeline->pushConstants(cmd, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(push), &push);
            SharedContext()->vk().vkCmdDispatch(cmd, groups.width, groups.height, 1);
        });
        // A texel is four half floats: red at byte 0, green at 2, blue at 4 and alpha at 6. Blue
        // is not read. Alpha is compared exactly, which is sound because 1 is representable as a
        // half float, and background texels are held to it too.
        const auto bytes = testing::ReadTexture(*horizon, 0);
        std::vector<Texel> values(kHalf * kHalf);
        vyncore::test::PixelMismatches alpha;
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t r, g, a;
            std::memcpy(&r, bytes.data() + i * 8, 2);
            std::memcpy(&g, bytes.data() + i * 8 + 2, 2);
            std::memcpy(&a, bytes.data() + i * 8 + 6, 2);
            alpha.check(glm::unpackHalf1x16(a) == 1.0f, int(i % kHalf), int(i / kHalf),
                        [&](std::ostream& out) { out << "alpha " << glm::unpackHalf1x16(a); });
            values[i] = {glm::unpackHalf1x16(r), glm::unpackHalf1x16(g)};
        }
        EXPECT_TRUE(alpha.none()) << "alpha stays 1";
        return values;
    }

    CreaseScene scene;
    SsaoPass pass;
    std::shared_ptr<vyncore::Texture> depth, normals, direct, horizon, indirect;
    std::shared_ptr<vyncore::Sampler> sampler;
    std::shared_ptr<vyncore::Buffer> frame;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

// Sorts the texels by the world position of their source pixel into background, open floor and
// crease, then compares the mean occlusion of the last two. Hits in neither region still have
// their depth checked but do not enter a mean.
TEST_F(SsaoFixture, DarkensTheCreaseAndNotTheOpenFloor)
{
    const std::vector<Texel> texels = Occlusion(true);
    double crease = 0, open = 0;
    int creaseCount = 0, openCount = 0, background = 0;
    vyncore::test::PixelMismatches backgroundTexels, depthTexels;
    for (size_t t = 0; t < texels.size(); ++t) {
        const size_t i = SourcePixel(t);
        const float occlusion = texels[t].occlusion;
        const int x = int(t % kHalf), y = int(t / kHalf);
        if (!scene.hit[i]) {
            backgroundTexels.check(occlusion == 0.0f && texels[t].viewDepth == 0.0f, x, y, [&](std::ostream& out) {
                out << "occlusion " << occlusion << ", view depth " << texels[t].viewDepth;
            });
            ++background;
            continue;
        }
        // The depth the composite weighs texels by: that of the source pixel.
        const float viewDepth = -(scene.view * glm::vec4(scene.position[i], 1.0f)).z;
        depthTexels.check(std::abs(texels[t].viewDepth - viewDepth) <= viewDepth * 2e-3f, x, y,
                          [&](std::ostream& out) { out << "view depth " << texels[t].viewDepth << ", " << viewDepth; });
        const glm::vec3 p = scene.position[i];
        // Hits lie on one of the two planes, so this minimum is close to 0 and the second
        // condition below does the selecting. A floor point with x = 0.05 gives 0.05 < 0.1 and
        // counts; one with x = 0.3 does not.
        const float toCrease = std::min(std::abs(p.x), std::abs(p.y));
        if (p.y == 0.0f && p.x > 1.2f) { // open floor, beyond the kernel's reach of the wall
            open += occlusion;
            ++openCount;
        } else if (toCrease < 0.1f && std::max(std::abs(p.x), std::abs(p.y)) < 0.1f + toCrease) {
            crease += occlusion;
            ++creaseCount;
        }
    }
    EXPECT_TRUE(backgroundTexels.none()) << "background texels hold no occlusion and no depth";
    EXPECT_TRUE(depthTexels.none()) << "texels hold their source pixel's view depth";
    // Checked before the means are formed: an empty region would divide by zero, and a handful of
    // texels would prove little.
    ASSERT_GT(creaseCount, 2);
    ASSERT_GT(openCount, 12);
    ASSERT_GT(background, 0) << "the view should include sky";
    EXPECT_GT(crease / creaseCount, 0.2);
    EXPECT_LT(open / openCount, 0.02);
}

// The dispatch still runs with the effect off, so this covers what the shader writes and not a
// skipped pass. Occlusion checks alpha along the way.
TEST_F(SsaoFixture, OcclusionOffWritesNoOcclusion)
{
    for (const Texel& texel : Occlusion(false))
        ASSERT_EQ(texel.occlusion, 0.0f);
}

} // namespace
} // namespace vynengine
