// The renderer settings model over a settings store of the test's own.
#include "hydra/RendererSettings.h"
#include "services/Settings.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

namespace tavik::app::renderer_settings {
namespace {

using hydra::TavikHydraRendererSetting;
using Kind = TavikHydraRendererSetting::Kind;
using pxr::TfToken;
using pxr::VtValue;

const TfToken kRenderer("HdTestRenderer");
// The settings key that holds kRenderer's overrides, a list of name=value strings. It ends in the
// renderer's id, so it must change together with kRenderer.
const char kKey[] = "viewport.rendererSettings.HdTestRenderer";

// Name and key get the same text, so the name printed by a failing check also identifies the
// stored entry.
TavikHydraRendererSetting Setting(const char* key, VtValue defaultValue, Kind kind)
{
    return {key, TfToken(key), std::move(defaultValue), kind};
}

const TavikHydraRendererSetting kFlag = Setting("tavik:enableSSAO", VtValue(false), Kind::Flag);
const TavikHydraRendererSetting kSigned = Setting("tavik:steps", VtValue(4), Kind::Integer);
// Same Kind as kSigned, but the default holds an unsigned int. That type sets the accepted range:
// -1 is refused here and stored for kSigned.
const TavikHydraRendererSetting kUnsigned = Setting("tavik:samples", VtValue(4u), Kind::Integer);
const TavikHydraRendererSetting kFloat = Setting("tavik:exposure", VtValue(0.5f), Kind::Float);
// Same Kind as kText, yet Choices gives a list for this one and nothing for kText. No choices are
// passed here, so they follow from what the descriptor holds.
const TavikHydraRendererSetting kShadow = Setting("tavik:shadowMode", VtValue(std::string("PCF")), Kind::String);
const TavikHydraRendererSetting kText = Setting("tavik:label", VtValue(std::string("x")), Kind::String);

class RendererSettingsTest : public ::testing::Test {
protected:
    // Must stay declared before `settings`: members are initialised in this order and the file's
    // path is built from the folder.
    testing::TempDirectory folder;
    Settings settings{folder / "settings.json"};
};

TEST_F(RendererSettingsTest, SetOverrideParsesNormalisesOrRefusesByKind)
{
    struct Case {
        const TavikHydraRendererSetting* setting;
        const char* text;
        const char* stored; // null: refused
        const char* error;
    };
    // No accepted text equals its setting's default (false, 4, 4, 0.5, PCF, x), since a default
    // would leave the list empty instead of storing an entry. 4294967296 is 2^32, one more than a
    // 32-bit unsigned int holds. Free text keeps its spaces, and an empty text is still an
    // override, stored as "tavik:label=".
    const Case cases[] = {
        {&kFlag, "  Yes ", "true", ""},
        {&kFlag, " ON ", "true", ""},
        {&kFlag, "maybe", nullptr, "expects true or false"},
        {&kUnsigned, "-1", nullptr, "expects a whole number >= 0"},
        {&kUnsigned, "4294967296", nullptr, "expects a whole number >= 0"},
        {&kUnsigned, "+7", "7", ""},
        {&kSigned, "-1", "-1", ""},
        {&kSigned, "1.5", nullptr, "expects a whole number"},
        {&kSigned, "12abc", nullptr, "expects a whole number"},
        {&kFloat, "1e3", "1000", ""},
        {&kFloat, "+", nullptr, "expects a number"},
        {&kFloat, "abc", nullptr, "expects a number"},
        {&kShadow, "pcss", "PCSS", ""},
        {&kShadow, "soft", nullptr, "is not one of its choices"},
        {&kText, "  as typed ", "  as typed ", ""},
        {&kText, "", "", ""},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty list; the refused ones rely on it to show that nothing
        // was written.
        settings.SetStringList(kKey, {});
        // A marker: it must survive a successful call, which leaves the error alone.
        std::string error = "untouched";
        const bool stored = SetOverride(settings, kRenderer, *c.setting, c.text, &error);
        EXPECT_EQ(stored, c.stored != nullptr) << c.setting->name << " " << c.text;
        if (c.stored) {
            EXPECT_EQ(error, "untouched");
            EXPECT_EQ(settings.GetStringList(kKey),
                      std::vector<std::string>({c.setting->key.GetString() + "=" + c.stored}))
                << c.text;
        } else {
            EXPECT_EQ(error, c.error) << c.text;
            EXPECT_TRUE(settings.GetStringList(kKey).empty()) << "nothing written for " << c.text;
        }
    }
}

TEST_F(RendererSettingsTest, DefaultValueRemovesTheEntryAndWritingSortsTheList)
{
    settings.SetStringList(kKey, {"tavik:samples=9", "malformed", "tavik:enableSSAO=true"});
    // Writing one entry rewrites the whole list: "malformed" has no '=' and is dropped, and the
    // rest comes out sorted by name. A null error pointer is accepted.
    ASSERT_TRUE(SetOverride(settings, kRenderer, kFloat, "2", nullptr));
    EXPECT_EQ(settings.GetStringList(kKey),
              (std::vector<std::string>{"tavik:enableSSAO=true", "tavik:exposure=2", "tavik:samples=9"}));
    // false is kFlag's default, so its entry goes away instead of becoming
    // "tavik:enableSSAO=false".
    ASSERT_TRUE(SetOverride(settings, kRenderer, kFlag, "false", nullptr));
    EXPECT_EQ(settings.GetStringList(kKey), (std::vector<std::string>{"tavik:exposure=2", "tavik:samples=9"}));
}

TEST_F(RendererSettingsTest, LoadingSkipsMalformedEntriesAndTheLastOfANameWins)
{
    // "=2" has no name and "b" has no '=', so both are skipped. The split is at the first '=',
    // which leaves "y=z" as the value of x, and a=3 replaces a=1.
    settings.SetStringList(kKey, {"a=1", "=2", "b", "a=3", "x=y=z"});
    const std::map<std::string, std::string> expected{{"a", "3"}, {"x", "y=z"}};
    EXPECT_EQ(LoadOverrides(settings, kRenderer), expected);

    settings.SetStringList(kKey, {"tavik:enableSSAO=perhaps"});
    EXPECT_EQ(CurrentValue(settings, kRenderer, kFlag), VtValue(false)) << "a value that does not parse is ignored";
    settings.SetStringList(kKey, {"tavik:enableSSAO=on"});
    EXPECT_EQ(CurrentValue(settings, kRenderer, kFlag), VtValue(true));
}

TEST_F(RendererSettingsTest, ClearingRemovesPublishedKeysAndKeepsTheKey)
{
    settings.SetStringList(kKey, {"tavik:enableSSAO=true", "other=1"});
    // The generation changes when settings are written, so an equal number proves that the call
    // wrote nothing.
    const uint64_t before = settings.Generation();
    ClearOverride(settings, kRenderer, TfToken("tavik:absent"));
    EXPECT_EQ(settings.Generation(), before) << "nothing erased, nothing written";

    // Never published: rewritten in normal form, nothing removed.
    ClearOverrides(settings, kRenderer);
    EXPECT_EQ(settings.GetStringList(kKey), (std::vector<std::string>{"other=1", "tavik:enableSSAO=true"}));

    // Publishing takes no settings object, so its effect is not undone with the fixture. The check
    // above needs kRenderer unpublished, so no other test here may publish it.
    PublishDescriptors(kRenderer, {kFlag, kFloat});
    ClearOverrides(settings, kRenderer);
    EXPECT_EQ(settings.GetStringList(kKey), (std::vector<std::string>{"other=1"}));
    // Clearing by name works for a key that was never published, unlike ClearOverrides, which left
    // this entry in place.
    ClearOverride(settings, kRenderer, TfToken("other"));
    EXPECT_TRUE(settings.GetStringList(kKey).empty());
    EXPECT_NE(settings.Generation(), before);
}

TEST(RendererSettingsRegistry, RepublishingReplacesInPlace)
{
    // The registry is shared by the tests of a process, so this one uses ids of its own and
    // compares relative positions instead of the whole list.
    const TfToken first("HdFirstRenderer");
    const TfToken second("HdSecondRenderer");
    PublishDescriptors(first, {kFlag});
    PublishDescriptors(second, {kFloat});
    PublishDescriptors(first, {kSigned, kUnsigned});
    const std::vector<TfToken> ids = PublishedRenderers();
    const auto firstAt = std::find(ids.begin(), ids.end(), first);
    const auto secondAt = std::find(ids.begin(), ids.end(), second);
    ASSERT_NE(firstAt, ids.end());
    ASSERT_NE(secondAt, ids.end());
    EXPECT_LT(firstAt, secondAt);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), first), 1);
    // The first list held only kFlag; two entries starting with kSigned show that it was replaced,
    // not extended.
    ASSERT_EQ(Descriptors(first).size(), 2u);
    EXPECT_EQ(Descriptors(first)[0].key, kSigned.key);
    EXPECT_TRUE(Descriptors(TfToken("HdNeverPublished")).empty());
}

TEST(RendererSettingsText, FormatValueGivesTheShortestReadableText)
{
    EXPECT_EQ(FormatValue(VtValue(true)), "true");
    EXPECT_EQ(FormatValue(VtValue(-12)), "-12");
    EXPECT_EQ(FormatValue(VtValue(7u)), "7");
    EXPECT_EQ(FormatValue(VtValue(0.5f)), "0.5");
    EXPECT_EQ(FormatValue(VtValue(1.0f)), "1");
    // 0.1f widened to double is about 0.10000000149; the text must be the shortest that still
    // names the same float.
    EXPECT_EQ(FormatValue(VtValue(0.1f)), "0.1");
    EXPECT_EQ(FormatValue(VtValue(std::string("PCSS"))), "PCSS");
    EXPECT_EQ(FormatValue(VtValue(1.0)), "") << "a double has no text form";
    EXPECT_EQ(FormatValue(VtValue()), "");
    EXPECT_EQ(Choices(kShadow), (std::vector<std::string>{"Off", "PCF", "PCSS", "RTX"}));
    EXPECT_TRUE(Choices(kText).empty());
}

} // namespace
} // namespace tavik::app::renderer_settings
