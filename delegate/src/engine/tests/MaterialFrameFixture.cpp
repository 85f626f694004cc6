// G-buffer frames of generated materials (MaterialFrameFixture.h).

#include "MaterialFrameFixture.h"

#include "FrameOutputs.h"

#include "RendererImpl.h"

#include "MaterialTestSupport.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "ShaderModule.h"
#include "Texture.h"

#include "vynengine/VynMaterialSystem.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace vynengine::testing {

namespace {

// The usage flags beyond `attachment` are for reading back: Render reads the prim ids out of one
// of these images after the frame. One mip, one layer and one sample, so a pixel of the image is a
// pixel of the frame.
std::shared_ptr<vyncore::Texture> MakeMaterialOutput(VkFormat format, VkImageUsageFlags attachment)
{
    return SharedContext()->createTexture(VK_IMAGE_TYPE_2D, format, 0,
                                          attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                          {kSize, kSize, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                          VK_SAMPLE_COUNT_1_BIT, "test output");
}

} // namespace

std::shared_ptr<SceneGeometry> Square(float cx)
{
    auto g = std::make_shared<SceneGeometry>();
    // Corners run counter-clockwise seen from +z, starting at the lower left. Texture coordinates
    // follow the same order, so v grows upwards while image rows count down.
    g->positions = {{cx - 1, -1, 0}, {cx + 1, -1, 0}, {cx + 1, 1, 0}, {cx - 1, 1, 0}};
    g->normals.assign(4, glm::vec3(0, 0, 1));
    g->texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both triangles share the diagonal from corner 0 to corner 2, lower left to upper right. The
    // wire test counts on it: its pixels left and right of the middle lie in different triangles.
    g->triangles = {0, 1, 2, 0, 2, 3};
    g->triangleFaces = {0, 1};
    return g;
}

std::shared_ptr<const material::MaterialSource> Source(MaterialX::DocumentPtr document, const std::string& element)
{
    auto source = std::make_shared<material::MaterialSource>();
    source->document = std::move(document);
    source->element = element;
    return source;
}

std::unique_ptr<Renderer> MakeMaterialRenderer(const TemporaryFolder& shaders, const TemporaryFolder& spirv,
                                               uint64_t generationThreads)
{
    RendererCreateInfo info = MakeCreateInfoWithShaders(shaders);
    info.materialLibrary = (material::testing::ResourceDirectory() / "materialx").string();
    info.materialGenerationThreads = generationThreads;
    info.spirvCacheDirectory = spirv.Path().string();
    // Has to come before the move below, which hands `info` over to the renderer.
    UseVynMaterialSystem(info);
    return std::make_unique<Renderer>(std::move(info));
}

void BindMaterial(Scene& scene, const std::string& mesh, const std::shared_ptr<const material::MaterialSource>& source,
                  const glm::vec3& fallback)
{
    // The material's key is the mesh path plus a suffix, "/square" giving "/square_material", and
    // the mesh's materialPath must repeat it exactly. Both lookups create a missing entry, and
    // binding the same mesh again overwrites its material.
    SceneMaterial& material = scene.materials[mesh + "_material"];
    material.source = source;
    material.hasSurface = true;
    material.baseColor = fallback;
    material.opacity = 1.0f;
    material.roughness = 0.5f;
    scene.meshes[mesh].materialPath = mesh + "_material";
}

void SyncUntilCompiled(Renderer& renderer, const Scene& scene, const ImageProvider& provider)
{
    // Two rounds because the work has two stages: a generated shader has to be picked up by a sync
    // before its compilation can be waited for. The sync after the loop applies what the second
    // wait finished.
    for (int i = 0; i < 2; ++i) {
        renderer.Sync(scene, provider);
        renderer.WaitForMaterialWork();
    }
    renderer.Sync(scene, provider);
}

::testing::AssertionResult Near(glm::vec3 actual, glm::vec3 expected)
{
    // The difference is absolute and per component, so 0.79 matches 0.8 but 0.77 does not. A NaN
    // fails every comparison and so counts as a mismatch. Callers passing a G-buffer texel lose
    // its fourth component, so metallic needs its own check.
    const glm::vec3 d = glm::abs(actual - expected);
    if (d.x <= kTolerance && d.y <= kTolerance && d.z <= kTolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

MaterialFrameTest::MaterialFrameTest()
{
    provider.decode = [](const SceneTextureBinding&, int) {
        DecodedImage image;
        image.width = 2;
        image.height = 1;
        image.rgba8 = {255, 0, 0, 255, 0, 0, 255, 255};
        return image;
    };
    // Two texels of four bytes, matching the image decoded above.
    provider.estimateBytes = [](const std::string&) { return uint64_t{8}; };
    provider.decodeThreads = 1;
    color = MakeMaterialOutput(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    depth = MakeMaterialOutput(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    // Signed integers keep ids exact, including the clear value of -1.
    primIds = MakeMaterialOutput(VK_FORMAT_R32_SINT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    instanceIds = MakeMaterialOutput(VK_FORMAT_R32_SINT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);

    vyncore::ComputePipelineDesc desc;
    // GCC 12 at -O2 takes the moved string's short buffer for its whole text
    // and reports an overflow that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    const auto module = SharedContext()->loadShaderModule(
        std::string(TAVIK_ENGINE_TEST_SHADER_DIR) + "/gbuffer_probe.slang", VK_SHADER_STAGE_COMPUTE_BIT, "main");
#pragma GCC diagnostic pop
    desc.compute = module;
    probe = vyncore::Pipeline::createCompute(SharedContext().get(), desc, "G-buffer probe");
    // Nearest filtering and clamping keep neighbouring pixels from being mixed into a value that
    // is read back.
    nearest = SharedContext()->createSampler(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                             VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                             VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f, "probe");
}

void MaterialFrameTest::Make(uint64_t generationThreads)
{
    // The new renderer is built before the old one is destroyed, and both use the same two
    // folders. Call this before syncing or rendering, which dereference `renderer`.
    renderer = MakeMaterialRenderer(shaders, spirv, generationThreads);
}

void MaterialFrameTest::AddSquare(const std::string& path, float cx,
                                  const std::shared_ptr<const material::MaterialSource>& source, int32_t primId)
{
    SceneMesh& mesh = scene.meshes[path];
    mesh.geometry = Square(cx);
    mesh.primId = primId;
    mesh.instanceId = primId;
    BindMaterial(scene, path, source, fallback);
}

void MaterialFrameTest::SyncUntilCompiled()
{
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    testing::SyncUntilCompiled(*renderer, scene, provider);
}

FrameRequest MaterialFrameTest::Request() const
{
    FrameRequest request;
    // SetFrontView takes these by position, so the order of the four matters.
    const vyncore::Texture* const textures[4] = {color.get(), depth.get(), primIds.get(), instanceIds.get()};
    SetFrontView(request, textures, kSize);
    request.cameraPath = "/camera";
    for (const auto& [path, mesh] : scene.meshes) {
        request.meshPaths.insert(path);
    }
    request.clearPrimId = kClearPrimId;
    request.clearInstanceId = kClearPrimId;
    return request;
}

Frame MaterialFrameTest::Render(const SurfaceLook& look)
{
    Renderer::Impl& engine = renderer->State();
    FrameRequest request = Request();
    request.look = look;
    RecordResult result; // keeps what the commands use until they ran
    MakeSubmit()([&](VkCommandBuffer cmd) { result = engine.RecordFrame(cmd, request, 0); });
    Frame frame;
    // Base colour comes from the engine's own G-buffer, not from `color`, so the tests compare
    // material values before lighting.
    frame.baseColor = ReadTarget(*engine.frameSlots.at(0)->targets->gBuffer[0]);
    // No command buffer is passed, so this only tells the texture object which layout the frame
    // left the image in. ReadTexture needs that to be right.
    primIds->setLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    const std::vector<uint8_t> bytes = ReadTexture(*primIds, 0);
    // Four bytes per id: 64 x 64 pixels give 16384 bytes and 4096 ids.
    frame.primIds.resize(bytes.size() / 4);
    std::memcpy(frame.primIds.data(), bytes.data(), bytes.size());
    return frame;
}

void SaveBaseColour(const Frame& frame, const std::string& name)
{
    std::vector<uint8_t> rgba(kSize * kSize * 4);
    for (size_t i = 0; i < frame.baseColor.size(); ++i) {
        // Clamped first, since a value outside 0 to 1 would not fit a byte, then rounded: 0.8
        // becomes 204.
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + c] = uint8_t(std::lround(std::clamp(frame.baseColor[i][c], 0.0f, 1.0f) * 255.0f));
        // Opaque, because the source's fourth component is metallic and would show up as
        // transparency in the image.
        rgba[i * 4 + 3] = 255;
    }
    demo::WritePng(std::filesystem::path(::testing::TempDir()) / (name + ".png"), rgba, kSize, kSize);
}

std::vector<glm::vec4> MaterialFrameTest::ReadTarget(const vyncore::Texture& target)
{
    // 16 bytes a texel, 65536 in all. The probe writes full floats whatever the target's format,
    // so one path reads each G-buffer target.
    const size_t bytes = sizeof(glm::vec4) * kSize * kSize;
    auto buffer = SharedContext()->createHostBuffer(bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "probe");
    const VkDescriptorSet set = probe->allocateDescriptorSet(0);
    // Uses the layout the texture object currently records, so that record must match the image's
    // real state when the probe runs.
    const VkDescriptorImageInfo image{nearest->vkSampler(), target.defaultView(), target.layout()};
    const VkDescriptorBufferInfo texels{buffer->buffer(), 0, VK_WHOLE_SIZE};
    // Bindings are found by name, so "image" and "texels" must stay the names used in
    // gbuffer_probe.slang.
    const VkWriteDescriptorSet writes[] = {probe->imageWrite(set, "image", 0, &image, 1),
                                           probe->bufferWrite(set, "texels", 0, &texels, 1)};
    probe->updateDescriptors(writes, 2);
    MakeSubmit()([&](VkCommandBuffer cmd) {
        probe->bind(cmd);
        probe->bindDescriptorSets(cmd, &set, 1, 0);
        const uint32_t size[2] = {kSize, kSize};
        probe->pushConstants(cmd, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(size), size);
        // Eight groups along each axis for 64 pixels. The division rounds down, so kSize must stay
        // a multiple of 8 or the last columns and rows would be left out.
        SharedContext()->vk().vkCmdDispatch(cmd, kSize / 8, kSize / 8, 1);
    });
    probe->freeDescriptorSet(set);
    std::vector<glm::vec4> out(kSize * kSize);
    // Makes the GPU's writes visible to the CPU, so it has to come before the copy from mapped
    // memory.
    buffer->invalidate(0, bytes);
    std::memcpy(out.data(), buffer->map(), bytes);
    return out;
}

} // namespace vynengine::testing
