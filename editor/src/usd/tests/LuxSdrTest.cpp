// UsdLux lights and the Sdr registry through the access layer.
#include "usd/Stage.h"
#include "usd/geom/Imageable.h"
#include "usd/lux/Blackbody.h"
#include "usd/lux/Lights.h"
#include "usd/sdr/Registry.h"
#include "usd/shade/Shader.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/gf/vec3f.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/valueTypeName.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::usd {
namespace {

using pxr::GfVec3f;
using pxr::SdfPath;
using pxr::TfToken;

// Covers reading unauthored fallbacks, writing through a typed light and reading through an API
// view, applying extra API schemas, and turning a plain prim into a light. The blocks share one
// stage, and shaping and shadow go onto the same /Sphere prim that was written before.
TEST(LuxLights, CommonAndPerTypeAttributes)
{
    Stage stage = Stage::CreateInMemory();
    lux::SphereLight sphere = lux::SphereLight::Define(stage, SdfPath("/Sphere"));
    ASSERT_TRUE(sphere);
    // Fallbacks of the light schema, unauthored.
    float intensity = 0, exposure = 1, temperature = 0;
    // The flags start opposite to the fallbacks expected below, and the floats start away from
    // theirs, so a Get that returned true without writing its output would be caught.
    bool enableTemperature = true, normalize = true;
    GfVec3f color;
    ASSERT_TRUE(sphere.GetIntensityAttr().Get(&intensity));
    ASSERT_TRUE(sphere.GetExposureAttr().Get(&exposure));
    ASSERT_TRUE(sphere.GetColorAttr().Get(&color));
    ASSERT_TRUE(sphere.GetColorTemperatureAttr().Get(&temperature));
    ASSERT_TRUE(sphere.GetEnableColorTemperatureAttr().Get(&enableTemperature));
    ASSERT_TRUE(sphere.GetNormalizeAttr().Get(&normalize));
    EXPECT_EQ(intensity, 1.0f);
    EXPECT_EQ(exposure, 0.0f);
    EXPECT_EQ(color, GfVec3f(1, 1, 1));
    EXPECT_EQ(temperature, 6500.0f);
    EXPECT_FALSE(enableTemperature);
    EXPECT_FALSE(normalize);

    sphere.CreateIntensityAttr(pxr::VtValue(30.0f));
    sphere.CreateRadiusAttr(pxr::VtValue(0.25f));
    sphere.CreateTreatAsPointAttr(pxr::VtValue(true));
    // The LightAPI view of the same prim sees what the typed light authored.
    lux::LightAPI light = sphere.LightAPI();
    // LightAPI is built into the typed light, so this view is valid without an Apply call.
    ASSERT_TRUE(light);
    ASSERT_TRUE(light.GetIntensityAttr().Get(&intensity));
    EXPECT_EQ(intensity, 30.0f);
    float radius = 0;
    bool point = false;
    ASSERT_TRUE(sphere.GetRadiusAttr().Get(&radius));
    ASSERT_TRUE(sphere.GetTreatAsPointAttr().Get(&point));
    EXPECT_EQ(radius, 0.25f);
    EXPECT_TRUE(point);

    lux::ShapingAPI shaping = lux::ShapingAPI::Apply(sphere.GetPrim());
    shaping.CreateShapingConeAngleAttr(pxr::VtValue(30.0f));
    shaping.CreateShapingConeSoftnessAttr(pxr::VtValue(0.5f));
    lux::ShadowAPI shadow = lux::ShadowAPI::Apply(sphere.GetPrim());
    shadow.CreateShadowEnableAttr(pxr::VtValue(false));
    // A newly built schema object is true here because Apply recorded the API on the prim, not
    // because of anything held in `shaping`.
    EXPECT_TRUE(lux::ShapingAPI(sphere.GetPrim()));
    float angle = 0, softness = 0;
    bool shadows = true;
    ASSERT_TRUE(lux::ShapingAPI(sphere.GetPrim()).GetShapingConeAngleAttr().Get(&angle));
    ASSERT_TRUE(shaping.GetShapingConeSoftnessAttr().Get(&softness));
    ASSERT_TRUE(shadow.GetShadowEnableAttr().Get(&shadows));
    EXPECT_EQ(angle, 30.0f);
    EXPECT_EQ(softness, 0.5f);
    EXPECT_FALSE(shadows);

    lux::DistantLight sun = lux::DistantLight::Define(stage, SdfPath("/Sun"));
    float sunAngle = 0;
    ASSERT_TRUE(sun.GetAngleAttr().Get(&sunAngle));
    EXPECT_FLOAT_EQ(sunAngle, 0.53f);
    // A distant light has no finite extent, so its schema is not a Boundable one, unlike the rect
    // light below.
    EXPECT_FALSE(geom::Boundable(sun.GetPrim()));

    lux::RectLight rect = lux::RectLight::Define(stage, SdfPath("/Rect"));
    rect.CreateWidthAttr(pxr::VtValue(2.0f));
    float width = 0, height = 0;
    ASSERT_TRUE(rect.GetWidthAttr().Get(&width));
    ASSERT_TRUE(rect.GetHeightAttr().Get(&height));
    EXPECT_EQ(width, 2.0f);
    // Height was not authored, so it still reads its fallback of 1 after the width was set to 2.
    EXPECT_EQ(height, 1.0f);
    EXPECT_TRUE(geom::Boundable(rect.GetPrim()));

    lux::DomeLight dome = lux::DomeLight::Define(stage, SdfPath("/Dome"));
    dome.CreateTextureFileAttr(pxr::VtValue(pxr::SdfAssetPath("sky.exr")));
    pxr::SdfAssetPath file;
    TfToken format;
    ASSERT_TRUE(dome.GetTextureFileAttr().Get(&file));
    ASSERT_TRUE(dome.GetTextureFormatAttr().Get(&format));
    // Compares the path as authored, not a resolved one, so no sky.exr has to exist on disk.
    EXPECT_EQ(file.GetAssetPath(), "sky.exr");
    EXPECT_EQ(format, TfToken("automatic"));

    // Any prim becomes a light by applying LightAPI.
    Prim scope = stage.DefinePrim(SdfPath("/Emitter"), TfToken("Scope"));
    // Constructing the schema object is only a check and applies nothing; the prim turns into a
    // light with the Apply call on the next line.
    EXPECT_FALSE(lux::LightAPI(scope));
    ASSERT_TRUE(lux::LightAPI::Apply(scope));
    EXPECT_TRUE(lux::LightAPI(scope));
    EXPECT_TRUE(scope.HasAPI(TfToken("LightAPI")));
}

// Checks the direction of the colour shift and the normalisation over a range of temperatures,
// then pins exact channel values at one temperature. A change to the curve can keep the first two
// and still break the third.
TEST(LuxBlackbody, TemperatureAsRgb)
{
    struct Case {
        float kelvin;
        bool redderThanBlue;
    };
    // The cases stay well away from the neutral region. At 6500 K red and blue differ by less than
    // 0.01, so a case there would say little about the direction of the shift.
    for (const Case& c : {Case{1800, true}, Case{3000, true}, Case{10000, false}, Case{15000, false}}) {
        const GfVec3f rgb = lux::BlackbodyTemperatureAsRgb(c.kelvin);
        // The comparison itself is the value under test: 1800 K must give red above blue, and
        // 10000 K must not. The temperature is streamed so that a failure names its case.
        EXPECT_EQ(rgb[0] > rgb[2], c.redderThanBlue) << c.kelvin << " K";
        // Normalised to luminance 1 (Rec. 709 weights).
        EXPECT_NEAR(0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2], 1.0f, 1e-3f) << c.kelvin << " K";
    }
    // The result is near white but not (1, 1, 1). With the weights above, 0.2126 * 1.0433 + 0.7152
    // * 0.9836 + 0.0722 * 1.0346 comes to about 1.0, so these values agree with the luminance
    // rule.
    const GfVec3f daylight = lux::BlackbodyTemperatureAsRgb(6500);
    EXPECT_NEAR(daylight[0], 1.0433f, 1e-3f);
    EXPECT_NEAR(daylight[1], 0.9836f, 1e-3f);
    EXPECT_NEAR(daylight[2], 1.0346f, 1e-3f);
}

// Goes from the registry to a node and from the node to its ports, then tries lookups that must
// find nothing. It relies on the shader definitions that come with USD, so the names and defaults
// here follow that library.
TEST(SdrRegistry, ListsThePreviewSurfaceWithItsPorts)
{
    sdr::Registry& registry = sdr::Registry::GetInstance();
    // Compares addresses: both calls must return the same object, not two equal ones.
    EXPECT_EQ(&registry, &sdr::Registry::GetInstance());
    const std::vector<TfToken> identifiers = registry.GetShaderNodeIdentifiers();
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), TfToken("UsdPreviewSurface")), identifiers.end());

    sdr::ShaderNode node = registry.GetShaderNodeByIdentifier(TfToken("UsdPreviewSurface"));
    ASSERT_TRUE(node);
    EXPECT_TRUE(node.IsValid());
    EXPECT_EQ(node.GetIdentifier(), TfToken("UsdPreviewSurface"));
    EXPECT_EQ(node.GetName(), "UsdPreviewSurface");
    EXPECT_EQ(node.GetContext(), TfToken("usda"));
    EXPECT_EQ(node.GetSourceType(), TfToken("glslfx"));
    const std::vector<TfToken> inputs = node.GetShaderInputNames();
    // Looks for a subset of the inputs, so further inputs on the shader do not break the test.
    for (const char* name : {"diffuseColor", "roughness", "metallic", "opacity", "normal", "useSpecularWorkflow"}) {
        EXPECT_NE(std::find(inputs.begin(), inputs.end(), TfToken(name)), inputs.end()) << name;
    }
    // Unlike the inputs, the outputs are compared as a whole list, so both their number and their
    // order count.
    EXPECT_EQ(node.GetShaderOutputNames(), (std::vector<TfToken>{TfToken("displacement"), TfToken("surface")}));

    sdr::ShaderProperty diffuse = node.GetShaderInput(TfToken("diffuseColor"));
    ASSERT_TRUE(diffuse);
    EXPECT_EQ(diffuse.GetName(), TfToken("diffuseColor"));
    EXPECT_EQ(diffuse.GetType(), TfToken("color"));
    EXPECT_EQ(diffuse.GetTypeAsSdfType().GetSdfType(), pxr::SdfValueTypeNames->Color3f);
    EXPECT_TRUE(diffuse.IsConnectable());
    EXPECT_FALSE(diffuse.IsOutput());
    const pxr::VtValue fallback = diffuse.GetDefaultValueAsSdfType();
    // UncheckedGet does not verify the held type, so this has to stop the test before the value is
    // read as a GfVec3f.
    ASSERT_TRUE(fallback.IsHolding<GfVec3f>()) << fallback.GetTypeName();
    EXPECT_EQ(fallback.UncheckedGet<GfVec3f>(), GfVec3f(0.18f, 0.18f, 0.18f));
    EXPECT_TRUE(node.GetShaderOutput(TfToken("surface")).IsOutput());
    // An unknown port name gives a handle that tests false instead of an error.
    EXPECT_FALSE(node.GetShaderInput(TfToken("nope")));

    sdr::ShaderNode texture = registry.GetShaderNodeByIdentifierAndType(TfToken("UsdUVTexture"), TfToken("glslfx"));
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture.GetShaderInput(TfToken("file")).IsAssetIdentifier());
    EXPECT_EQ(texture.GetAssetIdentifierInputNames(), std::vector<TfToken>{TfToken("file")});
    EXPECT_FALSE(registry.GetShaderNodeByIdentifier(TfToken("NoSuchShader")));
    // The identifier exists, but its source type is glslfx, as checked above. Both parts of the
    // key must match, so asking for osl finds nothing.
    EXPECT_FALSE(registry.GetShaderNodeByIdentifierAndType(TfToken("UsdPreviewSurface"), TfToken("osl")));
}

// Follows the link from a shader prim to the registry: the id authored on the prim is the
// identifier under which the node is found.
TEST(SdrRegistry, ShaderPrimsFindTheirDefinition)
{
    Stage stage = Stage::CreateInMemory();
    shade::Shader shader = shade::Shader::Define(stage, SdfPath("/Surface"));
    shader.SetShaderId(TfToken("UsdPreviewSurface"));
    sdr::ShaderNode node = shader.GetShaderNodeForSourceType(TfToken("glslfx"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node.GetIdentifier(), TfToken("UsdPreviewSurface"));
    // This prim is defined without an id, so there is nothing to look up and the node is invalid.
    EXPECT_FALSE(shade::Shader::Define(stage, SdfPath("/Unknown")).GetShaderNodeForSourceType(TfToken("glslfx")));
}

} // namespace
} // namespace tavik::usd
