// Generated materials drawn on the software Vulkan device: the G-buffer
// entry point of a material's text fills the G-buffer targets with what the
// material says, parameters loaded from the packed block and textures read
// through the bindless table.

#include "MaterialGenerator.h"
#include "MaterialTestSupport.h"
#include "SlangCompiler.h"
#include "VulkanTestContext.h"

#include "Buffer.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "ShaderModule.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mx = MaterialX;
using namespace vynengine::material;
using namespace vynengine::material::testing;
using vyncore::testing::context;
using vyncore::testing::runOnce;

namespace {

constexpr uint32_t kSize = 8;
constexpr VkFormat kColorFormat = VK_FORMAT_R32G32B32A32_SFLOAT;
constexpr VkFormat kIdFormat = VK_FORMAT_R32G32_UINT;

struct GBufferPixel {
    std::array<float, 4> albedoMetallic;
    std::array<float, 4> normalRoughness;
    std::array<float, 4> emissionSpecular;
    std::array<uint32_t, 2> ids;
    float depth = 0.0f; // shadow pass only
};

enum class Pass { GBuffer, Shadow };

vyncore::SlangCompiler& Compiler()
{
    static vyncore::SlangCompiler compiler({(ResourceDirectory() / "engine-shaders").string()});
    return compiler;
}

std::string VertexSource()
{
    std::ifstream file(std::string(TAVIK_TEST_SHADER_DIR) + "/material_test_vertex.slang");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::shared_ptr<vyncore::ShaderModule> Module(const vyncore::CompiledEntryPoint& entry)
{
    return context().createShaderModule(entry.spirv.data(), entry.spirv.size(), entry.interface);
}

template <typename T>
std::shared_ptr<vyncore::Buffer> HostBuffer(const std::vector<T>& data, VkBufferUsageFlags usage,
                                            const std::string& name)
{
    const size_t bytes = std::max<size_t>(data.size() * sizeof(T), 16);
    auto buffer = context().createHostBuffer(bytes, usage, name);
    std::vector<uint8_t> padded(bytes, 0);
    std::memcpy(padded.data(), data.data(), data.size() * sizeof(T));
    buffer->map();
    buffer->write(padded.data(), padded.size());
    buffer->flush(0);
    return buffer;
}

// Draws `instance` (with its textures bound to `images`, in order) into an
// 8x8 G-buffer, or a depth target for the shadow pass, and returns the
// centre pixel. The triangle faces the viewer unless `backFacing`.
GBufferPixel Draw(MaterialInstance instance, const std::vector<std::array<uint8_t, 4>>& images,
                  bool backFacing = false, Pass pass = Pass::GBuffer)
{
    vyncore::Context& ctx = context();
    const std::vector<vyncore::CompiledEntryPoint> fragment =
        Compiler().compile("material_render", MakeGBufferMaterialSource(instance.shader->source),
                           {pass == Pass::GBuffer ? "fragmentWithPicking" : "fragmentShadow"});
    const vyncore::CompiledEntryPoint vertex = Compiler().compileOne("material_vertex", VertexSource(), "vertexMain");
    auto vertexModule = Module(vertex);
    auto fragmentModule = Module(fragment[0]);

    vyncore::GraphicsPipelineDesc desc;
    desc.vertex = vertexModule;
    desc.fragment = fragmentModule;
    if (pass == Pass::GBuffer) {
        desc.colorFormats = {kColorFormat, kColorFormat, kColorFormat, kIdFormat};
    } else {
        desc.depthFormat = VK_FORMAT_D32_SFLOAT;
        desc.depthTest = true;
        desc.depthWrite = true;
    }
    // Flipped so that the counter-clockwise triangle faces the viewer.
    desc.viewport = backFacing ? VkViewport{0.0f, 0.0f, float(kSize), float(kSize), 0.0f, 1.0f}
                               : VkViewport{0.0f, float(kSize), float(kSize), -float(kSize), 0.0f, 1.0f};
    // The whole material interface, as the engine's shared layout has it.
    desc.layoutOptions.includeUnused = true;
    desc.layoutOptions.arrayCapacities = {{"BindlessImage2D", 4}, {"bindlessBuffers", 4}};
    auto pipeline = vyncore::Pipeline::createGraphics(&ctx, desc, "generated material");

    // The engine's part: the texture words get image indices.
    for (size_t i = 0; i < instance.textures.size(); ++i) {
        const uint32_t index = uint32_t(i);
        std::memcpy(instance.parameters.data() + instance.textures[i].offset, &index, 4);
    }
    std::vector<float> frame(20, 0.0f);
    frame[18] = 3.0f; // view position z
    auto frameBuffer = HostBuffer(frame, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "frame");
    auto headers = HostBuffer(std::vector<uint32_t>{0, 0, 0, 0}, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "headers");
    auto params = HostBuffer(instance.parameters, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "parameters");

    auto sampler = ctx.createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                     VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT, 0.0f, "nearest");
    std::vector<std::shared_ptr<vyncore::Texture>> textures;
    std::vector<std::shared_ptr<vyncore::Buffer>> staging;
    for (size_t i = 0; i < std::max<size_t>(images.size(), 1); ++i) {
        textures.push_back(ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0,
                                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                             {1, 1, 1}, 1, 1, 0, false, VK_SAMPLE_COUNT_1_BIT, "texel"));
        staging.push_back(ctx.createStagingBuffer(4, 0, "texel staging"));
    }

    std::vector<std::shared_ptr<vyncore::Texture>> targets;
    for (VkFormat format : desc.colorFormats) {
        targets.push_back(ctx.createTexture(VK_IMAGE_TYPE_2D, format, 0,
                                            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                            {kSize, kSize, 1}, 1, 1, 0, false, VK_SAMPLE_COUNT_1_BIT, "gbuffer"));
    }
    std::shared_ptr<vyncore::Texture> depth;
    if (pass == Pass::Shadow) {
        depth = ctx.createTexture(VK_IMAGE_TYPE_2D, desc.depthFormat, 0,
                                  VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                  {kSize, kSize, 1}, 1, 1, 0, false, VK_SAMPLE_COUNT_1_BIT, "shadow depth");
        targets.push_back(depth);
    }
    std::vector<std::shared_ptr<vyncore::Buffer>> readbacks;
    for (size_t i = 0; i < targets.size(); ++i) {
        readbacks.push_back(ctx.createReadbackBuffer(kSize * kSize * 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "pixels"));
    }

    runOnce([&](VkCommandBuffer cmd) {
        for (size_t i = 0; i < textures.size(); ++i) {
            const std::array<uint8_t, 4> texel = i < images.size() ? images[i] : std::array<uint8_t, 4>{255, 255, 255, 255};
            textures[i]->upload(cmd, *staging[i], texel.data(), 0);
            textures[i]->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
    });

    VkDescriptorSet set0 = pipeline->allocateDescriptorSet(0);
    VkDescriptorSet set1 = pipeline->allocateDescriptorSet(1);
    VkDescriptorSet set2 = pipeline->allocateDescriptorSet(2);
    VkDescriptorSet set3 = pipeline->allocateDescriptorSet(3);
    pipeline->writeBuffer(set0, "frame", *frameBuffer);
    pipeline->writeBuffer(set1, "tavikMaterialHeaders", *headers);
    pipeline->writeBuffer(set1, "tavikMaterialParams", *params);
    std::vector<VkDescriptorImageInfo> samplers(32, VkDescriptorImageInfo{sampler->vkSampler(), VK_NULL_HANDLE,
                                                                          VK_IMAGE_LAYOUT_UNDEFINED});
    std::vector<VkDescriptorImageInfo> views;
    for (const auto& texture : textures) {
        views.push_back({VK_NULL_HANDLE, texture->defaultView(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    }
    const VkWriteDescriptorSet writes[] = {
        pipeline->imageWrite(set1, "BindlessSampler", 0, samplers.data(), uint32_t(samplers.size())),
        pipeline->imageWrite(set2, "BindlessImage2D", 0, views.data(), uint32_t(views.size())),
    };
    pipeline->updateDescriptors(writes, 2);

    runOnce([&](VkCommandBuffer cmd) {
        std::vector<VkImageView> attachments;
        std::vector<VkClearValue> clears(targets.size());
        for (const auto& target : targets) {
            if (target == depth) {
                target->transitionLayout(cmd, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
                clears.back().depthStencil = {1.0f, 0};
            } else {
                target->transitionLayout(cmd, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
                attachments.push_back(target->defaultView());
            }
        }
        vyncore::beginRendering(ctx.vk(), cmd, {kSize, kSize}, attachments.data(), uint32_t(attachments.size()),
                                depth ? depth->defaultView() : VK_NULL_HANDLE, clears.data(), uint32_t(clears.size()),
                                VK_ATTACHMENT_LOAD_OP_CLEAR, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED);
        pipeline->bind(cmd);
        const VkDescriptorSet sets[] = {set0, set1, set2, set3};
        pipeline->bindDescriptorSets(cmd, sets, 4, 0);
        ctx.vk().vkCmdDraw(cmd, 3, 1, 0, 0);
        ctx.vk().vkCmdEndRendering(cmd);
        for (size_t i = 0; i < targets.size(); ++i) {
            targets[i]->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy region{};
            region.imageSubresource = {targets[i] == depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                           : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                                       0, 0, 1};
            region.imageExtent = {kSize, kSize, 1};
            ctx.vk().vkCmdCopyImageToBuffer(cmd, targets[i]->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                            readbacks[i]->buffer(), 1, &region);
        }
    });

    GBufferPixel pixel{};
    const size_t centre = (kSize / 2) * kSize + kSize / 2;
    auto read = [&](size_t target, void* out, size_t texelBytes) {
        readbacks[target]->invalidate(0, VK_WHOLE_SIZE);
        const auto* bytes = static_cast<const uint8_t*>(readbacks[target]->map());
        std::memcpy(out, bytes + centre * texelBytes, texelBytes);
    };
    if (pass == Pass::Shadow) {
        read(0, &pixel.depth, 4);
        return pixel;
    }
    read(0, pixel.albedoMetallic.data(), 16);
    read(1, pixel.normalRoughness.data(), 16);
    read(2, pixel.emissionSpecular.data(), 16);
    read(3, pixel.ids.data(), 8);
    return pixel;
}

MaterialInstance Generate(const std::string& fixture, const std::string& material)
{
    MaterialGenerator generator(InstalledLibrary(), BuildPrimvarAliases());
    return generator.Generate(ReadFixture(fixture)->getNode(material));
}

TEST(GeneratedMaterialRender, StandardSurfaceWritesItsParameters)
{
    const GBufferPixel pixel = Draw(Generate("standard_surface.mtlx", "M_red"), {});
    // base 1 (the definition's default) times base_color 0.8, 0.1, 0.1.
    EXPECT_NEAR(pixel.albedoMetallic[0], 0.8f, 1e-4f);
    EXPECT_NEAR(pixel.albedoMetallic[1], 0.1f, 1e-4f);
    EXPECT_NEAR(pixel.albedoMetallic[2], 0.1f, 1e-4f);
    EXPECT_NEAR(pixel.albedoMetallic[3], 0.25f, 1e-4f);
    EXPECT_NEAR(pixel.normalRoughness[3], 0.4f, 1e-4f);
    // The geometric normal (0, 0, 1), packed.
    EXPECT_NEAR(pixel.normalRoughness[0], 0.5f, 1e-3f);
    EXPECT_NEAR(pixel.normalRoughness[2], 1.0f, 1e-3f);
    EXPECT_EQ(pixel.ids[0], 7u);
    EXPECT_EQ(pixel.ids[1], 9u);
}

TEST(GeneratedMaterialRender, UsdPreviewSurfaceSamplesItsTexture)
{
    MaterialInstance instance = Generate("usd_preview_image.mtlx", "M_preview");
    ASSERT_EQ(instance.textures.size(), 1u);
    // An sRGB texel of (255, 128, 0): linear 1, 0.2158, 0.
    const GBufferPixel pixel = Draw(instance, {{255, 128, 0, 255}});
    EXPECT_NEAR(pixel.albedoMetallic[0], 1.0f, 2e-3f);
    EXPECT_NEAR(pixel.albedoMetallic[1], 0.2158f, 2e-3f);
    EXPECT_NEAR(pixel.albedoMetallic[2], 0.0f, 2e-3f);
    EXPECT_NEAR(pixel.normalRoughness[3], 0.6f, 1e-4f);
}

TEST(GeneratedMaterialRender, MaskedMaterialCutsOut)
{
    // The leaf's alpha texel below the cutoff discards the fragment: the
    // targets keep their clear value.
    const GBufferPixel cut = Draw(Generate("masked.mtlx", "M_leaf"), {{0, 0, 0, 0}});
    EXPECT_EQ(cut.ids[0], 0u);
    EXPECT_EQ(cut.albedoMetallic[3], 0.0f);
    const GBufferPixel kept = Draw(Generate("masked.mtlx", "M_leaf"), {{255, 255, 255, 255}});
    EXPECT_EQ(kept.ids[0], 7u);
    EXPECT_NEAR(kept.albedoMetallic[1], 0.5f, 1e-3f);

    // The shadow-map entry cuts out the same way: depth stays cleared.
    EXPECT_EQ(Draw(Generate("masked.mtlx", "M_leaf"), {{0, 0, 0, 0}}, false, Pass::Shadow).depth, 1.0f);
    EXPECT_NEAR(Draw(Generate("masked.mtlx", "M_leaf"), {{255, 255, 255, 255}}, false, Pass::Shadow).depth, 0.5f,
                1e-6f);
}

} // namespace

namespace {

TEST(GeneratedMaterialRender, ClosureNetworksCollapseToTheLayeredSurface)
{
    // A clear dielectric over the default diffuse: the diffuse colour shows
    // through, the highlight is the coat's (roughness sqrt(0.05)), and the
    // dielectric's reflectance (F0 0.04) is the G-buffer's specular scale 1.
    const GBufferPixel pixel = Draw(Generate("classification.mtlx", "surf_coated"), {});
    EXPECT_NEAR(pixel.albedoMetallic[0], 0.18f, 1e-4f);
    EXPECT_NEAR(pixel.albedoMetallic[3], 0.0f, 1e-6f);
    EXPECT_NEAR(pixel.normalRoughness[3], std::sqrt(0.05f), 1e-4f);
    EXPECT_NEAR(pixel.emissionSpecular[3], 1.0f, 1e-4f);
}

} // namespace

namespace {

TEST(GeneratedMaterialRender, TwoSidedMaterialShadesEachSideWithItsShader)
{
    const MaterialInstance instance = Generate("two_sided.mtlx", "M_two_sided");
    const GBufferPixel front = Draw(instance, {});
    EXPECT_NEAR(front.albedoMetallic[0], 0.1f, 1e-4f);
    EXPECT_NEAR(front.albedoMetallic[1], 0.6f, 1e-4f);
    EXPECT_NEAR(front.normalRoughness[2], 1.0f, 1e-3f); // +z packed
    const GBufferPixel back = Draw(instance, {}, true);
    EXPECT_NEAR(back.albedoMetallic[0], 0.6f, 1e-4f);
    EXPECT_NEAR(back.albedoMetallic[1], 0.1f, 1e-4f);
    EXPECT_NEAR(back.normalRoughness[2], 0.0f, 1e-3f); // the normal turns to the viewer: -z
    // Both sides read the shared roughness node.
    EXPECT_NEAR(front.normalRoughness[3], 0.3f, 1e-4f);
    EXPECT_NEAR(back.normalRoughness[3], 0.3f, 1e-4f);
}

} // namespace
