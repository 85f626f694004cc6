// A graphics pipeline from reflected Slang stages drawing one triangle into a
// 64x64 image with dynamic rendering, read back; and the pipeline's layout
// rules that need real shader modules.
#include "Buffer.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "ShaderFiles.h"
#include "ShaderModule.h"
#include "Texture.h"
#include "VulkanTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vyncore {
namespace {

using testing::context;
using testing::runOnce;
using testing::shaderPath;

// Viewport, render target, readback buffer and pixel indexing share this size. The pixel positions
// and the expected coverage below are worked out for 64, so changing it means recomputing them.
constexpr uint32_t kSize = 64;

// Holds strong references to both modules. The tests keep it in a local variable so that the
// stages stay alive through each createGraphics call, which refuses a stage that is not live.
struct TriangleShaders {
    std::shared_ptr<ShaderModule> vertex;
    std::shared_ptr<ShaderModule> fragment;
};

TriangleShaders triangleShaders()
{
    Context& ctx = context();
    return {ctx.loadShaderModule(shaderPath("triangle.slang"), VK_SHADER_STAGE_VERTEX_BIT, "vertexMain"),
            ctx.loadShaderModule(shaderPath("triangle.slang"), VK_SHADER_STAGE_FRAGMENT_BIT, "fragmentMain")};
}

GraphicsPipelineDesc triangleDesc(const TriangleShaders& shaders)
{
    GraphicsPipelineDesc desc;
    desc.vertex = shaders.vertex;
    desc.fragment = shaders.fragment;
    // With these two states dynamic, a draw uses the viewport and scissor recorded in the command
    // buffer. The tests do not record them by hand, because beginRendering sets both.
    desc.dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    desc.colorFormats = {VK_FORMAT_R8G8B8A8_UNORM};
    // The viewport starts at y = 64 and has height -64, which turns clip space upside down so that
    // positive y points up. Clip y maps to row 32 - 32y: 0.5 gives row 16 and -0.5 gives row 48.
    desc.viewport = {0.0f, static_cast<float>(kSize), static_cast<float>(kSize), -static_cast<float>(kSize), 0.0f,
                     1.0f};
    return desc;
}

TEST(GraphicsPipeline, DrawsOneTriangleWithDynamicRendering)
{
    Context& ctx = context();
    const TriangleShaders shaders = triangleShaders();
    auto pipeline = Pipeline::createGraphics(&ctx, triangleDesc(shaders), "triangle");
    // Only the fragment stage uses the push-constant block.
    EXPECT_EQ(pipeline->pushConstantStages(), static_cast<VkShaderStageFlags>(VK_SHADER_STAGE_FRAGMENT_BIT));
    // Four floats of tint are 16 bytes, the size pushed further down. The check throws on a size
    // that does not fit the shader's block, so a changed block fails here before anything is
    // recorded.
    pipeline->checkPushConstants(16);

    auto target = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0,
                                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                    {kSize, kSize, 1}, 1, 1, 0, false, VK_SAMPLE_COUNT_1_BIT, "triangle target");
    auto readback = ctx.createReadbackBuffer(kSize * kSize * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "triangle pixels");
    // The expected pixel follows from these values: 1.0 becomes 255, and 0.5 becomes 127.5, which
    // is expected as 128 in the 8-bit target.
    const std::array<float, 4> tint = {1.0f, 0.5f, 0.0f, 1.0f};
    runOnce([&](VkCommandBuffer cmd) {
        // The image must be in this layout before rendering begins, because beginRendering names
        // it as the layout of its colour attachments.
        target->transitionLayout(cmd, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        VkClearValue clear{};
        // The clear colour is blue so that texels the triangle misses differ from the orange ones
        // it covers, and both differ from zeroed memory.
        clear.color = {{0.0f, 0.0f, 1.0f, 1.0f}};
        const VkImageView view = target->defaultView();
        beginRendering(ctx.vk(), cmd, {kSize, kSize}, &view, 1, VK_NULL_HANDLE, &clear, 1,
                       VK_ATTACHMENT_LOAD_OP_CLEAR, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
        pipeline->bind(cmd);
        pipeline->pushConstants(cmd, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(tint), tint.data());
        // No vertex buffer is bound in this recording; the three vertices get their positions in
        // the vertex stage.
        ctx.vk().vkCmdDraw(cmd, 3, 1, 0, 0);
        // Rendering has to end before the layout change and the copy, since Vulkan does not allow
        // an image copy inside a rendering scope.
        ctx.vk().vkCmdEndRendering(cmd);
        target->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // Row length and image height stay zero, which means tightly packed rows. The lookup
        // pixels[y * kSize + x] below depends on that.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kSize, kSize, 1};
        ctx.vk().vkCmdCopyImageToBuffer(cmd, target->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        readback->buffer(), 1, &region);
    });
    // Device writes to memory that is not host-coherent become visible to the host only after an
    // invalidate, so this comes before the first read.
    readback->invalidate(0, VK_WHOLE_SIZE);
    const auto* pixels = static_cast<const std::array<uint8_t, 4>*>(readback->map());
    const auto at = [&](uint32_t x, uint32_t y) { return pixels[y * kSize + x]; };
    const std::array<uint8_t, 4> orange = {255, 128, 0, 255};
    const std::array<uint8_t, 4> blue = {0, 0, 255, 255};
    // The viewport is flipped: the apex (clip y 0.5) lands on row 16, the
    // base (clip y -0.5) on row 48, spanning columns 16 to 48.
    EXPECT_EQ(at(32, 20), orange);
    // At the centre of row 45 the triangle reaches (45.5 - 16) / 2 = 14.75 columns to either side
    // of 32, about 17 to 47, so columns 20 and 44 lie well inside. At row 20 it reaches only 2.25
    // columns, which leaves column 18 blue.
    EXPECT_EQ(at(20, 45), orange);
    EXPECT_EQ(at(44, 45), orange);
    EXPECT_EQ(at(32, 12), blue);  // above the apex
    EXPECT_EQ(at(32, 52), blue);  // below the base
    EXPECT_EQ(at(18, 20), blue);  // beside the apex
    EXPECT_EQ(at(0, 0), blue);
    size_t covered = 0;
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        // Only exact orange counts, so a blended or wrongly tinted texel lowers the sum. The
        // tolerance of 40 leaves room for which edge texels the rasterizer takes.
        covered += pixels[i] == orange ? 1 : 0;
    }
    // Half of a 32 x 32 box.
    EXPECT_NEAR(static_cast<double>(covered), 512.0, 40.0);
}

TEST(GraphicsPipeline, LayoutSharingAndItsRules)
{
    Context& ctx = context();
    const TriangleShaders shaders = triangleShaders();
    auto owner = Pipeline::createGraphics(&ctx, triangleDesc(shaders), "owner");

    GraphicsPipelineDesc sharing = triangleDesc(shaders);
    sharing.layoutFrom = owner;
    auto second = Pipeline::createGraphics(&ctx, sharing, "second");
    // The same description is reused with another source, making the chain third, second, owner.
    // The descriptions copied from it below therefore also share a layout, that of the second
    // pipeline.
    sharing.layoutFrom = second;
    auto third = Pipeline::createGraphics(&ctx, sharing, "third");
    // A chain of sharers uses the root's layout and checks against its description.
    EXPECT_EQ(second->layout(), owner->layout());
    EXPECT_EQ(third->layout(), owner->layout());
    // Addresses are compared, not contents: the third pipeline must refer to the owner's own
    // description, and an equal copy would fail.
    EXPECT_EQ(&third->rootLayoutDesc(), &owner->layoutDesc());
    EXPECT_EQ(third->pushConstantStages(), owner->pushConstantStages());
    // A sharer has no set layouts of its own.
    EXPECT_THROW(third->allocateDescriptorSet(0), std::out_of_range);

    GraphicsPipelineDesc both = sharing;
    // This range would suit the 16-byte fragment block by itself, so the refusal comes from
    // combining it with a shared layout and not from its size.
    both.pushConstantRanges = {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16}};
    // The exception is caught by hand because its text is checked as well. An exception of another
    // type passes this handler and fails the test.
    try {
        Pipeline::createGraphics(&ctx, both, "both");
        FAIL() << "layoutFrom with explicit ranges must throw";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "layoutFrom excludes sets and push constants: both");
    }

    GraphicsPipelineDesc options = sharing;
    // A sharer builds nothing from reflection, so the option could have no effect. It is refused
    // with an error instead of being silently ignored.
    options.layoutOptions.includeUnused = true;
    try {
        Pipeline::createGraphics(&ctx, options, "options");
        FAIL() << "layout options with a shared layout must throw";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Layout options apply only to layouts built from reflection: options");
    }

    // Explicit push-constant range too small for the fragment block.
    GraphicsPipelineDesc small = triangleDesc(shaders);
    // Eight bytes cover half of the 16-byte block. Explicit ranges are thus checked against the
    // stages when the pipeline is created, not first when constants are pushed.
    small.pushConstantRanges = {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 8}};
    EXPECT_THROW(Pipeline::createGraphics(&ctx, small, "small range"), std::invalid_argument);

    GraphicsPipelineDesc dead = triangleDesc(shaders);
    // Only the fragment stage is dropped; the vertex stage is still valid, so one missing stage is
    // enough for the refusal.
    dead.fragment.reset();
    try {
        Pipeline::createGraphics(&ctx, dead, "dead");
        FAIL() << "a missing stage must throw";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Graphics pipeline requires live vertex and fragment shader modules");
    }
}

TEST(GraphicsPipeline, PushConstantCheckBounds)
{
    Context& ctx = context();
    const TriangleShaders shaders = triangleShaders();
    auto pipeline = Pipeline::createGraphics(&ctx, triangleDesc(shaders), "bounds");
    // Both numbers must be 16 before the bounds below mean anything: the end of the last field is
    // the lower bound for a host block, and the size of the whole block is the upper one.
    ASSERT_EQ(pipeline->pushConstantSize(), 16u);
    ASSERT_EQ(pipeline->pushConstantFieldsEnd(), 16u);
    EXPECT_NO_THROW(pipeline->checkPushConstants(16));
    try {
        pipeline->checkPushConstants(12);
        FAIL() << "a host block smaller than the fields must throw";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Pipeline 'bounds': host push constants are 12 bytes, the shader block has 16 bytes of fields in 16");
    }
    // Twenty bytes hold all the fields but reach past the 16-byte block, so too large a host block
    // is refused just like one that is too small.
    EXPECT_THROW(pipeline->checkPushConstants(20), std::logic_error);
    try {
        pipeline->parameter("nothing");
        FAIL() << "an unknown parameter must throw";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Pipeline 'bounds' has no shader parameter 'nothing'");
    }
}

TEST(DynamicRendering, RefusesMoreThanEightColourViews)
{
    Context& ctx = context();
    // The nine handles are null, so the refusal has to come from the count, before a view is put
    // to use.
    const std::array<VkImageView, 9> views{};
    runOnce([&](VkCommandBuffer cmd) {
        // The exception is caught inside the callback so that it does not unwind through runOnce
        // while a command buffer is being recorded.
        try {
            beginRendering(ctx.vk(), cmd, {4, 4}, views.data(), views.size(), VK_NULL_HANDLE, nullptr, 0,
                           VK_ATTACHMENT_LOAD_OP_CLEAR, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
            ADD_FAILURE() << "nine colour views must throw";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Too many color attachments for an engine pass");
        }
    });
}

// What beginRendering hands to the three commands, recorded through a table
// of its own (nothing reaches a device).
struct RecordedScope {
    // The records are static because Vulkan entry points are plain function pointers without room
    // for a user object. They keep their values until the next call overwrites them, so the checks
    // must follow the beginRendering call they belong to.
    static inline VkRenderingInfo info{};
    static inline std::vector<VkRenderingAttachmentInfo> colors;
    static inline std::optional<VkRenderingAttachmentInfo> depth;
    static inline std::optional<VkRenderingAttachmentInfo> stencil;
    static inline VkViewport viewport{};
    static inline VkRect2D scissor{};

    static VKAPI_ATTR void VKAPI_CALL begin(VkCommandBuffer, const VkRenderingInfo* rendering)
    {
        info = *rendering;
        // The attachments are copied because the pointers inside the rendering info need only be
        // valid during the call. The copied info still holds those pointers, so the tests read
        // attachments from these records and only plain values from info.
        colors.assign(rendering->pColorAttachments, rendering->pColorAttachments + rendering->colorAttachmentCount);
        depth = rendering->pDepthAttachment ? std::optional(*rendering->pDepthAttachment) : std::nullopt;
        stencil = rendering->pStencilAttachment ? std::optional(*rendering->pStencilAttachment) : std::nullopt;
    }
    static VKAPI_ATTR void VKAPI_CALL setViewport(VkCommandBuffer, uint32_t, uint32_t, const VkViewport* viewports)
    {
        viewport = viewports[0];
    }
    static VKAPI_ATTR void VKAPI_CALL setScissor(VkCommandBuffer, uint32_t, uint32_t, const VkRect2D* scissors)
    {
        scissor = scissors[0];
    }
};

// Clear values are laid out colour views first, then depth, then stencil; a
// short list leaves the later attachments at zero. Clear value i carries i + 1.
TEST(DynamicRendering, ClearValuesStoreOpsViewportAndScissor)
{
    // The remaining entries of the table stay null, so a call to any command other than these
    // three would crash the test.
    VolkDeviceTable table{};
    table.vkCmdBeginRendering = RecordedScope::begin;
    table.vkCmdSetViewport = RecordedScope::setViewport;
    table.vkCmdSetScissor = RecordedScope::setScissor;
    // The made-up handles are only compared with each other; no driver sees them.
    const auto view = [](uintptr_t id) { return reinterpret_cast<VkImageView>(id); };
    const std::array<VkImageView, 2> colorViews{view(0x10), view(0x20)};
    std::array<VkClearValue, 3> clearValues{};
    for (size_t i = 0; i < clearValues.size(); ++i) {
        // VkClearValue is a union, and the first colour float shares its bytes with the depth
        // value. One float therefore marks a clear value whether it ends up with a colour, depth
        // or stencil attachment.
        clearValues[i].color.float32[0] = static_cast<float>(i + 1);
    }
    struct Case {
        size_t colors;
        bool depth;
        bool stencil;
        size_t clearCount;
        VkImageLayout stencilLayout;
        // With two colour views, depth takes index 2 and gets 3. Stencil then needs index 3, which
        // a list of three lacks, so it gets 0. Without depth, stencil moves up to index 2 and gets
        // 3.
        float depthClear, stencilClear; // 0 for a zero clear value
        // A stencil attachment in one of the two read-only layouts expects no store operation; the
        // writable layouts expect a store. The first case has no stencil, so its value here is not
        // checked.
        VkAttachmentStoreOp stencilStore;
    };
    const Case cases[] = {
        {0, true, false, 1, VK_IMAGE_LAYOUT_UNDEFINED, 1.0f, 0.0f, VK_ATTACHMENT_STORE_OP_STORE},
        {2, false, true, 3, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0.0f, 3.0f, VK_ATTACHMENT_STORE_OP_STORE},
        {2, true, true, 3, VK_IMAGE_LAYOUT_STENCIL_ATTACHMENT_OPTIMAL, 3.0f, 0.0f, VK_ATTACHMENT_STORE_OP_STORE},
        {2, true, true, 3, VK_IMAGE_LAYOUT_STENCIL_READ_ONLY_OPTIMAL, 3.0f, 0.0f, VK_ATTACHMENT_STORE_OP_NONE},
        {1, false, true, 2, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0.0f, 2.0f, VK_ATTACHMENT_STORE_OP_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.colors << " colours, depth " << c.depth << ", stencil " << c.stencil
                                          << ", layout " << c.stencilLayout);
        beginRendering(table, VK_NULL_HANDLE, {1920, 1080}, colorViews.data(), c.colors,
                       c.depth ? view(0x30) : VK_NULL_HANDLE, clearValues.data(), c.clearCount,
                       VK_ATTACHMENT_LOAD_OP_CLEAR, c.stencil ? view(0x40) : VK_NULL_HANDLE, c.stencilLayout);
        EXPECT_EQ(RecordedScope::info.layerCount, 1u);
        // The assertion stops the test before the loop indexes past the recorded attachments. The
        // two assertions on has_value below guard the optionals in the same way.
        ASSERT_EQ(RecordedScope::colors.size(), c.colors);
        for (size_t i = 0; i < c.colors; ++i) {
            EXPECT_EQ(RecordedScope::colors[i].imageView, colorViews[i]);
            EXPECT_EQ(RecordedScope::colors[i].imageLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            EXPECT_EQ(RecordedScope::colors[i].storeOp, VK_ATTACHMENT_STORE_OP_STORE);
            EXPECT_EQ(RecordedScope::colors[i].clearValue.color.float32[0], static_cast<float>(i + 1));
        }
        ASSERT_EQ(RecordedScope::depth.has_value(), c.depth);
        if (c.depth) {
            // The depth layout is the same in each case with depth, also when the stencil layout
            // is read-only: the layout argument concerns stencil alone.
            EXPECT_EQ(RecordedScope::depth->imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
            EXPECT_EQ(RecordedScope::depth->clearValue.color.float32[0], c.depthClear);
        }
        ASSERT_EQ(RecordedScope::stencil.has_value(), c.stencil);
        if (c.stencil) {
            EXPECT_EQ(RecordedScope::stencil->imageLayout, c.stencilLayout);
            EXPECT_EQ(RecordedScope::stencil->storeOp, c.stencilStore);
            EXPECT_EQ(RecordedScope::stencil->clearValue.color.float32[0], c.stencilClear);
        }
        EXPECT_EQ(RecordedScope::viewport.y, 1080.0f);
        EXPECT_EQ(RecordedScope::viewport.width, 1920.0f);
        // A negative height with the origin at the bottom edge flips the image, so clip y 0.5
        // lands on row 270 of 1080. The scissor has unsigned extents and covers the same area
        // without a flip.
        EXPECT_EQ(RecordedScope::viewport.height, -1080.0f);
        EXPECT_EQ(RecordedScope::viewport.maxDepth, 1.0f);
        EXPECT_EQ(RecordedScope::scissor.extent.width, 1920u);
        EXPECT_EQ(RecordedScope::scissor.extent.height, 1080u);
    }
}

} // namespace
} // namespace vyncore
