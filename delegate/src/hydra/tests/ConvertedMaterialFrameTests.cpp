// A network the delegate's material conversion made, drawn by the engine's
// frame: the record's source generates a material whose texture lands in
// the G-buffer, and its constants reach the engine's scene material.

#include "MaterialConversion.h"

#include "MaterialFrameFixture.h"
#include "MaterialTestSupport.h"

#include <pxr/sdf/assetPath.h>

#include <gtest/gtest.h>

namespace vynengine {
namespace {

using testing::MaterialFrameTest;

// A UsdPreviewSurface network as the scene feed hands it to the delegate:
// diffuseColor from a UsdUVTexture read with the "st" primvar, converted
// into the material record whose constants and source reach the engine.
TEST_F(MaterialFrameTest, AConvertedUsdPreviewSurfaceNetworkSamplesItsTexture)
{
    using namespace pxr;
    HdTavikMaterialInput network;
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
    const testing::Frame frame = Render();
    EXPECT_TRUE(testing::Near(frame.BaseAt(testing::kLeftX, testing::kMiddleY), {1, 0, 0}));
    EXPECT_TRUE(testing::Near(frame.BaseAt(testing::kRightX, testing::kMiddleY), {0, 0, 1}));
}

// A primvar reader of a primvar no mesh provides (a per-copy colour of
// instances, say) gives its fallback, not black.
TEST_F(MaterialFrameTest, AConvertedPrimvarReaderOfAMissingPrimvarGivesItsFallback)
{
    using namespace pxr;
    HdTavikMaterialInput network;
    const SdfPath surface("/Looks/Tint/Surface"), reader("/Looks/Tint/Colour");
    network.nodes[surface].nodeTypeId = TfToken("UsdPreviewSurface");
    network.nodes[surface].inputConnections[TfToken("diffuseColor")] = {{reader, TfToken("result")}};
    network.nodes[reader].nodeTypeId = TfToken("UsdPrimvarReader_float3");
    network.nodes[reader].parameters[TfToken("varname")] = VtValue(TfToken("custom_color"));
    network.nodes[reader].parameters[TfToken("fallback")] = VtValue(GfVec3f(0.2f, 0.5f, 0.8f));
    network.terminals[TfToken("surface")] = {surface, TfToken("surface")};
    const HdTavikMaterialData record = HdTavikConvertMaterialWithLibrary(SdfPath("/Looks/Tint"), &network,
                                                                         material::testing::InstalledLibrary());
    ASSERT_TRUE(record.source);

    AddSquare("/square", 0.0f, record.source, 5);
    Make(0);
    SyncUntilCompiled();
    ASSERT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);
    const testing::Frame frame = Render();
    EXPECT_TRUE(testing::Near(frame.BaseAt(testing::kLeftX, testing::kMiddleY), {0.2f, 0.5f, 0.8f}));
    EXPECT_TRUE(testing::Near(frame.BaseAt(testing::kRightX, testing::kMiddleY), {0.2f, 0.5f, 0.8f}));
}

} // namespace
} // namespace vynengine
