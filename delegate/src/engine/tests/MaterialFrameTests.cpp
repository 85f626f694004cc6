// Generated materials in the engine's frame on the software device, with
// the MaterialX-backed material system. G-buffer checks on squares facing
// the camera (MaterialFrameFixture.h): a standard_surface, a textured
// UsdPreviewSurface, UDIM tiles, a masked leaf, a transmissive material,
// the two materials of an imported ".mtlx" document, and the fallback
// constants that draw while a material generates or when it fails. Then whole frames of the frame
// tests' scene: a generated colour lit on the sphere, and a masked box whose
// cut-out lets the sun through shadow maps and ray-traced shadows.

#include "EngineFixture.h"
#include "FrameScene.h"
#include "RendererImpl.h"

#include "MaterialFrameFixture.h"

#include "MaterialKeys.h"
#include "MaterialTestSupport.h"

#include "Context.h"

#include <MaterialXFormat/XmlIo.h>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vynengine {
namespace {

using ::testing::HasSubstr;
using namespace testing;
namespace fs = std::filesystem;

// The materials of a document the ".mtlx" file format imports.
MaterialX::DocumentPtr ImportedDocument(const std::string& name)
{
    MaterialX::DocumentPtr document = MaterialX::createDocument();
    MaterialX::readFromXmlFile(document, MaterialX::FilePath(std::string(TAVIK_MTLX_FIXTURE_DIR) + "/" + name));
    document->setDataLibrary(material::testing::InstalledLibrary()->document);
    return document;
}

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

// A geometric property no mesh provides reads as the node's default, both
// as a value and bound to a document input.
TEST_F(MaterialFrameTest, AMissingGeometricPropertyReadsAsItsDefault)
{
    struct Case {
        const char* name;
        std::string document;
        glm::vec3 expected;
    };
    const std::string surface = R"(
  <standard_surface name="surface" type="surfaceshader">
    <input name="base" type="float" value="1" />
    <input name="base_color" type="color3" nodename="tint" />
  </standard_surface>
  <surfacematerial name="M_tint" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="surface" />
  </surfacematerial>)";
    const Case cases[] = {
        {"a value", R"(
  <geompropvalue name="tint" type="color3">
    <input name="geomprop" type="string" value="custom_color" />
    <input name="default" type="color3" value="0.7, 0.3, 0.1" />
  </geompropvalue>)" + surface,
         {0.7f, 0.3f, 0.1f}},
        {"inside a node graph, from its input", R"(
  <nodegraph name="NG_tint">
    <input name="fallback" type="color3" value="0.1, 0.6, 0.4" />
    <geompropvalue name="read" type="color3">
      <input name="geomprop" type="string" value="custom_color" />
      <input name="default" type="color3" interfacename="fallback" />
    </geompropvalue>
    <output name="out" type="color3" nodename="read" />
  </nodegraph>
  <standard_surface name="surface" type="surfaceshader">
    <input name="base" type="float" value="1" />
    <input name="base_color" type="color3" nodegraph="NG_tint" output="out" />
  </standard_surface>
  <surfacematerial name="M_tint" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="surface" />
  </surfacematerial>)",
         {0.1f, 0.6f, 0.4f}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        scene = Scene();
        AddSquare("/square", 0.0f, Source(material::testing::ReadDocumentText(test.document)), 5);
        Make(0);
        SyncUntilCompiled();
        ASSERT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);
        const Frame frame = Render();
        EXPECT_TRUE(Near(frame.BaseAt(kLeftX, kMiddleY), test.expected));
        EXPECT_TRUE(Near(frame.BaseAt(kRightX, kMiddleY), test.expected));
    }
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

// A one-channel image stays one channel on the GPU and reads as its value in
// r, g and b, as MaterialX's colour image node expects of a grey file.
TEST_F(MaterialFrameTest, AOneChannelImageReadsAsGrey)
{
    provider.decode = [](const SceneTextureBinding&, int) {
        DecodedImage image;
        image.width = image.height = 2;
        image.channels = 1;
        image.rgba8.assign(4, 128);
        return image;
    };
    AddSquare("/square", 0.0f, Source(material::testing::ReadDocumentText(R"(
  <image name="albedo" type="color3">
    <input name="file" type="filename" value="grey.png" />
  </image>
  <standard_surface name="surface" type="surfaceshader">
    <input name="base_color" type="color3" nodename="albedo" />
  </standard_surface>
  <surfacematerial name="M_grey" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="surface" />
  </surfacematerial>)")), 5);
    Make(0);
    SyncUntilCompiled();
    const float grey = 128.0f / 255.0f;
    EXPECT_TRUE(Near(Render().BaseAt(kLeftX, kMiddleY), {grey, grey, grey}));
}

// A transmissive material is drawn by the transmissive G-buffer pass, which
// also uses its material pipeline: its colour (the base colour where light
// is reflected, the transmission colour where it passes) and transmission
// land in the G-buffer, where the base pipeline would write the fallback
// and none.
TEST_F(MaterialFrameTest, ATransmissiveMaterialIsDrawnWithItsPipelineInTheTransmissivePass)
{
    AddSquare("/glass", 0.0f, Source(material::testing::ReadDocumentText(R"(
  <standard_surface name="glass" type="surfaceshader">
    <input name="base_color" type="color3" value="0.2, 0.7, 0.3" />
    <input name="transmission" type="float" value="0.75" />
    <input name="transmission_color" type="color3" value="0.9, 0.5, 0.1" />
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
    EXPECT_TRUE(Near(frame.BaseAt(kLeftX, kMiddleY), glm::mix(glm::vec3(0.2f, 0.7f, 0.3f), glm::vec3(0.9f, 0.5f, 0.1f),
                                                           0.75f)));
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

    void SyncUntilCompiled() { testing::SyncUntilCompiled(*renderer, scene, provider); }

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

// A masked box whose opacity is its vertex colour's red or its second
// texture-coordinate set's u, each 0 or 1 on every corner while the other
// inputs (set 0, no colour: white) say the opposite: shadow maps and
// ray-traced shadows cut it out as the G-buffer does.
TEST_F(MaterialFrameSceneTest, CutOutsDrivenByTheVertexColourOrTheSecondSetCutShadows)
{
    ASSERT_TRUE(testing::SharedContext()->rayTracingEnabled());
    FrameRequest request = Request();
    const glm::vec3 top(-0.8f, 1.0f, 0.0f);
    const glm::vec3 shadowPoint = top - testing::SunDirection() * (top.y / testing::SunDirection().y);
    const glm::ivec2 shadow = PixelOf(request, shadowPoint);
    FrameRequest withoutBox = request;
    withoutBox.meshPaths.erase("/box");

    const auto masked = [](const std::string& alphaNodes) {
        return material::testing::ReadDocumentText(alphaNodes + R"(
  <gltf_pbr name="box" type="surfaceshader">
    <input name="base_color" type="color3" value="0.8, 0.25, 0.2" />
    <input name="alpha" type="float" nodename="alpha" />
    <input name="alpha_mode" type="integer" value="1" />
    <input name="alpha_cutoff" type="float" value="0.5" />
  </gltf_pbr>
  <surfacematerial name="M_box" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="box" />
  </surfacematerial>)");
    };
    const std::string byColour = R"(
  <geomcolor name="colour" type="color3" />
  <extract name="alpha" type="float"><input name="in" type="color3" nodename="colour" /><input name="index" type="integer" value="0" /></extract>)";
    const std::string bySecondSet = R"(
  <texcoord name="uv1" type="vector2"><input name="index" type="integer" value="1" /></texcoord>
  <extract name="alpha" type="float"><input name="in" type="vector2" nodename="uv1" /><input name="index" type="integer" value="0" /></extract>)";
    const std::shared_ptr<const SceneGeometry> box = scene.meshes.at("/box").geometry;

    struct Case {
        const char* name;
        const std::string* alphaNodes;
        float value; // of the colour or of set 1; set 0 is 1 - value
        bool shadowed;
    };
    const Case cases[] = {
        {"black vertex colour", &byColour, 0.0f, false},
        {"white vertex colour", &byColour, 1.0f, true},
        {"set 1 at 0, set 0 at 1", &bySecondSet, 0.0f, false},
        {"set 1 at 1, set 0 at 0", &bySecondSet, 1.0f, true},
    };
    for (const Case& test : cases) {
        auto geometry = std::make_shared<SceneGeometry>(*box);
        const size_t corners = geometry->triangles.size();
        geometry->texcoords.assign(geometry->positions.size(), glm::vec2(1.0f - test.value));
        if (test.alphaNodes == &bySecondSet)
            geometry->primvars["st1"].assign(corners, glm::vec2(test.value));
        else
            geometry->colors["displayColor"].assign(corners, glm::vec4(glm::vec3(test.value), 1.0f));
        scene.meshes.at("/box").geometry = geometry;
        BindMaterial(scene, "/box", Source(masked(*test.alphaNodes)), {0.8f, 0.25f, 0.2f});
        for (const int mode : {1, 3}) {
            SCOPED_TRACE(std::string(test.name) + ", shadow mode " + std::to_string(mode));
            MakeRenderer();
            request.shadowMode = mode;
            withoutBox.shadowMode = mode;
            SyncUntilCompiled();
            ASSERT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);
            const testing::FrameImages reference = Render(withoutBox);
            Render(request); // asks for the any-hit shader
            renderer->WaitForMaterialWork();
            renderer->Sync(scene, provider);
            const testing::FrameImages frame = Render(request);
            ASSERT_EQ(reference.Prim(shadow.x, shadow.y), testing::kPlanePrim);
            const glm::vec4 open = reference.Color(shadow.x, shadow.y);
            const glm::vec4 seen = frame.Color(shadow.x, shadow.y);
            if (test.shadowed) {
                EXPECT_LT(seen.r + seen.g + seen.b, 0.6f * (open.r + open.g + open.b));
            } else {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(seen[c], open[c], 2.0f) << "channel " << c;
                }
            }
        }
    }
}


// A standard_surface glass sphere between the camera and the red box: the
// box shows through it in the glass's tint, and the glass keeps the
// highlights and reflections of its surface on top.
TEST_F(MaterialFrameSceneTest, AGlassSphereShowsTheBoxBehindItTintedUnderItsHighlights)
{
    const glm::vec3 eye(0.0f, 3.0f, 5.0f);
    const glm::vec3 box(-0.8f, 0.5f, 0.0f);
    const glm::vec3 centre = box + 0.45f * (eye - box);
    scene.meshes["/sphere"].geometry = testing::MakeSphere(centre, 0.45f, 16, 32);
    scene.meshes["/box"].displayColor = {0.9f, 0.05f, 0.05f};
    BindMaterial(scene, "/sphere", Source(material::testing::ReadDocumentText(R"(
  <standard_surface name="glass" type="surfaceshader">
    <input name="transmission" type="float" value="1" />
    <input name="transmission_color" type="color3" value="0.3, 0.6, 1.0" />
    <input name="specular_roughness" type="float" value="0.1" />
  </standard_surface>
  <surfacematerial name="M_glass" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="glass" />
  </surfacematerial>)")), {0.1f, 0.8f, 0.1f});
    SyncUntilCompiled();
    ASSERT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);
    FrameRequest request = Request();
    request.shadowMode = 0;
    FrameRequest withoutGlass = request;
    withoutGlass.meshPaths.erase("/sphere");
    const testing::FrameImages behind = Render(withoutGlass);
    const testing::FrameImages glass = Render(request);

    const glm::ivec2 middle = PixelOf(request, centre);
    ASSERT_EQ(glass.Prim(middle.x, middle.y), testing::kSpherePrim);
    ASSERT_EQ(behind.Prim(middle.x, middle.y), testing::kBoxPrim);
    const glm::vec4 seen = glass.Color(middle.x, middle.y);
    const glm::vec4 boxColour = behind.Color(middle.x, middle.y);
    EXPECT_GT(seen.r, 1.5f * seen.g) << "the red box through the glass";
    EXPECT_LT(seen.r, 0.8f * boxColour.r) << "tinted by the glass's blue-green";
    EXPECT_GT(seen.b, boxColour.b) << "the tint's blue over the box's";

    // A highlight on the sphere is brighter than anything behind it, which
    // is all that seeing through (even blurred) could show there.
    const auto sum = [](const glm::vec4& c) { return c.r + c.g + c.b; };
    float brightestBehind = 0.0f, brightestGlass = 0.0f;
    for (uint32_t y = 0; y < testing::kFrameSize; ++y) {
        for (uint32_t x = 0; x < testing::kFrameSize; ++x) {
            brightestBehind = std::max(brightestBehind, sum(behind.Color(x, y)));
            if (glass.Prim(x, y) == testing::kSpherePrim) {
                brightestGlass = std::max(brightestGlass, sum(glass.Color(x, y)));
            }
        }
    }
    EXPECT_GT(brightestGlass, brightestBehind + 30.0f) << "the glass's highlights";
}

// A UsdPreviewSurface quad in front of a black and a white cell: opacity
// 0.5 without a threshold blends the quad and the cells half and half;
// with a threshold it is a cut-out, gone below it and opaque above it.
TEST_F(MaterialFrameSceneTest, AHalfOpaqueQuadBlendsWithTheCheckerBehindIt)
{
    scene.meshes.clear();
    const auto cell = [&](const std::string& path, float cx, const glm::vec3& colour, int32_t prim) {
        auto g = testing::Square(cx);
        for (glm::vec3& p : g->positions) {
            p.z = -0.5f;
        }
        SceneMesh& mesh = scene.meshes[path];
        mesh.geometry = std::move(g);
        mesh.displayColor = colour;
        mesh.primId = mesh.instanceId = prim;
    };
    cell("/black", -1.0f, glm::vec3(0.0f), 11);
    cell("/white", 1.0f, glm::vec3(1.0f), 12);
    SceneMesh& quad = scene.meshes["/quad"];
    quad.geometry = testing::Square(0.0f);
    quad.primId = quad.instanceId = 13;
    scene.meshesVersion += 1;
    scene.materialsVersion += 1;

    FrameRequest request = Request();
    request.shadowMode = 0;
    request.encodeSrgb = false; // linear, so the blend is a plain mean
    const glm::vec3 eye(0.0f, 0.0f, 4.0f);
    request.view = glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0, 1, 0));
    request.cameraPosition = eye;
    request.meshPaths = {"/black", "/white", "/quad"};
    FrameRequest cellsOnly = request;
    cellsOnly.meshPaths.erase("/quad");
    const glm::ivec2 overBlack = PixelOf(request, {-0.5f, 0.0f, 0.0f});
    const glm::ivec2 overWhite = PixelOf(request, {0.5f, 0.0f, 0.0f});

    const auto preview = [](const char* opacity, const char* threshold) {
        return Source(material::testing::ReadDocumentText(std::string(R"(
  <UsdPreviewSurface name="quad" type="surfaceshader">
    <input name="diffuseColor" type="color3" value="0.1, 0.8, 0.1" />
    <input name="opacity" type="float" value=")") + opacity + R"(" />
    <input name="opacityThreshold" type="float" value=")" + threshold + R"(" />
  </UsdPreviewSurface>
  <surfacematerial name="M_quad" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="quad" />
  </surfacematerial>)"));
    };
    const auto renderWith = [&](const char* opacity, const char* threshold) {
        MakeRenderer();
        BindMaterial(scene, "/quad", preview(opacity, threshold), {0.1f, 0.8f, 0.1f});
        SyncUntilCompiled();
        EXPECT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);
        return Render(request);
    };
    const testing::FrameImages solid = renderWith("1", "0");
    const testing::FrameImages cells = Render(cellsOnly);
    ASSERT_EQ(cells.Prim(overBlack.x, overBlack.y), 11);
    ASSERT_EQ(cells.Prim(overWhite.x, overWhite.y), 12);

    struct Case {
        const char* opacity;
        const char* threshold;
        float quadWeight; // of the solid quad's colour; the rest is the cells'
    };
    for (const Case c : {Case{"0.5", "0", 0.5f}, Case{"0.5", "0.6", 0.0f}, Case{"0.5", "0.4", 1.0f}}) {
        SCOPED_TRACE(std::string("opacity ") + c.opacity + ", threshold " + c.threshold);
        const testing::FrameImages frame = renderWith(c.opacity, c.threshold);
        for (const glm::ivec2 pixel : {overBlack, overWhite}) {
            const glm::vec4 expected =
                glm::mix(cells.Color(pixel.x, pixel.y), solid.Color(pixel.x, pixel.y), c.quadWeight);
            const glm::vec4 seen = frame.Color(pixel.x, pixel.y);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(seen[channel], expected[channel], 3.0f)
                    << "pixel " << pixel.x << "," << pixel.y << " channel " << channel;
            }
        }
    }
}

} // namespace
} // namespace vynengine

