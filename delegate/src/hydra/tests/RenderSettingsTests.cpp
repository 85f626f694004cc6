// The ten render settings: the descriptor table and how frame values are
// resolved from the render-settings record and the host's settings.

#include "RenderSettings.h"

#include <pxr/sdf/path.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace pxr;

TEST(RenderSettingDescriptors, TenEntriesInOrderWithTypedDefaults)
{
    HdTavikRenderSettingDescriptorList const& table = HdTavikGetRenderSettingDescriptors();
    // Both calls must return the same object, so a caller can keep the reference.
    EXPECT_EQ(&table, &HdTavikGetRenderSettingDescriptors());
    std::vector<std::string> const keys = {"tavik:enableCulling",     "tavik:enableSSAO",   "tavik:enableIndirectLight",
                                           "tavik:ssaoDistance",      "tavik:shadowMode",   "tavik:enableCameraLight",
                                           "tavik:domeBackground",    "tavik:enableTAA",    "tavik:metersPerUnit",
                                           "tavik:primaryLight"};
    // This stops the test on a size mismatch, because the loop and the fixed indices below would
    // otherwise read past the end of the table.
    ASSERT_EQ(table.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(table[i].key.GetString(), keys[i]);
        EXPECT_FALSE(table[i].name.empty()) << keys[i];
    }
    EXPECT_EQ(table[3].name, "Screen-space occlusion and indirect light distance (meters)");
    // `UncheckedGet` does not verify the held type, so each use follows a fatal type check.
    ASSERT_TRUE(table[3].defaultValue.IsHolding<float>());
    EXPECT_EQ(table[3].defaultValue.UncheckedGet<float>(), 1.0f);
    ASSERT_TRUE(table[8].defaultValue.IsHolding<float>());
    ASSERT_TRUE(table[4].defaultValue.IsHolding<std::string>());
    EXPECT_EQ(table[4].defaultValue.UncheckedGet<std::string>(), "PCF");
    ASSERT_TRUE(table[9].defaultValue.IsHolding<std::string>());
    EXPECT_TRUE(table[9].defaultValue.UncheckedGet<std::string>().empty());
    // Comparing `VtValue` objects also compares the held types, so these lines prove that the
    // defaults are real booleans and not integers.
    EXPECT_EQ(table[2].defaultValue, VtValue(false));
    EXPECT_EQ(table[7].defaultValue, VtValue(false));
    EXPECT_EQ(table[0].defaultValue, VtValue(true));
}

TEST(RenderSettingsResolution, ShadowModeTexts)
{
    struct Case {
        VtValue value;
        int32_t mode;
    };
    // Text is matched without regard to case or surrounding whitespace, and may be a string or a
    // token. Unknown text falls back to mode 1, the "PCF" default: "none" is not a synonym for
    // "off". The integer 0 has the wrong type, so it also gives 1 rather than mode 0.
    std::vector<Case> const cases = {
        {VtValue(std::string(" PCSS\n")), 2}, {VtValue(std::string("Rtx")), 3},
        {VtValue(TfToken("off")), 0},         {VtValue(std::string("none")), 1},
        {VtValue(0), 1},                      {VtValue(std::string("\t OFF \r")), 0},
    };
    for (Case const& c : cases) {
        VtDictionary record;
        record["tavik:shadowMode"] = c.value;
        EXPECT_EQ(HdTavikResolveRenderSettings(&record, {}, nullptr).shadowMode, c.mode) << c.value;
    }
}

TEST(RenderSettingsResolution, RecordBeforeHostAndOnlyAcceptedTypes)
{
    HdTavikHostSettings host;
    host[TfToken("tavik:enableSSAO")] = VtValue(false);
    host[TfToken("tavik:enableTAA")] = VtValue(true);
    // Distances are accepted as double as well as float, and the light as a path, a token or a
    // string. The resolved fields are a float and plain text.
    host[TfToken("tavik:ssaoDistance")] = VtValue(2.5);
    host[TfToken("tavik:primaryLight")] = VtValue(SdfPath("/Lights/Key"));

    // No record: the host's values.
    HdTavikResolvedSettings const fromHost = HdTavikResolveRenderSettings(nullptr, host, nullptr);
    EXPECT_FALSE(fromHost.enableSSAO);
    EXPECT_TRUE(fromHost.enableTAA);
    EXPECT_FLOAT_EQ(fromHost.ssaoDistance, 2.5f);
    EXPECT_EQ(fromHost.primaryLight, "/Lights/Key");

    // A record entry of the wrong type hides the host's value: the fallback.
    VtDictionary record;
    // An integer is not accepted as a boolean. The host says false here, so a result of true shows
    // that the built-in default was used and not the host's value.
    record["tavik:enableSSAO"] = VtValue(0);
    record["tavik:primaryLight"] = VtValue(TfToken("/Lights/Rim"));
    HdTavikResolvedSettings const mixed = HdTavikResolveRenderSettings(&record, host, nullptr);
    EXPECT_TRUE(mixed.enableSSAO);
    // The record has no entry for this key, so the host's value still applies: precedence is
    // decided key by key, not for the record as a whole.
    EXPECT_TRUE(mixed.enableTAA);
    EXPECT_EQ(mixed.primaryLight, "/Lights/Rim");

    HdTavikResolvedSettings const defaults = HdTavikResolveRenderSettings(nullptr, {}, nullptr);
    EXPECT_TRUE(defaults.enableCulling);
    EXPECT_TRUE(defaults.enableSSAO);
    EXPECT_FALSE(defaults.enableIndirectLight);
    // Mode 1 is what the table's default text "PCF" resolves to, so the descriptors and the
    // resolver agree.
    EXPECT_EQ(defaults.shadowMode, 1);
    EXPECT_TRUE(defaults.domeBackground);
    EXPECT_EQ(defaults.metersPerUnit, 1.0f);
    EXPECT_EQ(defaults.ssaoDistance, 1.0f);
    EXPECT_TRUE(defaults.primaryLight.empty());
}

TEST(RenderSettingsResolution, DistancesThatTheFrameCannotUseFallBack)
{
    struct Case {
        char const* key;
        VtValue value;
        float expected;
        bool warns;
    };
    float const inf = std::numeric_limits<float>::infinity();
    // Both distances must be finite and positive; otherwise 1 is used. NaN needs care, because
    // every ordered comparison with it is false, so a test for "less than or equal to zero" alone
    // would let it through. Only an unusable number for metres per unit warns. An unusable
    // occlusion distance, or a value of the wrong type such as the string "1", falls back
    // silently.
    std::vector<Case> const cases = {
        {"tavik:ssaoDistance", VtValue(0.0f), 1.0f, false},
        {"tavik:ssaoDistance", VtValue(-2.0), 1.0f, false},
        {"tavik:ssaoDistance", VtValue(inf), 1.0f, false},
        {"tavik:ssaoDistance", VtValue(0.25), 0.25f, false},
        {"tavik:metersPerUnit", VtValue(0.0), 1.0f, true},
        {"tavik:metersPerUnit", VtValue(-0.01f), 1.0f, true},
        {"tavik:metersPerUnit", VtValue(std::nan("")), 1.0f, true},
        {"tavik:metersPerUnit", VtValue(0.01), 0.01f, false},
        {"tavik:metersPerUnit", VtValue(std::string("1")), 1.0f, false},
    };
    for (Case const& c : cases) {
        VtDictionary record;
        record[c.key] = c.value;
        // The list is new for each case, so a warning is counted only against the value that
        // caused it.
        std::vector<std::pair<std::string, std::string>> warnings;
        HdTavikResolvedSettings const out = HdTavikResolveRenderSettings(
            &record, {}, [&](std::string const& key, std::string const& text) { warnings.emplace_back(key, text); });
        // The key is turned into a `std::string` first, because comparing two `char const*` values
        // would compare addresses and not text.
        float const got = std::string(c.key) == "tavik:ssaoDistance" ? out.ssaoDistance : out.metersPerUnit;
        EXPECT_FLOAT_EQ(got, c.expected) << c.key << " " << c.value;
        // This check is fatal so that `warnings[0]` is read only when a warning exists.
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u) << c.key << " " << c.value;
        if (c.warns) {
            EXPECT_EQ(warnings[0].first, "tavik:metersPerUnit");
            // Only the part that tells the user which value is used instead is checked, which
            // leaves the rest of the wording free to change.
            EXPECT_NE(warnings[0].second.find("using 1"), std::string::npos) << warnings[0].second;
        }
    }
}
