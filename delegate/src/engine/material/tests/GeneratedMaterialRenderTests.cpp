// Generated materials drawn on the software Vulkan device: the G-buffer
// entry point of a material's text fills the G-buffer targets with what the
// material says, parameters loaded from the packed block and textures read
// through the bindless table.

#include "MaterialGenerator.h"
#include "MaterialTestSupport.h"
#include "SlangCompiler.h"
#include "VulkanTestContext.h"

#include "AccelerationStructure.h"
#include "Buffer.h"
#include "DynamicRendering.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "ShaderBindingTable.h"
#include "ShaderModule.h"
#include "Texture.h"

#include <vynengine/MaterialSystem.h>

#include <gtest/gtest.h>

#include <algorithm>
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
// The engine's eight G-buffer targets, with 32-bit floats for the first four
// so that tests compare exactly.
const std::vector<VkFormat> kGBufferFormats = {
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT,   VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32_SINT,            VK_FORMAT_R32_SINT};
// Descriptor count of the bindless texture array.
constexpr uint32_t kArrayCapacity = 4;
// The picking ids of draw source 0, as the engine's "pickingIds" holds them.
constexpr int32_t kInstanceId = 9;
constexpr int32_t kPrimId = 7;
// The bytes of a material record's header before its parameters; word 44
// holds the parameters' address.
constexpr uint32_t kRecordHeaderBytes = 64;
// Colour (3), opacity, emissive (3), metallic, roughness.
using RecordConstants = std::array<float, 9>;

// Repeats the last entry up to `count`; an empty list stays empty.
template <class Info>
void PadTo(std::vector<Info>& infos, uint32_t count)
{
    while (!infos.empty() && infos.size() < count) {
        infos.push_back(infos.back());
    }
}

struct GBufferPixel {
    std::array<float, 4> baseColorMetallic;
    std::array<float, 4> normalRoughness;
    std::array<float, 4> emissionSpecular;
    std::array<float, 4> material; // transmission, coverage (negated: unlit)
    int32_t primId = 0;
    int32_t instanceId = 0;
    float depth = 0.0f; // shadow pass only
};

enum class Pass { GBuffer, Shadow };

vyncore::SlangCompiler& Compiler()
{
    static vyncore::SlangCompiler compiler({(ResourceDirectory() / "engine-shaders").string()});
    return compiler;
}

std::string TestShaderSource(const std::string& name)
{
    std::ifstream file(std::string(TAVIK_TEST_SHADER_DIR) + "/" + name);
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

// What the engine binds for one material on the bindless surface layout:
// the camera block (seen from z = 3), the material record (header, then the
// parameters with texture words filled with image indices), one sampler
// for every code, the material's images and the picking ids; for ray hits,
// the ray-traced shadow layout: frame data, images, samplers and one masked
// geometry record whose device addresses reach the triangle, its packed
// attributes and the material record.
class MaterialResources {
public:
    // `header` holds the record header's first words: colour, opacity,
    // emissive, metallic and roughness (the fallback constants).
    MaterialResources(MaterialInstance instance, const std::vector<std::array<uint8_t, 4>>& images,
                      uint32_t imageWidth = 1, const RecordConstants& header = {})
    {
        vyncore::Context& ctx = context();
        for (size_t i = 0; i < instance.textures.size(); ++i) {
            const uint32_t index = uint32_t(i);
            std::memcpy(instance.parameters.data() + instance.textures[i].offset, &index, 4);
        }
        // The engine's camera block: five matrices, override and wire
        // colours, the surface style (flat, unlit, alpha threshold, clip
        // plane count), the point style, the eye and eight clip planes.
        std::vector<float> mvp(132, 0.0f);
        for (int m = 0; m < 5; ++m) {
            for (int d = 0; d < 4; ++d) {
                mvp[m * 16 + d * 5] = 1.0f;
            }
        }
        mvp[16 + 14] = -3.0f; // the view's translation: camera at z = 3
        mvp[90] = 0.5f;       // the engine's default alpha threshold
        mvp[92] = 1.0f;       // point size
        mvp[98] = 3.0f;       // the eye at z = 3
        mvp[99] = 1.0f;
        _mvp = HostBuffer(mvp, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "MVP");
        std::vector<uint8_t> record(kRecordHeaderBytes, 0);
        std::memcpy(record.data(), header.data(), sizeof(header));
        std::memcpy(record.data() + 44, &kRecordHeaderBytes, 4);
        record.insert(record.end(), instance.parameters.begin(), instance.parameters.end());
        _records = HostBuffer(record, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                              "material records");
        _picking = HostBuffer(std::vector<int32_t>{kInstanceId, kPrimId}, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "ids");
        _transforms = HostBuffer(std::vector<float>(36, 0.0f), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "transforms");
        _sampler = ctx.createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f,
                                     "nearest");
        // With imageWidth 1, one 1x1 image per entry of `images` (texture i
        // reads image i); otherwise one image a texel high whose texels are
        // `images` from left to right.
        const size_t count = imageWidth > 1 ? 1 : std::max<size_t>(images.size(), 1);
        std::vector<std::shared_ptr<vyncore::Buffer>> staging;
        for (size_t i = 0; i < count; ++i) {
            _textures.push_back(ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0,
                                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                                  {imageWidth, 1, 1}, 1, 1, 0, false, VK_SAMPLE_COUNT_1_BIT, "image"));
            staging.push_back(ctx.createStagingBuffer(4 * imageWidth, 0, "image staging"));
        }
        runOnce([&](VkCommandBuffer cmd) {
            for (size_t i = 0; i < _textures.size(); ++i) {
                std::vector<uint8_t> texels;
                for (uint32_t x = 0; x < imageWidth; ++x) {
                    const size_t source = imageWidth > 1 ? x : i;
                    const std::array<uint8_t, 4> texel =
                        source < images.size() ? images[source] : std::array<uint8_t, 4>{255, 255, 255, 255};
                    texels.insert(texels.end(), texel.begin(), texel.end());
                }
                _textures[i]->upload(cmd, *staging[i], texels.data(), 0);
                _textures[i]->transitionLayout(cmd, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            }
        });
    }

    // Ray hits read the triangle's absolute indices and the texture
    // coordinates of 16-byte packed attributes (u, v in the last two words).
    void SetRayGeometry(const std::vector<uint32_t>& indices, const std::vector<float>& texcoords)
    {
        const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
        std::vector<float> attributes;
        for (size_t i = 0; i + 1 < texcoords.size(); i += 2) {
            attributes.insert(attributes.end(), {0.0f, 0.0f, texcoords[i], texcoords[i + 1]});
        }
        _rayIndices = HostBuffer(indices, usage, "indices");
        _rayAttributes = HostBuffer(attributes, usage, "attributes");
        struct MaskedGeometry {
            uint64_t indexAddress, attributeAddress, materialDataAddress;
            uint32_t materialOffset, firstImage;
        };
        const MaskedGeometry record{_rayIndices->deviceAddress(), _rayAttributes->deviceAddress(),
                                    _records->deviceAddress(), 0, 0};
        _rayGeometry = HostBuffer(std::vector<MaskedGeometry>{record}, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "masked");
        _frame = HostBuffer(std::vector<uint8_t>(8192, 0), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "frame");
    }

    // Allocates and writes the material sets 0 to 3 of `pipeline`.
    std::vector<VkDescriptorSet> Bind(vyncore::Pipeline& pipeline)
    {
        std::vector<VkDescriptorSet> sets;
        for (uint32_t set = 0; set < 4; ++set) {
            sets.push_back(pipeline.allocateDescriptorSet(set));
        }
        _samplerInfos.assign(32, VkDescriptorImageInfo{_sampler->vkSampler(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
        _imageInfos.clear();
        for (const auto& texture : _textures) {
            _imageInfos.push_back({VK_NULL_HANDLE, texture->defaultView(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        }
        // Statically used arrays must be written whole: the last texture
        // fills the slots the material does not use.
        PadTo(_imageInfos, kArrayCapacity);
        std::vector<VkWriteDescriptorSet> writes = {
            pipeline.imageWrite(sets[1], "BindlessImage2D", 0, _imageInfos.data(), uint32_t(_imageInfos.size())),
            pipeline.imageWrite(sets[2], "BindlessSampler", 0, _samplerInfos.data(), uint32_t(_samplerInfos.size())),
        };
        if (_rayGeometry) {
            pipeline.writeBuffer(sets[0], "frame", *_frame);
            pipeline.writeBuffer(sets[3], "tavikMaskedGeometry", *_rayGeometry);
        } else {
            pipeline.writeBuffer(sets[0], "MVP", *_mvp);
            pipeline.writeBuffer(sets[3], "pickingIds", *_picking);
            pipeline.writeBuffer(sets[3], "drawTransforms", *_transforms);
            // Every element reads the material records; the fragment stage
            // only reads element 3.
            _bufferInfos.assign(5, VkDescriptorBufferInfo{_records->buffer(), 0, VK_WHOLE_SIZE});
            writes.push_back(
                pipeline.bufferWrite(sets[3], "bindlessBuffers", 0, _bufferInfos.data(), uint32_t(_bufferInfos.size())));
        }
        pipeline.updateDescriptors(writes.data(), writes.size());
        return sets;
    }

private:
    std::shared_ptr<vyncore::Buffer> _mvp, _records, _picking, _transforms, _frame, _rayGeometry, _rayIndices,
        _rayAttributes;
    std::shared_ptr<vyncore::Sampler> _sampler;
    std::vector<std::shared_ptr<vyncore::Texture>> _textures;
    std::vector<VkDescriptorImageInfo> _samplerInfos, _imageInfos;
    std::vector<VkDescriptorBufferInfo> _bufferInfos;
};

// Draws the material text `source` with `instance`'s parameters (its
// textures bound to `images`, in order) and a record header of `header`
// into an 8x8 G-buffer, or a depth target for the shadow pass, and returns
// the centre pixel. The triangle faces the viewer unless `backFacing`.
GBufferPixel DrawSource(const std::string& source, MaterialInstance instance,
                        const std::vector<std::array<uint8_t, 4>>& images, bool backFacing, Pass pass,
                        const RecordConstants& header)
{
    vyncore::Context& ctx = context();
    const std::vector<vyncore::CompiledEntryPoint> fragment =
        Compiler().compile("material_render", source, {pass == Pass::GBuffer ? "fragmentWithPicking" : "fragmentShadow"});
    const vyncore::CompiledEntryPoint vertex = Compiler().compileOne("material_vertex", TestShaderSource("material_test_vertex.slang"), "vertexMain");
    auto vertexModule = Module(vertex);
    auto fragmentModule = Module(fragment[0]);

    vyncore::GraphicsPipelineDesc desc;
    desc.vertex = vertexModule;
    desc.fragment = fragmentModule;
    if (pass == Pass::GBuffer) {
        desc.colorFormats = kGBufferFormats;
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
    desc.layoutOptions.arrayCapacities = {{"BindlessImage2D", kArrayCapacity}};
    auto pipeline = vyncore::Pipeline::createGraphics(&ctx, desc, "generated material");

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

    MaterialResources resources(instance, images, 1, header);
    const std::vector<VkDescriptorSet> sets = resources.Bind(*pipeline);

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
        pipeline->bindDescriptorSets(cmd, sets.data(), uint32_t(sets.size()), 0);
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
    read(0, pixel.baseColorMetallic.data(), 16);
    read(1, pixel.normalRoughness.data(), 16);
    read(2, pixel.emissionSpecular.data(), 16);
    read(3, pixel.material.data(), 16);
    read(6, &pixel.primId, 4);
    read(7, &pixel.instanceId, 4);
    return pixel;
}

// A generated material with an all-zero record header.
GBufferPixel Draw(const MaterialInstance& instance, const std::vector<std::array<uint8_t, 4>>& images,
                  bool backFacing = false, Pass pass = Pass::GBuffer)
{
    return DrawSource(MakeGBufferMaterialSource(instance.shader->source), instance, images, backFacing, pass, {});
}

MaterialInstance Generate(const std::string& fixture, const std::string& material)
{
    MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
    return generator.Generate(ReadFixture(fixture)->getNode(material));
}

TEST(GeneratedMaterialRender, StandardSurfaceWritesItsParameters)
{
    const GBufferPixel pixel = Draw(Generate("standard_surface.mtlx", "M_red"), {});
    // base 1 (the definition's default) times base_color 0.8, 0.1, 0.1.
    EXPECT_NEAR(pixel.baseColorMetallic[0], 0.8f, 1e-4f);
    EXPECT_NEAR(pixel.baseColorMetallic[1], 0.1f, 1e-4f);
    EXPECT_NEAR(pixel.baseColorMetallic[2], 0.1f, 1e-4f);
    EXPECT_NEAR(pixel.baseColorMetallic[3], 0.25f, 1e-4f);
    EXPECT_NEAR(pixel.normalRoughness[3], 0.4f, 1e-4f);
    // The geometric normal (0, 0, 1), in world space.
    EXPECT_NEAR(pixel.normalRoughness[0], 0.0f, 1e-3f);
    EXPECT_NEAR(pixel.normalRoughness[2], 1.0f, 1e-3f);
    EXPECT_EQ(pixel.material[0], 0.0f) << "no transmission";
    EXPECT_EQ(pixel.material[1], 1.0f) << "lit, fully covered";
    EXPECT_EQ(pixel.primId, kPrimId);
    EXPECT_EQ(pixel.instanceId, kInstanceId);
}

TEST(GeneratedMaterialRender, UsdPreviewSurfaceSamplesItsTexture)
{
    MaterialInstance instance = Generate("usd_preview_image.mtlx", "M_preview");
    ASSERT_EQ(instance.textures.size(), 1u);
    // An sRGB texel of (255, 128, 0): linear 1, 0.2158, 0.
    const GBufferPixel pixel = Draw(instance, {{255, 128, 0, 255}});
    EXPECT_NEAR(pixel.baseColorMetallic[0], 1.0f, 2e-3f);
    EXPECT_NEAR(pixel.baseColorMetallic[1], 0.2158f, 2e-3f);
    EXPECT_NEAR(pixel.baseColorMetallic[2], 0.0f, 2e-3f);
    EXPECT_NEAR(pixel.normalRoughness[3], 0.6f, 1e-4f);
}

TEST(GeneratedMaterialRender, MaskedMaterialCutsOut)
{
    // The leaf's alpha texel below the cutoff discards the fragment: the
    // targets keep their clear value.
    const GBufferPixel cut = Draw(Generate("masked.mtlx", "M_leaf"), {{0, 0, 0, 0}});
    EXPECT_EQ(cut.primId, 0);
    EXPECT_EQ(cut.baseColorMetallic[3], 0.0f);
    const GBufferPixel kept = Draw(Generate("masked.mtlx", "M_leaf"), {{255, 255, 255, 255}});
    EXPECT_EQ(kept.primId, kPrimId);
    EXPECT_NEAR(kept.baseColorMetallic[1], 0.5f, 1e-3f);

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
    EXPECT_NEAR(pixel.baseColorMetallic[0], 0.18f, 1e-4f);
    EXPECT_NEAR(pixel.baseColorMetallic[3], 0.0f, 1e-6f);
    EXPECT_NEAR(pixel.normalRoughness[3], std::sqrt(0.05f), 1e-4f);
    EXPECT_NEAR(pixel.emissionSpecular[3], 1.0f, 1e-4f);
}

} // namespace

namespace {

TEST(GeneratedMaterialRender, TwoSidedMaterialShadesEachSideWithItsShader)
{
    const MaterialInstance instance = Generate("two_sided.mtlx", "M_two_sided");
    const GBufferPixel front = Draw(instance, {});
    EXPECT_NEAR(front.baseColorMetallic[0], 0.1f, 1e-4f);
    EXPECT_NEAR(front.baseColorMetallic[1], 0.6f, 1e-4f);
    EXPECT_NEAR(front.normalRoughness[2], 1.0f, 1e-3f); // +z
    const GBufferPixel back = Draw(instance, {}, true);
    EXPECT_NEAR(back.baseColorMetallic[0], 0.6f, 1e-4f);
    EXPECT_NEAR(back.baseColorMetallic[1], 0.1f, 1e-4f);
    EXPECT_NEAR(back.normalRoughness[2], -1.0f, 1e-3f); // the normal turns to the viewer: -z
    // Both sides read the shared roughness node.
    EXPECT_NEAR(front.normalRoughness[3], 0.3f, 1e-4f);
    EXPECT_NEAR(back.normalRoughness[3], 0.3f, 1e-4f);
}

} // namespace

namespace {

constexpr VkBufferUsageFlags kBuildInput = VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                           VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

void AccelerationBarrier(VkCommandBuffer cmd, VkPipelineStageFlags destination)
{
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
    barrier.dstAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR;
    context().vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, destination, 0, 1,
                                        &barrier, 0, nullptr, 0, nullptr);
}

// The masked leaf's any-hit entry on shadow rays through a non-opaque
// triangle whose texcoord u runs from 0 at its left corner to 1 at its right
// one, over a two-texel alpha image: transparent left half, opaque right
// half. Rays are blocked only where the interpolated u reads the opaque
// texel.
TEST(GeneratedMaterialRender, AnyHitShadowsFollowTheMaterialsCutOut)
{
    vyncore::Context& ctx = context();
    ASSERT_TRUE(ctx.rayTracingEnabled());
    constexpr uint32_t kRays = 16;
    const std::array<float, 9> corners = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
    const std::vector<uint32_t> indices = {0, 1, 2};
    const std::vector<float> texcoords = {0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f};

    vyncore::AccelerationStructure::MeshBuffers mesh;
    mesh.vertices = ctx.createHostBuffer(sizeof(corners), kBuildInput, "leaf vertices");
    mesh.vertices->write(corners.data(), sizeof(corners));
    mesh.indices = ctx.createHostBuffer(indices.size() * 4, kBuildInput, "leaf indices");
    mesh.indices->write(indices.data(), indices.size() * 4);
    mesh.vertexStride = 3 * sizeof(float);
    auto bottom = vyncore::AccelerationStructure::createBottomLevel(ctx, "leaf BLAS");
    const vyncore::AccelerationStructure::Range range{0, 3, 0, 3};
    bottom->prepareTriangles(mesh, &range, 1, false, false);
    VkAccelerationStructureInstanceKHR instance{};
    instance.transform.matrix[0][0] = instance.transform.matrix[1][1] = instance.transform.matrix[2][2] = 1.0f;
    instance.mask = 0xFF;
    instance.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
    instance.accelerationStructureReference = bottom->deviceAddress();
    auto instances = ctx.createHostBuffer(sizeof(instance), kBuildInput, "leaf instance");
    instances->write(&instance, sizeof(instance));
    auto top = vyncore::AccelerationStructure::createTopLevel(ctx, "leaf TLAS");
    top->prepareInstances(instances->deviceAddress(), 1);
    auto bottomScratch = vyncore::AccelerationStructure::createScratchBuffer(ctx, bottom->buildScratchSize(), "scratch");
    auto topScratch = vyncore::AccelerationStructure::createScratchBuffer(ctx, top->buildScratchSize(), "scratch");

    MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
    const MaterialInstance leaf = generator.Generate(ReadFixture("masked.mtlx")->getNode("M_leaf"));
    const vyncore::CompiledEntryPoint anyHit =
        Compiler().compileOne("material_anyhit", MakeAnyHitMaterialSource(leaf.shader->source), "anyHitShadow");
    const std::string rays = TestShaderSource("material_test_rays.slang");
    auto rayGen = Module(Compiler().compileOne("material_rays", rays, "rayGenMain"));
    auto miss = Module(Compiler().compileOne("material_rays", rays, "missMain"));
    auto anyHitModule = Module(anyHit);
    vyncore::RayTracingPipelineDesc desc;
    desc.rayGeneration = rayGen;
    desc.miss = {miss};
    desc.hitGroups = {vyncore::HitGroupDesc{{}, anyHitModule}};
    desc.layoutOptions.includeUnused = true;
    desc.layoutOptions.arrayCapacities = {{"BindlessImage2D", kArrayCapacity}};
    auto pipeline = vyncore::Pipeline::createRayTracing(&ctx, desc, "material shadows");
    const vyncore::ShaderBindingTable table(&ctx, *pipeline);

    // Alpha 0 on the left texel, 1 on the right.
    MaterialResources resources(leaf, {{0, 0, 0, 0}, {255, 255, 255, 255}}, 2);
    resources.SetRayGeometry(indices, texcoords);
    std::vector<VkDescriptorSet> sets = resources.Bind(*pipeline);
    auto visibility = ctx.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R32_SFLOAT, 0,
                                        VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                        {kRays, kRays, 1}, 1, 1, 0, false, VK_SAMPLE_COUNT_1_BIT, "visibility");
    auto readback = ctx.createReadbackBuffer(kRays * kRays * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "visibility");
    sets.push_back(pipeline->allocateDescriptorSet(4));
    const VkAccelerationStructureKHR topHandle = top->handle();
    VkWriteDescriptorSetAccelerationStructureKHR sceneInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    sceneInfo.accelerationStructureCount = 1;
    sceneInfo.pAccelerationStructures = &topHandle;
    const VkWriteDescriptorSet sceneWrite = pipeline->accelerationStructureWrite(sets[4], "tavikTestScene", &sceneInfo);
    pipeline->updateDescriptors(&sceneWrite, 1);
    pipeline->writeImage(sets[4], "tavikTestVisibility", *visibility, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);

    runOnce([&](VkCommandBuffer cmd) {
        bottom->record(cmd, vyncore::AccelerationStructure::scratchAddress(ctx, *bottomScratch), false);
        AccelerationBarrier(cmd, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR);
        top->record(cmd, vyncore::AccelerationStructure::scratchAddress(ctx, *topScratch), false);
        AccelerationBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);
        visibility->transitionLayout(cmd, VK_IMAGE_LAYOUT_GENERAL);
        pipeline->bind(cmd);
        pipeline->bindDescriptorSets(cmd, sets.data(), uint32_t(sets.size()), 0);
        table.traceRays(cmd, kRays, kRays, 1);
        visibility->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kRays, kRays, 1};
        ctx.vk().vkCmdCopyImageToBuffer(cmd, visibility->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        readback->buffer(), 1, &region);
    });

    readback->invalidate(0, VK_WHOLE_SIZE);
    const auto* values = static_cast<const float*>(readback->map());
    size_t blocked = 0, passed = 0;
    for (uint32_t y = 0; y < kRays; ++y) {
        for (uint32_t x = 0; x < kRays; ++x) {
            const float px = (x + 0.5f) / kRays * 2.0f - 1.0f;
            const float py = (y + 0.5f) / kRays * 2.0f - 1.0f;
            const bool inside = py > -0.5f && py < 0.5f && std::abs(px) < 0.5f * (0.5f - py);
            // u = x + 0.5 inside the triangle; keep clear of the texel edge.
            if (inside && std::abs(px) < 0.05f) {
                continue;
            }
            const float expected = inside && px > 0.0f ? 0.0f : 1.0f;
            EXPECT_EQ(values[y * kRays + x], expected) << "ray " << x << ", " << y;
            (expected == 0.0f ? blocked : passed) += 1;
        }
    }
    EXPECT_GT(blocked, 4u);
    EXPECT_GT(passed, 4u);
}

} // namespace

namespace {

// Matrices are packed row after row and loaded back as rows: (1, 0, 0)
// times the matrix is its first row, as MaterialX defines transformmatrix.
TEST(GeneratedMaterialRender, MatrixParametersKeepTheirRows)
{
    mx::DocumentPtr source = ReadDocumentText(R"(
  <transformmatrix name="t" type="vector3">
    <input name="in" type="vector3" value="1, 0, 0" />
    <input name="mat" type="matrix33" value="0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9" />
  </transformmatrix>
  <convert name="c" type="color3"><input name="in" type="vector3" nodename="t" /></convert>
  <surface_unlit name="u" type="surfaceshader"><input name="emission_color" type="color3" nodename="c" /></surface_unlit>)");
    MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
    const MaterialInstance instance = generator.Generate(source->getNode("u"));
    const auto matrix = std::find_if(instance.shader->parameters.begin(), instance.shader->parameters.end(),
                                     [](const TavikParameter& p) { return p.type == "matrix33"; });
    ASSERT_NE(matrix, instance.shader->parameters.end());
    float packed[9];
    std::memcpy(packed, instance.parameters.data() + matrix->offset, sizeof(packed));
    for (int i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(packed[i], 0.1f * float(i + 1)) << i;
    }
    const GBufferPixel pixel = Draw(instance, {});
    EXPECT_NEAR(pixel.emissionSpecular[0], 0.1f, 1e-5f);
    EXPECT_NEAR(pixel.emissionSpecular[1], 0.2f, 1e-5f);
    EXPECT_NEAR(pixel.emissionSpecular[2], 0.3f, 1e-5f);
    EXPECT_EQ(pixel.material[1], -1.0f); // unlit, fully covered
}

} // namespace

namespace {

// The material of draws without a generated shader shades with its record
// header's fallback constants through the same entries and packing.
TEST(GeneratedMaterialRender, ConstantMaterialShadesWithTheRecordsFallbackConstants)
{
    const std::string source = "#include \"constant_material.slang\"\n";
    const RecordConstants constants = {0.3f, 0.6f, 0.9f, 1.0f, 0.5f, 0.25f, 0.0f, 0.7f, 0.35f};
    const GBufferPixel pixel = DrawSource(source, MaterialInstance{}, {}, false, Pass::GBuffer, constants);
    EXPECT_EQ(pixel.baseColorMetallic, (std::array<float, 4>{0.3f, 0.6f, 0.9f, 0.7f}));
    EXPECT_EQ(pixel.emissionSpecular, (std::array<float, 4>{0.5f, 0.25f, 0.0f, 1.0f}));
    EXPECT_NEAR(pixel.normalRoughness[2], 1.0f, 1e-3f);
    EXPECT_EQ(pixel.normalRoughness[3], 0.35f);
    EXPECT_EQ(pixel.material, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(pixel.primId, kPrimId);
    EXPECT_EQ(pixel.instanceId, kInstanceId);

    // An opacity below one half cuts the draw out of the G-buffer and the
    // shadow map alike.
    RecordConstants clear = constants;
    clear[3] = 0.2f;
    EXPECT_EQ(DrawSource(source, MaterialInstance{}, {}, false, Pass::GBuffer, clear).primId, 0);
    EXPECT_EQ(DrawSource(source, MaterialInstance{}, {}, false, Pass::Shadow, clear).depth, 1.0f);
    EXPECT_NEAR(DrawSource(source, MaterialInstance{}, {}, false, Pass::Shadow, constants).depth, 0.5f, 1e-6f);

    // Its any-hit variant compiles against the ray-traced shadow layout.
    const vyncore::CompiledEntryPoint anyHit =
        Compiler().compileOne("constant_anyhit", "#define TAVIK_ANY_HIT\n" + source, "anyHitShadow");
    EXPECT_FALSE(anyHit.spirv.empty());
}

} // namespace
