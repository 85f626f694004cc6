// Light records from parameters: size factors, defaults, cone caps, strict
// parameter types, dome textures and colour temperature.

#include "Blackbody.h"
#include "DiagnosticCapture.h"
#include "LightRecord.h"
#include "ScopedEnvironment.h"

#include <pxr/gf/vec3f.h>
#include <pxr/sdf/assetPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pxr;

namespace {

// Places the light at /Light, the path that the expected warning texts below contain. Parameters
// left out fall back to the defaults of the light type.
HdTavikLightData Build(char const* type, VtDictionary parameters = {})
{
    HdTavikLightInputs inputs;
    inputs.type = TfToken(type);
    inputs.parameters = std::move(parameters);
    return HdTavikBuildLightData(SdfPath("/Light"), inputs);
}

} // namespace

// Checks how authored intensity is turned into the record's intensity, which depends on the
// light's shape and on normalize, together with the size and the cone limit of each type.
TEST(LightRecord, SizeFactorsAndSizes)
{
    struct Case {
        char const* name;
        char const* type;
        VtDictionary parameters;
        // The factor is pi r^2 for a sphere or disk and width times height for a rect: a disk of
        // radius 2 and intensity 3 gives 3 * pi * 4, about 37.7. With normalize the result is
        // divided by the emitting area. That cancels the disk's factor to 1, but a sphere's area
        // is 4 pi r^2, so 1/4 remains.
        float intensity;
        // The radius for a sphere or disk, half the diagonal for a rect (2 x 3 gives sqrt(13) / 2
        // = 1.8027756), the angle in degrees for a distant light and 0 for a dome.
        float size;
        // Disk and rect stop at 90 degrees, which is also their value when no cone is authored:
        // 120 becomes 90, while 45 stays. The other types start from 180.
        float coneAngle;
    };
    // Distant rows multiply by the solid angle of the disc, 2 pi (1 - cos(angle / 2)). For 10
    // degrees that is 0.0239094, and times 3 it gives 0.0717. A distant light starts from
    // intensity 50000 and 0.53 degrees, where the other types start from intensity 1. In the last
    // two rows a value of the wrong type counts as unauthored, so the dome keeps intensity 1 and
    // the sphere radius 0.5.
    Case const cases[] = {
        {"sphere, defaults", "sphereLight", {}, 0.7853982f, 0.5f, 180.0f},
        {"sphere, normalized", "sphereLight", {{"normalize", VtValue(true)}}, 0.25f, 0.5f, 180.0f},
        {"sphere keeps a wide cone", "sphereLight", {{"shaping:cone:angle", VtValue(120.0f)}}, 0.7853982f, 0.5f, 120.0f},
        {"disk, radius 2", "diskLight", {{"radius", VtValue(2.0f)}, {"intensity", VtValue(3.0f)}}, 3.0f * 3.1415927f * 4.0f,
         2.0f, 90.0f},
        {"disk caps the cone", "diskLight", {{"shaping:cone:angle", VtValue(120.0f)}}, 0.7853982f, 0.5f, 90.0f},
        {"disk keeps a narrow cone", "diskLight", {{"shaping:cone:angle", VtValue(45.0f)}}, 0.7853982f, 0.5f, 45.0f},
        {"disk, normalized", "diskLight", {{"normalize", VtValue(true)}, {"radius", VtValue(2.0f)}}, 1.0f, 2.0f, 90.0f},
        {"rect 2 x 3", "rectLight",
         {{"width", VtValue(2.0f)}, {"height", VtValue(3.0f)}, {"intensity", VtValue(10.0f)},
          {"shaping:cone:angle", VtValue(120.0f)}},
         60.0f, 1.8027756f, 90.0f},
        {"rect, defaults", "rectLight", {}, 1.0f, 0.70710677f, 90.0f},
        {"distant, defaults", "distantLight", {}, 3.360203f, 0.53f, 180.0f},
        {"distant, normalized", "distantLight", {{"normalize", VtValue(true)}}, 50000.0f, 0.53f, 180.0f},
        // Without normalize the intensity is the disc's luminance, so the
        // illuminance grows with the disc; normalized it is the illuminance,
        // whatever the angle.
        {"distant, intensity 3", "distantLight", {{"intensity", VtValue(3.0f)}}, 0.00020161221f, 0.53f, 180.0f},
        {"distant, 10 degrees", "distantLight", {{"intensity", VtValue(3.0f)}, {"angle", VtValue(10.0f)}},
         0.07172825f, 10.0f, 180.0f},
        {"distant, normalized, 10 degrees", "distantLight",
         {{"intensity", VtValue(3.0f)}, {"angle", VtValue(10.0f)}, {"normalize", VtValue(true)}}, 3.0f, 10.0f, 180.0f},
        {"dome", "domeLight", {{"intensity", VtValue(2.0f)}}, 2.0f, 0.0f, 180.0f},
        {"a double intensity is ignored", "domeLight", {{"intensity", VtValue(2.0)}}, 1.0f, 0.0f, 180.0f},
        {"an int radius is ignored", "sphereLight", {{"radius", VtValue(3)}}, 0.7853982f, 0.5f, 180.0f},
    };
    for (Case const& c : cases) {
        HdTavikLightData const light = Build(c.type, c.parameters);
        // The tolerance is relative because the expected values run from 0.0002 to 50000; a fixed
        // one would be too loose at one end or too strict at the other.
        EXPECT_NEAR(light.intensity, c.intensity, std::abs(c.intensity) * 1e-6f) << c.name;
        EXPECT_FLOAT_EQ(light.size, c.size) << c.name;
        EXPECT_FLOAT_EQ(light.coneAngle, c.coneAngle) << c.name;
        EXPECT_EQ(light.type, TfToken(c.type)) << c.name;
    }
}

// These values reach the record unscaled, with exposure kept as a field of its own. They are exact
// in binary, which is why plain equality works here.
TEST(LightRecord, PassThroughFields)
{
    HdTavikLightInputs inputs;
    inputs.type = TfToken("sphereLight");
    inputs.visible = false;
    inputs.transform = GfMatrix4d(1.0).SetTranslate(GfVec3d(1, 2, 3));
    inputs.parameters = {{"exposure", VtValue(2.5f)},
                         {"shaping:cone:softness", VtValue(0.25f)},
                         {"color", VtValue(GfVec3f(0.5f, 0.25f, 1.0f))}};
    HdTavikLightData const light = HdTavikBuildLightData(SdfPath("/L"), inputs);
    EXPECT_FALSE(light.visible);
    EXPECT_EQ(glm::vec3(light.transform[3]), glm::vec3(1, 2, 3));
    EXPECT_EQ(light.exposure, 2.5f);
    EXPECT_EQ(light.coneSoftness, 0.25f);
    EXPECT_EQ(light.color, glm::vec3(0.5f, 0.25f, 1.0f));
    EXPECT_TRUE(light.texturePath.empty());
}

// Shadows are on unless a real bool says otherwise. The int 0 would read as false if it were
// converted, so that row shows that it is not.
TEST(LightRecord, ShadowEnableDecidesWhetherTheLightCastsShadows)
{
    struct Case {
        char const* name;
        VtDictionary parameters;
        bool castsShadow;
    };
    Case const cases[] = {
        {"unauthored", {}, true},
        {"disabled", {{"shadow:enable", VtValue(false)}}, false},
        {"enabled", {{"shadow:enable", VtValue(true)}}, true},
        {"an int is ignored", {{"shadow:enable", VtValue(0)}}, true},
    };
    for (Case const& c : cases) {
        // One local and one distant light, since the switch should not depend on the type.
        for (char const* type : {"sphereLight", "distantLight"}) {
            EXPECT_EQ(Build(type, c.parameters).castsShadow, c.castsShadow) << c.name << ", " << type;
        }
    }
}

// A dome without a usable texture gets an empty path. A warning comes with it when a file was
// given in a format that is not supported, but not when the file is absent or has the wrong type.
TEST(LightRecord, DomeTextures)
{
    struct Case {
        char const* name;
        VtDictionary parameters;
        std::string texture;
        size_t warnings;
    };
    // Carries both the authored and the resolved path; the one-argument form used below has only
    // the authored one.
    SdfAssetPath const file("sky.exr", "/assets/sky.exr");
    Case const cases[] = {
        {"resolved path", {{"texture:file", VtValue(file)}}, "/assets/sky.exr", 0},
        {"authored path when unresolved", {{"texture:file", VtValue(SdfAssetPath("sky.exr"))}}, "sky.exr", 0},
        {"latlong", {{"texture:file", VtValue(file)}, {"texture:format", VtValue(TfToken("latlong"))}}, "/assets/sky.exr", 0},
        {"unsupported format", {{"texture:file", VtValue(file)}, {"texture:format", VtValue(TfToken("mirroredBall"))}},
         "", 1},
        {"no file: no format check", {{"texture:format", VtValue(TfToken("mirroredBall"))}}, "", 0},
        {"a string is not an asset path", {{"texture:file", VtValue(std::string("/assets/sky.exr"))}}, "", 0},
    };
    for (Case const& c : cases) {
        // Made anew for each case and before the build, so that the count belongs to this row
        // alone.
        DiagnosticCapture diagnostics;
        HdTavikLightData const light = Build("domeLight", c.parameters);
        EXPECT_EQ(light.texturePath, c.texture) << c.name;
        std::vector<std::string> const warnings = diagnostics.Warnings();
        ASSERT_EQ(warnings.size(), c.warnings) << c.name;
        if (!warnings.empty()) {
            EXPECT_EQ(warnings[0],
                      "HdTavik dome light /Light: texture:format 'mirroredBall' is unsupported; using a uniform dome");
        }
    }
    // Other types never read a texture.
    EXPECT_TRUE(Build("sphereLight", {{"texture:file", VtValue(file)}}).texturePath.empty());
}

// The tint multiplies the colour and does not replace it. Red is authored as 0.5 to tell the two
// apart: the result must be half the tint's red, while green and blue, authored as 1, equal the
// tint.
TEST(LightRecord, ColourTemperatureMultipliesTheAuthoredColour)
{
    VtDictionary parameters{{"color", VtValue(GfVec3f(0.5f, 1.0f, 1.0f))}, {"colorTemperature", VtValue(3000.0f)}};
    EXPECT_EQ(Build("sphereLight", parameters).color, glm::vec3(0.5f, 1.0f, 1.0f)); // not enabled

    // The dictionary is otherwise unchanged, so any difference in colour comes from the switch.
    parameters["enableColorTemperature"] = VtValue(true);
    GfVec3f const tint = HdTavikBlackbodyTemperatureAsRgb(3000.0f);
    glm::vec3 const color = Build("sphereLight", parameters).color;
    EXPECT_FLOAT_EQ(color.x, 0.5f * tint[0]);
    EXPECT_FLOAT_EQ(color.y, tint[1]);
    EXPECT_FLOAT_EQ(color.z, tint[2]);

    // Default temperature 6500 K when only the switch is authored.
    glm::vec3 const defaulted = Build("sphereLight", {{"enableColorTemperature", VtValue(true)}}).color;
    // With no colour authored the base is white, so the tint's red comes through unchanged.
    EXPECT_FLOAT_EQ(defaulted.x, HdTavikBlackbodyTemperatureAsRgb(6500.0f)[0]);
}

// The variable has to be read at each build and not cached, because one process sees it absent
// first and then present.
TEST(LightRecord, DumpVariableReportsEveryLight)
{
    {
        // Cleared explicitly, since the shell that runs the tests may have it set.
        vyncore::test::ScopedEnvironment const unset("HD_TAVIK_DUMP_SHADERS", nullptr);
        DiagnosticCapture diagnostics;
        Build("sphereLight");
        EXPECT_TRUE(diagnostics.Warnings().empty());
    }
    {
        // Presence is enough, even "0".
        vyncore::test::ScopedEnvironment const set("HD_TAVIK_DUMP_SHADERS", "0");
        DiagnosticCapture diagnostics;
        Build("rectLight", {{"intensity", VtValue(2.0f)}, {"exposure", VtValue(1.0f)}});
        std::vector<std::string> const warnings = diagnostics.Warnings();
        ASSERT_EQ(warnings.size(), 1u);
        // The default rect is 1 x 1, so its area factor is 1 and the intensity stays 2.
        EXPECT_EQ(warnings[0], "HdTavik light /Light intensity=2 exposure=1");
    }
}

// Reference values of OpenUSD's UsdLux.BlackbodyTemperatureAsRgb, measured
// once; the function must stay within 1e-3 of them.
TEST(Blackbody, MatchesTheUsdLuxReferenceWithin1e3)
{
    struct Sample {
        float kelvin;
        float rgb[3];
    };
    Sample const samples[] = {
        {500.0f, {4.3055043f, 0.1183583f, 0.0f}},     // clamped to 1000 K
        {1000.0f, {4.3055043f, 0.1183583f, 0.0f}},
        {1000.5f, {4.3046927f, 0.1185995f, 0.0f}},
        {1234.5f, {3.7304451f, 0.2894781f, 0.0f}},
        {1500.0f, {3.1285226f, 0.4682272f, 0.0f}},
        {1777.0f, {2.7605031f, 0.5774767f, 0.0014637f}},
        {2600.0f, {1.9990535f, 0.7872926f, 0.1652301f}},
        {3333.3f, {1.6257324f, 0.8784533f, 0.3614888f}},
        {4750.0f, {1.2545458f, 0.9537564f, 0.7085456f}},
        {6500.0f, {1.0433334f, 0.9836245f, 1.0346133f}},
        {7125.0f, {0.9971536f, 0.9880994f, 1.1262668f}},
        {8888.0f, {0.9085234f, 0.9937322f, 1.3314497f}},
        {9750.0f, {0.8783848f, 0.9945786f, 1.4118122f}},
        {10000.0f, {0.8718413f, 0.9946879f, 1.4299959f}},
        {20000.0f, {0.8718413f, 0.9946879f, 1.4299959f}}, // clamped to 10000 K
    };
    for (Sample const& sample : samples) {
        GfVec3f const rgb = HdTavikBlackbodyTemperatureAsRgb(sample.kelvin);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(rgb[c], sample.rgb[c], 1e-3f) << sample.kelvin << " K, component " << c;
        }
    }
    // NaN gives white, so a bad temperature leaves the authored colour as it is instead of
    // spreading NaN through the product.
    EXPECT_EQ(HdTavikBlackbodyTemperatureAsRgb(std::numeric_limits<float>::quiet_NaN()), GfVec3f(1.0f));
}

// The weights are the Rec. 709 luminance weights. A tint of luminance one shifts the hue and
// leaves brightness to intensity and exposure. At 6500 K the sum is 0.2218 + 0.7035 + 0.0747 = 1.
TEST(Blackbody, HasLuminanceOneWhereNothingIsClamped)
{
    // The uneven step takes the samples off round temperatures: 2000, 2137 and so on up to 9946.
    for (float kelvin = 2000.0f; kelvin <= 10000.0f; kelvin += 137.0f) {
        GfVec3f const rgb = HdTavikBlackbodyTemperatureAsRgb(kelvin);
        EXPECT_NEAR(0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2], 1.0f, 1e-5f) << kelvin;
    }
}
