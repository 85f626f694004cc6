// Generated materials in the engine's frame on the software device, with
// the MaterialX-backed material system. G-buffer checks on squares facing
// the camera (the targets have no transfer usage, so a compute probe copies
// them out): a standard_surface, a textured UsdPreviewSurface (from a
// fixture and from a network the delegate's material conversion made),
// UDIM tiles, a masked leaf, a transmissive material, the two materials of
// an imported ".mtlx" document, and the fallback constants that draw while
// a material generates or when it fails. Then whole frames of the frame
// tests' scene: a generated colour lit on the sphere, and a masked box whose
// cut-out lets the sun through shadow maps and ray-traced shadows.

#include "EngineFixture.h"
#include "FrameScene.h"
#include "RendererImpl.h"

#include "MaterialConversion.h"
#include "MaterialKeys.h"
#include "MaterialSource.h"
#include "MaterialTestSupport.h"

#include "Buffer.h"
#include "Context.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "ShaderModule.h"
#include "Texture.h"

#include "vynengine/VynMaterialSystem.h"

#include <MaterialXFormat/XmlIo.h>

#include <pxr/sdf/assetPath.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vynengine {
namespace {

using ::testing::HasSubstr;
using testing::TemporaryFolder;
namespace fs = std::filesystem;

constexpr uint32_t kSize = 64;
constexpr int32_t kClearPrimId = -1;
// Half floats and interpolation; far below the distance between the colours
// the tests tell apart.
constexpr float kTolerance = 0.02f;

// Pixels of a square of half width 1 at the origin, seen from z = 3 with a
// 60 degree field: texture coordinate u = 0.243 and u = 0.757 on the middle
// row, just outside the centres of a two-texel image's texels, so that
// filtering reads one texel only.
constexpr uint32_t kLeftX = 22;
constexpr uint32_t kRightX = 41;
constexpr uint32_t kMiddleY = 32;

std::shared_ptr<SceneGeometry> Square(float cx)
{
    auto g = std::make_shared<SceneGeometry>();
    g->positions = {{cx - 1, -1, 0}, {cx + 1, -1, 0}, {cx + 1, 1, 0}, {cx - 1, 1, 0}};
    g->normals.assign(4, glm::vec3(0, 0, 1));
    g->texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    g->triangles = {0, 1, 2, 0, 2, 3};
    g->triangleFaces = {0, 1};
    return g;
}

std::shared_ptr<vyncore::Texture> MakeOutput(VkFormat format, VkImageUsageFlags attachment)
{
    return testing::SharedContext()->createTexture(VK_IMAGE_TYPE_2D, format, 0,
                                                   attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                       VK_IMAGE_USAGE_SAMPLED_BIT,
                                                   {kSize, kSize, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                                   false, VK_SAMPLE_COUNT_1_BIT, "test output");
}

std::shared_ptr<const material::MaterialSource> Source(MaterialX::DocumentPtr document, const std::string& element = "")
{
    auto source = std::make_shared<material::MaterialSource>();
    source->document = std::move(document);
    source->element = element;
    return source;
}

// The materials of a document the ".mtlx" file format imports.
MaterialX::DocumentPtr ImportedDocument(const std::string& name)
{
    MaterialX::DocumentPtr document = MaterialX::createDocument();
    MaterialX::readFromXmlFile(document, MaterialX::FilePath(std::string(TAVIK_MTLX_FIXTURE_DIR) + "/" + name));
    document->setDataLibrary(material::testing::InstalledLibrary()->document);
    return document;
}

// An engine with the MaterialX-backed material system over the build's
// shader folder.
std::unique_ptr<Renderer> MakeMaterialRenderer(const TemporaryFolder& shaders, const TemporaryFolder& spirv,
                                               uint64_t generationThreads)
{
    RendererCreateInfo info = testing::MakeCreateInfoWithShaders(shaders);
    info.materialLibrary = (material::testing::ResourceDirectory() / "materialx").string();
    info.materialGenerationThreads = generationThreads;
    info.spirvCacheDirectory = spirv.Path().string();
    UseVynMaterialSystem(info);
    return std::make_unique<Renderer>(std::move(info));
}

// Binds `mesh` to a material "<mesh>_material" of `source` whose fallback
// constants are `fallback`, opaque, roughness 0.5.
void BindMaterial(Scene& scene, const std::string& mesh, const std::shared_ptr<const material::MaterialSource>& source,
                  const glm::vec3& fallback)
{
    SceneMaterial& material = scene.materials[mesh + "_material"];
    material.source = source;
    material.hasSurface = true;
    material.baseColor = fallback;
    material.opacity = 1.0f;
    material.roughness = 0.5f;
    scene.meshes[mesh].materialPath = mesh + "_material";
}

// Syncs until generation and compilation have finished and are applied.
void SyncUntilCompiled(Renderer& renderer, const Scene& scene, const ImageProvider& provider)
{
    for (int i = 0; i < 2; ++i) {
        renderer.Sync(scene, provider);
        renderer.WaitForMaterialWork();
    }
    renderer.Sync(scene, provider);
}

struct Frame {
    std::vector<glm::vec4> baseColor; // rgb base colour, a metallic
    std::vector<int32_t> primIds;

    glm::vec4 BaseAt(uint32_t x, uint32_t y) const { return baseColor.at(y * kSize + x); }
    int32_t PrimAt(uint32_t x, uint32_t y) const { return primIds.at(y * kSize + x); }
};

::testing::AssertionResult Near(glm::vec3 actual, glm::vec3 expected)
{
    const glm::vec3 d = glm::abs(actual - expected);
    if (d.x <= kTolerance && d.y <= kTolerance && d.z <= kTolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

struct MaterialFrameTest : ::testing::Test {
    TemporaryFolder shaders;
    TemporaryFolder spirv;
    Scene scene;
    // Every texture decodes as two texels, red then blue; float images read
    // red, so an opacity map is 1 on the left and 0 on the right.
    ImageProvider provider;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<vyncore::Texture> color, depth, primIds, instanceIds;
    std::shared_ptr<vyncore::Pipeline> probe;
    std::shared_ptr<vyncore::Sampler> nearest;
    const glm::vec3 fallback{0.1f, 0.9f, 0.3f};

    MaterialFrameTest()
    {
        provider.decode = [](const SceneTextureBinding&, int) {
            DecodedImage image;
            image.width = 2;
            image.height = 1;
            image.rgba8 = {255, 0, 0, 255, 0, 0, 255, 255};
            return image;
        };
        provider.estimateBytes = [](const std::string&) { return uint64_t{8}; };
        provider.decodeThreads = 1;
        color = MakeOutput(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
        depth = MakeOutput(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
        primIds = MakeOutput(VK_FORMAT_R32_SINT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
        instanceIds = MakeOutput(VK_FORMAT_R32_SINT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);

        vyncore::ComputePipelineDesc desc;
        const auto module = testing::SharedContext()->loadShaderModule(
            std::string(TAVIK_ENGINE_TEST_SHADER_DIR) + "/gbuffer_probe.slang", VK_SHADER_STAGE_COMPUTE_BIT, "main");
        desc.compute = module;
        probe = vyncore::Pipeline::createCompute(testing::SharedContext().get(), desc, "G-buffer probe");
        nearest = testing::SharedContext()->createSampler(
            VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
            VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f, "probe");
    }

    void Make(uint64_t generationThreads) { renderer = MakeMaterialRenderer(shaders, spirv, generationThreads); }

    void AddSquare(const std::string& path, float cx, const std::shared_ptr<const material::MaterialSource>& source,
                   int32_t primId)
    {
        SceneMesh& mesh = scene.meshes[path];
        mesh.geometry = Square(cx);
        mesh.primId = primId;
        mesh.instanceId = primId;
        BindMaterial(scene, path, source, fallback);
    }

    void SyncUntilCompiled() { vynengine::SyncUntilCompiled(*renderer, scene, provider); }

    FrameRequest Request() const
    {
        FrameRequest request;
        const vyncore::Texture* textures[] = {color.get(), depth.get(), primIds.get(), instanceIds.get()};
        for (size_t i = 0; i < 4; ++i) {
            const vyncore::Texture& t = *textures[i];
            request.outputs[i] = {t.image(), t.defaultView(), static_cast<uint32_t>(t.format()), kSize, kSize,
                                  static_cast<uint32_t>(VK_IMAGE_LAYOUT_UNDEFINED)};
        }
        request.view = glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
        // Reversed depth; the engine's flipped viewport puts +Y at the top.
        glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
        glm::mat4 reverse(1.0f);
        reverse[2][2] = -1.0f;
        reverse[3][2] = 1.0f;
        request.projection = reverse * projection;
        request.cameraPath = "/camera";
        for (const auto& [path, mesh] : scene.meshes) {
            request.meshPaths.insert(path);
        }
        request.clearPrimId = kClearPrimId;
        request.clearInstanceId = kClearPrimId;
        return request;
    }

    Frame Render()
    {
        Renderer::Impl& engine = renderer->State();
        const FrameRequest request = Request();
        RecordResult result; // keeps what the commands use until they ran
        testing::MakeSubmit()([&](VkCommandBuffer cmd) { result = engine.RecordFrame(cmd, request, 0); });
        Frame frame;
        frame.baseColor = ReadTarget(*engine.frameSlots.at(0)->targets->gBuffer[0]);
        primIds->setLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        const std::vector<uint8_t> bytes = testing::ReadTexture(*primIds, 0);
        frame.primIds.resize(bytes.size() / 4);
        std::memcpy(frame.primIds.data(), bytes.data(), bytes.size());
        return frame;
    }

    std::vector<glm::vec4> ReadTarget(const vyncore::Texture& target)
    {
        const size_t bytes = sizeof(glm::vec4) * kSize * kSize;
        auto buffer = testing::SharedContext()->createHostBuffer(bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "probe");
        const VkDescriptorSet set = probe->allocateDescriptorSet(0);
        const VkDescriptorImageInfo image{nearest->vkSampler(), target.defaultView(), target.layout()};
        const VkDescriptorBufferInfo texels{buffer->buffer(), 0, VK_WHOLE_SIZE};
        const VkWriteDescriptorSet writes[] = {probe->imageWrite(set, "image", 0, &image, 1),
                                               probe->bufferWrite(set, "texels", 0, &texels, 1)};
        probe->updateDescriptors(writes, 2);
        testing::MakeSubmit()([&](VkCommandBuffer cmd) {
            probe->bind(cmd);
            probe->bindDescriptorSets(cmd, &set, 1, 0);
            const uint32_t size[2] = {kSize, kSize};
            probe->pushConstants(cmd, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(size), size);
            testing::SharedContext()->vk().vkCmdDispatch(cmd, kSize / 8, kSize / 8, 1);
        });
        probe->freeDescriptorSet(set);
        std::vector<glm::vec4> out(kSize * kSize);
        buffer->invalidate(0, bytes);
        std::memcpy(out.data(), buffer->map(), bytes);
        return out;
    }
};

struct ColourCase {
    const char* name;
    const char* fixture;
    glm::vec3 left;  // base colour at u = 0.25
    glm::vec3 right; // and at u = 0.75
    float metallic;
};

TEST_F(MaterialFrameTest, GeneratedMaterialsWriteTheirBaseColourIntoTheGBuffer)
{
    const ColourCase cases[] = {
        // base (1 by default) x base_color.
        {"standard_surface", "standard_surface.mtlx", {0.8f, 0.1f, 0.1f}, {0.8f, 0.1f, 0.1f}, 0.25f},
        // diffuseColor from the image: red on the left, blue on the right.
        {"UsdPreviewSurface with a texture", "usd_preview_image.mtlx", {1, 0, 0}, {0, 0, 1}, 0.0f},
    };
    for (const ColourCase& test : cases) {
        SCOPED_TRACE(test.name);
        scene = Scene();
        AddSquare("/square", 0.0f, Source(material::testing::ReadFixture(test.fixture)), 5);
        Make(0);
        SyncUntilCompiled();
        ASSERT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);

        const Frame frame = Render();
        EXPECT_TRUE(Near(frame.BaseAt(kLeftX, kMiddleY), test.left));
        EXPECT_TRUE(Near(frame.BaseAt(kRightX, kMiddleY), test.right));
        EXPECT_NEAR(frame.BaseAt(kLeftX, kMiddleY).a, test.metallic, kTolerance);
        EXPECT_FALSE(Near(frame.BaseAt(kLeftX, kMiddleY), fallback)) << "not the fallback constants";
        EXPECT_EQ(frame.PrimAt(kLeftX, kMiddleY), 5);
        EXPECT_EQ(frame.PrimAt(2, 2), kClearPrimId) << "outside the square";
        // The square faces the camera: its front side, normal +z.
        const glm::vec4 normal =
            ReadTarget(*renderer->State().frameSlots.at(0)->targets->gBuffer[1]).at(kMiddleY * kSize + kLeftX);
        EXPECT_TRUE(Near(glm::vec3(normal), {0, 0, 1}));
    }
}

// A UsdPreviewSurface network as the scene feed hands it to the delegate:
// diffuseColor from a UsdUVTexture read with the "st" primvar, converted
// into the material record whose constants and source reach the engine.
TEST_F(MaterialFrameTest, AConvertedUsdPreviewSurfaceNetworkSamplesItsTexture)
{
    using namespace pxr;
    HdTavikMaterialNetwork network;
    const SdfPath surface("/Looks/Tex/Surface"), texture("/Looks/Tex/Image"), reader("/Looks/Tex/St");
    network.nodes[surface].nodeTypeId = TfToken("UsdPreviewSurface");
    network.nodes[surface].parameters[TfToken("roughness")] = VtValue(0.7f);
    network.nodes[surface].inputConnections[TfToken("diffuseColor")] = {{texture, TfToken("rgb")}};
    network.nodes[texture].nodeTypeId = TfToken("UsdUVTexture");
    network.nodes[texture].parameters[TfToken("file")] = VtValue(SdfAssetPath("albedo.png", "/textures/albedo.png"));
    network.nodes[texture].parameters[TfToken("wrapS")] = VtValue(TfToken("clamp"));
    network.nodes[texture].inputConnections[TfToken("st")] = {{reader, TfToken("result")}};
    network.nodes[reader].nodeTypeId = TfToken("UsdPrimvarReader_float2");
    network.nodes[reader].parameters[TfToken("varname")] = VtValue(TfToken("st"));
    network.terminals[TfToken("surface")] = {surface, TfToken("surface")};
    const HdTavikMaterialData record = HdTavikConvertMaterialWithLibrary(SdfPath("/Looks/Tex"), &network,
                                                                         material::testing::InstalledLibrary());
    ASSERT_TRUE(record.source);
    ASSERT_TRUE(record.hasSurface);

    AddSquare("/square", 0.0f, record.source, 5);
    SceneMaterial& material = scene.materials.at("/square_material");
    material.roughness = record.roughness;
    material.metallic = record.metallic;
    material.opacity = record.opacity;
    Make(0);
    SyncUntilCompiled();
    const Frame frame = Render();
    EXPECT_TRUE(Near(frame.BaseAt(kLeftX, kMiddleY), {1, 0, 0}));
    EXPECT_TRUE(Near(frame.BaseAt(kRightX, kMiddleY), {0, 0, 1}));
}

// A UDIM texture: tiles 1001, 1002 and 1011 on disk (decoded as red, blue
// and green), 1012 missing; the square's texture coordinates run over the
// four tiles.
TEST_F(MaterialFrameTest, UdimTilesAreChosenByTheTextureCoordinate)
{
    TemporaryFolder tiles;
    for (const char* tile : {"1001", "1002", "1011"}) {
        std::ofstream(tiles.Path() / ("albedo." + std::string(tile) + ".png")) << "tile";
    }
    provider.decode = [](const SceneTextureBinding& binding, int) {
        const auto has = [&](const char* tile) { return binding.file.find(tile) != std::string::npos; };
        DecodedImage image;
        image.rgba8 = {uint8_t(has("1001") ? 255 : 0), uint8_t(has("1011") ? 255 : 0), uint8_t(has("1002") ? 255 : 0),
                       255};
        return image;
    };
    const std::string file = (tiles.Path() / "albedo.<UDIM>.png").string();
    AddSquare("/square", 0.0f, Source(material::testing::ReadDocumentText(R"(
  <UsdPrimvarReader name="st_reader" type="vector2"><input name="varname" type="string" value="st" /></UsdPrimvarReader>
  <UsdUVTexture name="albedo" type="multioutput">
    <input name="file" type="filename" value=")" + file + R"(" />
    <input name="st" type="vector2" nodename="st_reader" />
  </UsdUVTexture>
  <UsdPreviewSurface name="preview" type="surfaceshader">
    <input name="diffuseColor" type="color3" nodename="albedo" output="rgb" />
  </UsdPreviewSurface>
  <surfacematerial name="M_udim" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="preview" />
  </surfacematerial>)")), 5);
    auto geometry = std::make_shared<SceneGeometry>(*scene.meshes.at("/square").geometry);
    for (glm::vec2& st : geometry->texcoords) {
        st *= 2.0f;
    }
    scene.meshes.at("/square").geometry = geometry;
    Make(0);
    SyncUntilCompiled();
    ASSERT_EQ(renderer->GetStats().at("materialUdimTextures"), 1.0);

    // Rows of v = 1.5 and v = 0.5 (image rows count down).
    const uint32_t upper = 22;
    const uint32_t lower = 41;
    const Frame frame = Render();
    EXPECT_TRUE(Near(frame.BaseAt(kLeftX, lower), {1, 0, 0})) << "tile 1001";
    EXPECT_TRUE(Near(frame.BaseAt(kRightX, lower), {0, 0, 1})) << "tile 1002";
    EXPECT_TRUE(Near(frame.BaseAt(kLeftX, upper), {0, 1, 0})) << "tile 1011";
    EXPECT_TRUE(Near(frame.BaseAt(kRightX, upper), {1, 1, 1})) << "tile 1012 has no file: no texture";
}

// A transmissive material is drawn by the transmissive G-buffer pass, which
// also uses its material pipeline: its colour and transmission land in the
// G-buffer, where the base pipeline would write the fallback and none.
TEST_F(MaterialFrameTest, ATransmissiveMaterialIsDrawnWithItsPipelineInTheTransmissivePass)
{
    AddSquare("/glass", 0.0f, Source(material::testing::ReadDocumentText(R"(
  <standard_surface name="glass" type="surfaceshader">
    <input name="base_color" type="color3" value="0.2, 0.7, 0.3" />
    <input name="transmission" type="float" value="0.75" />
  </standard_surface>
  <surfacematerial name="M_glass" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="glass" />
  </surfacematerial>)")), 6);
    Make(0);
    SyncUntilCompiled();
    ASSERT_EQ(renderer->State().groups.at(0)->materialBlock.flags & MaterialBlock::kTransmissive,
              MaterialBlock::kTransmissive);

    const Frame frame = Render();
    EXPECT_EQ(frame.PrimAt(kLeftX, kMiddleY), 6);
    EXPECT_TRUE(Near(frame.BaseAt(kLeftX, kMiddleY), {0.2f, 0.7f, 0.3f}));
    const glm::vec4 material = ReadTarget(*renderer->State().frameSlots.at(0)->targets->gBuffer[3]).at(
        kMiddleY * kSize + kLeftX);
    EXPECT_NEAR(material.r, 0.75f, kTolerance) << "transmission";
}

TEST_F(MaterialFrameTest, AMaskedMaterialCutsOutWhereItsOpacityIsBelowTheThreshold)
{
    // The leaf's opacity image is 1 on the left and 0 on the right.
    AddSquare("/leaf", 0.0f, Source(material::testing::ReadFixture("masked.mtlx")), 8);
    Make(0);
    SyncUntilCompiled();
    ASSERT_EQ(renderer->State().groups.at(0)->materialBlock.flags & MaterialBlock::kMasked, MaterialBlock::kMasked);

    const Frame frame = Render();
    EXPECT_EQ(frame.PrimAt(kLeftX, kMiddleY), 8);
    EXPECT_TRUE(Near(frame.BaseAt(kLeftX, kMiddleY), {0.2f, 0.5f, 0.1f}));
    EXPECT_EQ(frame.PrimAt(kRightX, kMiddleY), kClearPrimId) << "cut out";
}

TEST_F(MaterialFrameTest, TheMaterialsOfAnImportedDocumentShareTheirShaderAndKeepTheirParameters)
{
    // The ".mtlx" file format's two-material fixture: Red (1, 0, 0) with
    // metalness 0.25 and Blue (0, 0, 1), both standard_surface.
    const MaterialX::DocumentPtr document = ImportedDocument("two_materials.mtlx");
    AddSquare("/red", -1.2f, Source(document, "Red"), 1);
    AddSquare("/blue", 1.2f, Source(document, "Blue"), 2);
    Make(1);
    SyncUntilCompiled();
    // One generated shader; each material draws it with its own parameters.
    ASSERT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);

    const Frame frame = Render();
    // The squares' centres: one square width either side of the middle.
    const uint32_t redX = 32 - 22;
    const uint32_t blueX = 32 + 22;
    ASSERT_EQ(frame.PrimAt(redX, kMiddleY), 1);
    ASSERT_EQ(frame.PrimAt(blueX, kMiddleY), 2);
    EXPECT_TRUE(Near(frame.BaseAt(redX, kMiddleY), {1, 0, 0}));
    EXPECT_NEAR(frame.BaseAt(redX, kMiddleY).a, 0.25f, kTolerance);
    EXPECT_TRUE(Near(frame.BaseAt(blueX, kMiddleY), {0, 0, 1}));
    EXPECT_NEAR(frame.BaseAt(blueX, kMiddleY).a, 0.0f, kTolerance);
}

TEST_F(MaterialFrameTest, FallbackConstantsDrawWhileAMaterialGeneratesAndCompiles)
{
    AddSquare("/square", 0.0f, Source(material::testing::ReadFixture("standard_surface.mtlx")), 5);
    Make(1);
    renderer->Sync(scene, provider);
    ASSERT_FALSE(renderer->State().groups.at(0)->materialInstance) << "generated in the background";
    EXPECT_TRUE(Near(Render().BaseAt(kLeftX, kMiddleY), fallback));

    SyncUntilCompiled();
    EXPECT_TRUE(Near(Render().BaseAt(kLeftX, kMiddleY), {0.8f, 0.1f, 0.1f}));
}

TEST_F(MaterialFrameTest, AMaterialThatFailsToGenerateDrawsWithItsFallbackConstantsAndWarns)
{
    AddSquare("/square", 0.0f, Source(ImportedDocument("two_materials.mtlx"), "Missing"), 5);
    Make(0);
    ::testing::internal::CaptureStderr();
    SyncUntilCompiled();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("Tavik: material /square_material draws with its fallback constants: "));
    EXPECT_EQ(renderer->GetStats().at("materialGenerateFailures"), 1.0);

    const Frame frame = Render();
    EXPECT_EQ(frame.PrimAt(kLeftX, kMiddleY), 5);
    EXPECT_TRUE(Near(frame.BaseAt(kLeftX, kMiddleY), fallback));
}

TEST_F(MaterialFrameTest, AShaderThatFailsToCompileDrawsWithItsFallbackConstantsAndWarns)
{
    AddSquare("/square", 0.0f, Source(material::testing::ReadFixture("standard_surface.mtlx")), 5);
    Make(0);
    // A prelude of another version: generated text refuses to compile
    // against it, while the constant material (and so the engine's own
    // G-buffer pipeline) still builds.
    const fs::path prelude = shaders.Path() / "material_prelude.slang";
    std::stringstream text;
    text << std::ifstream(prelude).rdbuf();
    std::string edited = text.str();
    const std::string version = "#define TAVIK_PRELUDE_VERSION 7";
    ASSERT_NE(edited.find(version), std::string::npos);
    edited.replace(edited.find(version), version.size(), "#define TAVIK_PRELUDE_VERSION 6");
    std::ofstream(prelude) << edited;
    ::testing::internal::CaptureStderr();
    SyncUntilCompiled();
    const std::string log = ::testing::internal::GetCapturedStderr();
    const uint64_t key = renderer->State().groups.at(0)->materialBlock.shaderKey;
    ASSERT_NE(key, 0u) << "generated";
    EXPECT_THAT(log, HasSubstr("Tavik: material shader " + material::FormatKey(key) +
                               " draws with its fallback constants: "));
    EXPECT_EQ(renderer->GetStats().at("materialShadersFailed"), 1.0);

    const Frame frame = Render();
    EXPECT_EQ(frame.PrimAt(kLeftX, kMiddleY), 5);
    EXPECT_TRUE(Near(frame.BaseAt(kLeftX, kMiddleY), fallback));
}

// Whole frames of the box, plane and sphere scene with generated materials.
struct MaterialFrameSceneTest : ::testing::Test, testing::FrameSceneFixture {
    TemporaryFolder spirv;

    MaterialFrameSceneTest() { MakeRenderer(); }

    // Generation on one background thread, so the first sync never has the
    // generated material yet.
    void MakeRenderer()
    {
        renderer = nullptr;
        renderer = MakeMaterialRenderer(shaders, spirv, 1);
    }

    void SyncUntilCompiled() { vynengine::SyncUntilCompiled(*renderer, scene, provider); }

    // Every texture decodes as one texel of this red (the leaf's opacity).
    void DecodeAs(uint8_t red)
    {
        provider.decode = [red](const SceneTextureBinding&, int) {
            DecodedImage image;
            image.rgba8 = {red, red, red, 255};
            return image;
        };
        provider.estimateBytes = [](const std::string&) { return uint64_t{4}; };
    }
};

TEST_F(MaterialFrameSceneTest, TheSphereIsLitInItsGeneratedColourNotItsFallback)
{
    // standard_surface base_color (0.8, 0.1, 0.1); the fallback is green.
    BindMaterial(scene, "/sphere", Source(material::testing::ReadFixture("standard_surface.mtlx")), {0.1f, 0.8f, 0.1f});
    renderer->Sync(scene, provider);
    const FrameRequest request = Request();
    const glm::ivec2 centre = PixelOf(request, {1.1f, 0.6f, 0.4f});
    // Still generating: the sphere shows its fallback constants.
    const testing::FrameImages before = Render(request);
    ASSERT_EQ(before.Prim(centre.x, centre.y), testing::kSpherePrim);
    const glm::vec4 green = before.Color(centre.x, centre.y);
    EXPECT_GT(green.g, 2.0f * green.r);

    SyncUntilCompiled();
    const testing::FrameImages after = Render(request);
    const glm::vec4 red = after.Color(centre.x, centre.y);
    EXPECT_EQ(after.Prim(centre.x, centre.y), testing::kSpherePrim);
    EXPECT_GT(red.r, 2.0f * red.g) << "red base colour";
    EXPECT_GT(red.r, 2.0f * red.b);
    EXPECT_NEAR(red.g, red.b, 8.0f) << "green and blue base components are equal";
}

// Shadow maps (PCF) draw masked bins with the material's shadow pipeline;
// ray-traced shadows (mode 3) run its any-hit entry.
TEST_F(MaterialFrameSceneTest, AMaskedBoxCutOutEverywhereCastsNoShadow)
{
    ASSERT_TRUE(testing::SharedContext()->rayTracingEnabled());
    FrameRequest request = Request();
    // The top of the box cast along the sun onto the plane.
    const glm::vec3 top(-0.8f, 1.0f, 0.0f);
    const glm::vec3 shadowPoint = top - testing::SunDirection() * (top.y / testing::SunDirection().y);
    const glm::ivec2 shadow = PixelOf(request, shadowPoint);
    const glm::ivec2 box = PixelOf(request, {-0.8f, 0.5f, 0.5f});

    FrameRequest withoutBox = request;
    withoutBox.meshPaths.erase("/box");
    BindMaterial(scene, "/box", Source(material::testing::ReadFixture("masked.mtlx")), {0.8f, 0.25f, 0.2f});
    struct Case {
        uint8_t opacity;
        bool shadowed;
    };
    for (const Case test : {Case{255, true}, Case{0, false}}) {
      for (const int mode : {1, 3}) {
        SCOPED_TRACE("opacity " + std::to_string(test.opacity) + ", shadow mode " + std::to_string(mode));
        DecodeAs(test.opacity);
        MakeRenderer(); // a fresh texture residency for the new image
        request.shadowMode = mode;
        withoutBox.shadowMode = mode;
        SyncUntilCompiled();
        ASSERT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);
        const testing::FrameImages reference = Render(withoutBox);
        // The first traced frame asks for the any-hit shader; it is in the
        // hit groups once compiled.
        Render(request);
        renderer->WaitForMaterialWork();
        renderer->Sync(scene, provider);
        const testing::FrameImages frame = Render(request);
        if (mode == 3) {
            EXPECT_EQ(renderer->GetStats().at("rayTracingMaskedMaterials"), 1.0);
        }
        ASSERT_EQ(reference.Prim(shadow.x, shadow.y), testing::kPlanePrim);
        const glm::vec4 open = reference.Color(shadow.x, shadow.y);
        const glm::vec4 seen = frame.Color(shadow.x, shadow.y);
        if (test.shadowed) {
            EXPECT_EQ(frame.Prim(box.x, box.y), testing::kBoxPrim);
            EXPECT_LT(seen.r + seen.g + seen.b, 0.6f * (open.r + open.g + open.b));
        } else {
            EXPECT_NE(frame.Prim(box.x, box.y), testing::kBoxPrim) << "cut out in the G-buffer";
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(seen[c], open[c], 2.0f) << "channel " << c;
            }
        }
      }
    }
}

} // namespace
} // namespace vynengine
