// Colour correction through OpenColorIO on sRGB-encoded RGBA8 pixels: the
// sRGB view agrees with the sRGB encoding the engine writes, the raw view
// gives linear values back, and a config that cannot serve leaves the
// pixels alone with a reason. The config is a small fixture (data/ocio).

#include "ColorCorrection.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pxr;

namespace {

// Sets $OCIO for one test; restores it afterwards.

std::string const kConfig = std::string(HDTAVIK_TEST_DATA_DIR) + "/ocio/config.ocio";

// Linear values 0, 1/63, ..., 1 in red, green and blue, encoded as the
// engine's sRGB output is; alpha counts down.
std::vector<uint8_t> EncodedRamp()
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 64; ++i) {
        auto const encoded = uint8_t(std::lround(HdTavikSrgbEncode(float(i) / 63.0f) * 255.0f));
        pixels.insert(pixels.end(), {encoded, encoded, encoded, uint8_t(255 - i)});
    }
    return pixels;
}

HdTavikColorCorrection Ocio(std::string display, std::string view, std::string looks = {})
{
    return {TfToken("openColorIO"), std::move(display), std::move(view), std::string(), std::move(looks)};
}

std::vector<uint8_t> Corrected(HdTavikColorCorrection const& settings, std::string* problem = nullptr)
{
    HdTavikColorCorrector corrector;
    corrector.Configure(settings);
    if (problem) {
        *problem = corrector.GetProblem();
    }
    std::vector<uint8_t> pixels = EncodedRamp();
    // Two rows of 32, rows 32 pixels apart: the row stride is honoured.
    corrector.Apply(pixels.data(), 32, 2, 32 * 4);
    return pixels;
}

TEST(ColorCorrection, SrgbTransferFunctionRoundTrips)
{
    for (float v : {0.0f, 0.001f, 0.0031308f, 0.04f, 0.18f, 0.5f, 1.0f}) {
        EXPECT_NEAR(HdTavikSrgbDecode(HdTavikSrgbEncode(v)), v, 1e-5f) << v;
    }
    EXPECT_NEAR(HdTavikSrgbEncode(0.18f), 0.4613f, 1e-3f);
}

TEST(ColorCorrection, SrgbViewAgreesWithTheBuiltInEncoding)
{
    vyncore::test::ScopedEnvironment const env("OCIO", kConfig.c_str());
    std::string problem;
    std::vector<uint8_t> const corrected = Corrected(Ocio("sRGB", "Standard"), &problem);
    EXPECT_EQ(problem, "");
    std::vector<uint8_t> const encoded = EncodedRamp();
    for (size_t i = 0; i < encoded.size(); ++i) {
        EXPECT_NEAR(int(corrected[i]), int(encoded[i]), 1) << "value " << i;
    }
    // The config's defaults are the same display and view.
    std::vector<uint8_t> const defaults = Corrected(Ocio("", ""));
    EXPECT_EQ(defaults, corrected);
}

TEST(ColorCorrection, ViewsLooksAndAlpha)
{
    vyncore::test::ScopedEnvironment const env("OCIO", kConfig.c_str());
    std::vector<uint8_t> const encoded = EncodedRamp();
    std::vector<uint8_t> const raw = Corrected(Ocio("sRGB", "Raw"));
    std::vector<uint8_t> const gamma = Corrected(Ocio("Gamma22", "Standard"));
    std::vector<uint8_t> const darker = Corrected(Ocio("sRGB", "Standard", "darker"));
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        float const linear = float(i) / 63.0f;
        size_t const p = size_t(i) * 4;
        EXPECT_NEAR(raw[p], linear * 255.0f, 1.5f) << "raw: linear values back";
        EXPECT_NEAR(gamma[p + 1], std::pow(linear, 1.0f / 2.2f) * 255.0f, 1.5f);
        EXPECT_NEAR(darker[p + 2], HdTavikSrgbEncode(linear * 0.5f) * 255.0f, 1.5f) << "one stop down";
        EXPECT_EQ(raw[p + 3], encoded[p + 3]) << "alpha kept";
    }
}

TEST(ColorCorrection, WithoutAUsableConfigNothingIsCorrected)
{
    struct Case {
        char const* what;
        char const* config;
        HdTavikColorCorrection settings;
        char const* problem; // empty: none expected
        char const* frameMode;
    };
    // GCC 12 at -O2 takes the moved string's short buffer for its whole text
    // and reports an overflow that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    std::string const missing = std::string(HDTAVIK_TEST_DATA_DIR) + "/ocio/missing.ocio";
#pragma GCC diagnostic pop
    Case const cases[] = {
        {"no $OCIO", nullptr, Ocio("sRGB", "Standard"), "$OCIO is not set", "openColorIO"},
        {"a missing file", missing.c_str(), Ocio("sRGB", "Standard"), "missing.ocio", "openColorIO"},
        {"an unknown display", kConfig.c_str(), Ocio("P3", "Standard"), "P3", "openColorIO"},
        {"an unknown view", kConfig.c_str(), Ocio("sRGB", "Filmic"), "Filmic", "openColorIO"},
        {"an unknown look", kConfig.c_str(), Ocio("sRGB", "Standard", "brighter"), "brighter", "openColorIO"},
        {"mode sRGB", kConfig.c_str(), {TfToken("sRGB")}, "", "sRGB"},
        {"mode disabled", kConfig.c_str(), {TfToken("disabled")}, "", "disabled"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        vyncore::test::ScopedEnvironment const env("OCIO", c.config);
        HdTavikColorCorrector corrector;
        EXPECT_TRUE(corrector.Configure(c.settings));
        EXPECT_FALSE(corrector.Configure(c.settings)) << "unchanged settings";
        EXPECT_FALSE(corrector.HasProcessor());
        if (*c.problem) {
            EXPECT_NE(corrector.GetProblem().find(c.problem), std::string::npos) << corrector.GetProblem();
        } else {
            EXPECT_EQ(corrector.GetProblem(), "");
        }
        EXPECT_EQ(corrector.GetFrameMode(), TfToken(c.frameMode));
        std::vector<uint8_t> pixels = EncodedRamp();
        corrector.Apply(pixels.data(), 64, 1, 64 * 4);
        EXPECT_EQ(pixels, EncodedRamp());
    }
    // With a processor the engine is asked for sRGB; the read-back does the rest.
    vyncore::test::ScopedEnvironment const env("OCIO", kConfig.c_str());
    HdTavikColorCorrector corrector;
    corrector.Configure(Ocio("sRGB", "Standard"));
    EXPECT_TRUE(corrector.HasProcessor());
    EXPECT_EQ(corrector.GetFrameMode(), TfToken("sRGB"));
}

} // namespace
