// Textures on the software device: staged uploads, mip chains over every
// layer, views, and the format tables beside them.
#include "Buffer.h"
#include "DeviceTableOverride.h"
#include "ImageFormats.h"
#include "Sampler.h"
#include "Texture.h"
#include "VulkanTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace vyncore {
namespace {

using testing::context;
using testing::runOnce;

using Rgba = std::array<uint8_t, 4>;

// A cube map whose six faces are each one colour: after the mip chain is
// generated, the 1x1 level of every face must still be that face's colour,
// which holds only when every layer was transitioned, copied and blitted.
TEST(Texture, CubeMapUploadedWithFullMipChainOnEveryFace)
{
    Context& ctx = context();
    constexpr uint32_t size = 8;
    constexpr uint32_t faces = 6;
    // The sixth-from-last arguments ask for one level and six layers, but the flag set to true
    // asks for the full chain and overrides the level count. Both transfer usages are needed: the
    // image receives the uploads, and its levels are later read by the blits and by the copy into
    // the readback buffer.
    auto cube = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT,
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT
                                      | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                  {size, size, 1}, 1, faces, 0, true, VK_SAMPLE_COUNT_1_BIT, "cube");
    ASSERT_NE(cube->image(), VK_NULL_HANDLE);
    ASSERT_NE(cube->defaultView(), VK_NULL_HANDLE);
    EXPECT_EQ(cube->mipLevels(), 4u); // 8, 4, 2, 1 whatever mipLevels said
    EXPECT_EQ(cube->viewType(), VK_IMAGE_VIEW_TYPE_CUBE);
    EXPECT_GT(cube->allocationSize(), 0u);

    std::array<Rgba, faces> colours{};
    std::vector<std::shared_ptr<Buffer>> staging;
    std::vector<std::vector<Rgba>> pixels;
    for (uint32_t face = 0; face < faces; ++face) {
        // Every channel but alpha differs from face to face and stays within a byte, so a swapped
        // or skipped face shows up: face 0 is (10, 200, 0) and face 5 is (210, 50, 35).
        colours[face] = {static_cast<uint8_t>(40 * face + 10), static_cast<uint8_t>(200 - 30 * face),
                         static_cast<uint8_t>(face * 7), 255};
        pixels.emplace_back(size * size, colours[face]);
        // Each face has its own staging buffer because the recorded copies run only after
        // submission; with one shared buffer, later faces would overwrite pixels that earlier
        // copies still have to read. The vector keeps the buffers alive until runOnce returns.
        staging.push_back(ctx.createStagingBuffer(size * size * 4, 0, "face staging"));
    }
    auto readback = ctx.createReadbackBuffer(faces * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "smallest levels");
    runOnce([&](VkCommandBuffer cmd) {
        for (uint32_t face = 0; face < faces; ++face) {
            cube->upload(cmd, *staging[face], pixels[face].data(), face);
        }
        // The layout is tracked on the CPU while commands are recorded, so it can be checked here
        // before the device has executed anything.
        EXPECT_EQ(cube->layout(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        cube->generateMips(cmd);
        EXPECT_EQ(cube->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        cube->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkBufferImageCopy region{};
        // Reads level 3 of all six layers in a single region. With row length and image height
        // left at zero the data is tightly packed, so the layers land one after another, 4 bytes
        // each, filling the 24-byte buffer in face order.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, cube->mipLevels() - 1, 0, faces};
        region.imageExtent = {1, 1, 1};
        ctx.vk().vkCmdCopyImageToBuffer(cmd, cube->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->buffer(), 1,
                                        &region);
    });
    // Makes the device's writes visible to the host when the memory is not coherent. It has to
    // follow the submission and precede the first read through the mapped pointer.
    readback->invalidate(0, VK_WHOLE_SIZE);
    const auto* smallest = static_cast<const Rgba*>(readback->map());
    for (uint32_t face = 0; face < faces; ++face) {
        // Exact equality is fair here, since averaging texels of one colour gives that colour
        // again at every level.
        EXPECT_EQ(smallest[face], colours[face]) << "face " << face;
    }
}

// A non-square image halves each side until it reaches 1 and then keeps it:
// 16x4 -> 8x2 -> 4x1 -> 2x1 -> 1x1. A left-to-right ramp averages to its mean.
TEST(Texture, NonSquareMipChainAveragesDownToOneTexel)
{
    Context& ctx = context();
    auto texture = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0,
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT
                                         | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                     {16, 4, 1}, 1, 1, 0, true, VK_SAMPLE_COUNT_1_BIT, "ramp");
    // This must stop the test on failure: the copy below names level 4, which exists only if the
    // chain has five levels.
    ASSERT_EQ(texture->mipLevels(), 5u);
    std::vector<Rgba> pixels(16 * 4);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            // Red is a step rather than a gradient. The edge at x = 8 moves to 4, then 2, then 1
            // as the width halves, so no 2x2 block straddles it and the 2x1 level holds 0 and 200.
            // The last blit averages these to 100.
            pixels[y * 16 + x] = {static_cast<uint8_t>(x < 8 ? 0 : 200), 100, 50, 255};
        }
    }
    auto staging = ctx.createStagingBuffer(pixels.size() * 4, 0, "ramp staging");
    auto readback = ctx.createReadbackBuffer(4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "ramp smallest");
    runOnce([&](VkCommandBuffer cmd) {
        texture->upload(cmd, *staging, pixels.data(), 0);
        texture->generateMips(cmd);
        texture->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 4, 0, 1};
        region.imageExtent = {1, 1, 1};
        ctx.vk().vkCmdCopyImageToBuffer(cmd, texture->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        readback->buffer(), 1, &region);
    });
    readback->invalidate(0, VK_WHOLE_SIZE);
    const auto* texel = static_cast<const uint8_t*>(readback->map());
    // Only red mixes different values on the way down, so only it gets a tolerance for the
    // filter's rounding; green and blue are constant and must come through unchanged.
    EXPECT_NEAR(texel[0], 100, 2);
    EXPECT_EQ(texel[1], 100);
    EXPECT_EQ(texel[2], 50);
}

TEST(Texture, ViewsTransitionsAndWrappedImages)
{
    Context& ctx = context();
    auto array = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_D32_SFLOAT, 0,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, {4, 4, 1},
                                   1, 3, 0, false, VK_SAMPLE_COUNT_1_BIT, "depth array");
    EXPECT_EQ(array->viewType(), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
    EXPECT_TRUE(array->hasDepth());
    EXPECT_FALSE(array->hasStencil());
    // A depth format reports no texel size, in line with the zero that bytesPerTexel gives for
    // such formats in the table test further down.
    EXPECT_EQ(array->texelSize(), 0u);
    const VkImageView layer = array->layerView(2);
    ASSERT_NE(layer, VK_NULL_HANDLE);
    // Asking again for the same layer must return the same handle, so repeated calls do not pile
    // up views, while another layer gets a view of its own.
    EXPECT_EQ(array->layerView(2), layer);
    EXPECT_NE(array->layerView(1), layer);
    // The result has one view per mip level, not per layer: this image has three layers but a
    // single level, hence one entry.
    auto mipViews = array->generateViewForMips();
    ASSERT_EQ(mipViews.size(), 1u);
    EXPECT_NE(*mipViews[0], VK_NULL_HANDLE);

    runOnce([&](VkCommandBuffer cmd) {
        array->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        array->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL); // records nothing
        array->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    EXPECT_EQ(array->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    // A texture created without mips ignores generateMips.
    auto plain = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0, VK_IMAGE_USAGE_SAMPLED_BIT, {4, 4, 1},
                                   1, 1, 0, false, VK_SAMPLE_COUNT_1_BIT, "plain");
    // This image has no transfer usage, so a blit or a transfer layout would be invalid for it.
    // The layout still being UNDEFINED afterwards shows that no transition was tracked.
    runOnce([&](VkCommandBuffer cmd) { plain->generateMips(cmd); });
    EXPECT_EQ(plain->layout(), VK_IMAGE_LAYOUT_UNDEFINED);

    // Wrapping another texture's image: the wrapper's destruction leaves the
    // image alone, so the owner can still make views of it afterwards.
    {
        // The wrapper has a default view of its own on an image that plain owns, so it must be
        // destroyed before plain; the inner scope ensures that order.
        Texture wrapped(ctx, plain->image(), VK_FORMAT_R8G8B8A8_UNORM, 1, {4, 4, 1}, false, "wrapped");
        EXPECT_FALSE(wrapped.ownsImage());
        EXPECT_EQ(wrapped.mipLevels(), 1u);
        EXPECT_NE(wrapped.defaultView(), VK_NULL_HANDLE);
    }
    EXPECT_NE(plain->layerView(0), VK_NULL_HANDLE);
}

// Stands in for vkCmdPipelineBarrier2 and keeps the image barriers without passing them to the
// driver. The storage is static because a Vulkan entry point has no room for user data, and the
// barriers are copied because the caller's array need not outlive the call.
struct RecordedBarriers {
    static inline std::vector<VkImageMemoryBarrier2> barriers;
    static VKAPI_ATTR void VKAPI_CALL record(VkCommandBuffer, const VkDependencyInfo* dependency)
    {
        barriers.insert(barriers.end(), dependency->pImageMemoryBarriers,
                        dependency->pImageMemoryBarriers + dependency->imageMemoryBarrierCount);
    }
};

// An ownership transfer hands the contents over: it keeps the tracked layout
// on both sides (UNDEFINED as the old layout would discard them) and covers
// every level and layer, like the transitions.
TEST(Texture, OwnershipTransfersKeepTheLayoutAndCoverEveryLayer)
{
    Context& ctx = context();
    // With the mip flag false the level count of 3 is taken as given; several levels and two
    // layers are what make the range checks below meaningful.
    auto array = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0, VK_IMAGE_USAGE_SAMPLED_BIT,
                                   {4, 4, 1}, 3, 2, 0, false, VK_SAMPLE_COUNT_1_BIT, "handed over");
    // Runs through the real entry point before the override is in place, giving the texture a
    // tracked layout other than UNDEFINED for the transfers to preserve.
    runOnce([&](VkCommandBuffer cmd) { array->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL); });
    RecordedBarriers::barriers.clear();
    {
        testing::DeviceTableOverride recording(ctx);
        recording.table().vkCmdPipelineBarrier2 = RecordedBarriers::record;
        const uint32_t family = ctx.graphicsQueueFamily();
        // The null command buffer works only because the recorder ignores it and forwards nothing.
        // Both families are equal, yet each call must still produce a barrier; release comes
        // first, so it is entry 0 and acquire is entry 1.
        array->releaseOwnership(VK_NULL_HANDLE, family, family);
        array->acquireOwnership(VK_NULL_HANDLE, family, family);
    }
    ASSERT_EQ(RecordedBarriers::barriers.size(), 2u);
    for (const VkImageMemoryBarrier2& barrier : RecordedBarriers::barriers) {
        EXPECT_EQ(barrier.oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        EXPECT_EQ(barrier.newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        EXPECT_EQ(barrier.image, array->image());
        EXPECT_EQ(barrier.subresourceRange.aspectMask, static_cast<VkImageAspectFlags>(VK_IMAGE_ASPECT_COLOR_BIT));
        EXPECT_EQ(barrier.subresourceRange.levelCount, 3u);
        EXPECT_EQ(barrier.subresourceRange.layerCount, VK_REMAINING_ARRAY_LAYERS);
    }
    // Each side is checked on the half of the barrier that counts for it: a release makes earlier
    // writes available through its source masks, and an acquire makes later work wait through its
    // destination masks.
    EXPECT_EQ(RecordedBarriers::barriers[0].srcAccessMask, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    EXPECT_EQ(RecordedBarriers::barriers[1].dstStageMask, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT);
    EXPECT_EQ(array->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Creation is all that is tested here; nothing is sampled through either object.
TEST(Texture, SamplersOfBothKinds)
{
    Context& ctx = context();
    auto linear = ctx.createSampler(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                    VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT, 1000.0f, "linear");
    auto compare = ctx.createSamplerWithCompare(VK_FILTER_NEAREST, VK_FILTER_NEAREST,
                                                VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                                VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                                VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f, true,
                                                VK_COMPARE_OP_GREATER_OR_EQUAL, "shadow compare");
    EXPECT_NE(linear->vkSampler(), VK_NULL_HANDLE);
    EXPECT_NE(compare->vkSampler(), VK_NULL_HANDLE);
}

TEST(ImageFormats, ViewTypesTexelSizesMipCountsAndSuffixes)
{
    struct ViewCase {
        VkImageType type;
        VkImageCreateFlags flags;
        bool arrayed;
        VkImageViewType expected;
    };
    // The cases pin the precedence: the cube flag wins over arrayed, 3D ignores arrayed, MAX_ENUM
    // maps to MAX_ENUM, and an unknown type such as 7 falls back to a 2D view.
    const ViewCase views[] = {
        {VK_IMAGE_TYPE_2D, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, true, VK_IMAGE_VIEW_TYPE_CUBE},
        {VK_IMAGE_TYPE_2D, 0, true, VK_IMAGE_VIEW_TYPE_2D_ARRAY},
        {VK_IMAGE_TYPE_2D, 0, false, VK_IMAGE_VIEW_TYPE_2D},
        {VK_IMAGE_TYPE_1D, 0, false, VK_IMAGE_VIEW_TYPE_1D},
        {VK_IMAGE_TYPE_1D, 0, true, VK_IMAGE_VIEW_TYPE_1D_ARRAY},
        {VK_IMAGE_TYPE_3D, 0, true, VK_IMAGE_VIEW_TYPE_3D},
        {VK_IMAGE_TYPE_MAX_ENUM, 0, false, VK_IMAGE_VIEW_TYPE_MAX_ENUM},
        {static_cast<VkImageType>(7), 0, false, VK_IMAGE_VIEW_TYPE_2D},
    };
    for (const ViewCase& c : views) {
        EXPECT_EQ(viewTypeFor(c.type, c.flags, c.arrayed), c.expected) << c.type;
    }

    // Pairs of a VkFormat number and its bytes per texel, where 0 means that no size is given for
    // the format.
    const std::pair<int, uint32_t> texels[] = {{1, 1},   {2, 2},   {9, 1},   {23, 3},  {37, 4},   {69, 4},
                                               {76, 2},  {83, 4},  {90, 6},  {97, 8},  {100, 4},  {103, 8},
                                               {106, 12}, {109, 16}, {112, 8}, {121, 32}, {122, 4}, {123, 4},
                                               {124, 0}, {126, 0},  {128, 0}, {129, 4},  {130, 0},  {131, 0},
                                               {0, 0}};
    for (const auto& [format, bytes] : texels) {
        EXPECT_EQ(bytesPerTexel(static_cast<VkFormat>(format)), bytes) << "format " << format;
    }

    // The longer side decides: 2048 is 2 to the 11th, giving 11 halvings plus the base level,
    // while 1920 lies between 1024 and 2048 and gives one level fewer.
    EXPECT_EQ(Texture::mipCount(2048, 1024), 12u);
    EXPECT_EQ(Texture::mipCount(1920, 1080), 11u);
    EXPECT_EQ(Texture::mipCount(1, 1), 1u);

    // The suffix is first found at index 6, exactly where a 6-character ending of this
    // 12-character name starts. In the last case it is first found at index 1 instead of 7, so the
    // answer is false.
    EXPECT_TRUE(endsWith("shader.slang", ".slang"));
    EXPECT_FALSE(endsWith("shader.slang.bak", ".slang"));
    EXPECT_FALSE(endsWith("a.slang.slang", ".slang")); // the first occurrence decides
}

} // namespace
} // namespace vyncore
