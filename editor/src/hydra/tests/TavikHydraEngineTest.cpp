// The engine without frames: the plug-in choice through OpenUSD's plug-in
// registry, the engine without a renderer, and the renderer's settings.
#include "hydra/RendererSettings.h"
#include "hydra/tests/EngineTestSupport.h"
#include "hydra/tests/FeedFixtures.h"
#include "services/Settings.h"
#include "testsupport/TempDirectory.h"

#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::hydra {
namespace {

using pxr::TfToken;

// Copies the commentary of each error the mark holds into plain strings, in the order they were
// posted. The copies don't depend on the mark, so a test can clear it straight away and compare
// the texts afterwards.
std::vector<std::string> Errors(const pxr::TfErrorMark& mark)
{
    std::vector<std::string> texts;
    for (const pxr::TfError& error : mark) {
        texts.push_back(error.GetCommentary());
    }
    return texts;
}

TEST(TavikHydraEngine, ListsTheTavikPluginFromThePluginRegistry)
{
    const pxr::TfTokenVector plugins = TavikHydraEngine::GetRendererPlugins();
    EXPECT_NE(std::find(plugins.begin(), plugins.end(), test::kTavikPlugin), plugins.end());
    EXPECT_EQ(TavikHydraEngine::GetRendererDisplayName(test::kTavikPlugin), "TAVIK");
    EXPECT_EQ(TavikHydraEngine::GetRendererDisplayName(TfToken("HdNoSuchPlugin")), "");
}

TEST(TavikHydraEngine, UnknownPluginLeavesAnEngineWithoutRenderer)
{
    pxr::TfErrorMark mark;
    TavikHydraEngine engine(TfToken("HdNoSuchPlugin"), true);
    const std::vector<std::string> errors = Errors(mark);
    // Errors still pending when the mark goes out of scope would be reported. Clearing here also
    // means that the IsClean check at the end covers only the calls made after construction.
    mark.Clear();
    // Whole vectors are compared, so the refusal of the id must come first, the failed search
    // second, and a third error would fail the test as well.
    EXPECT_EQ(errors, (std::vector<std::string>{"Invalid plugin id HdNoSuchPlugin", "No renderer plugins found!"}));
    EXPECT_TRUE(engine.GetCurrentRendererId().IsEmpty());
    EXPECT_FALSE(engine.SetRendererAov(TfToken("color")));
    EXPECT_FALSE(engine.GetAovTexture(TfToken("color")));
    EXPECT_TRUE(engine.GetRenderStats().empty());
    // Without a renderer a setting reads as an empty VtValue, so callers must test IsEmpty before
    // they take a typed value out of it.
    EXPECT_TRUE(engine.GetRendererSetting(TfToken("tavik:enableSSAO")).IsEmpty());
    EXPECT_TRUE(engine.GetRendererSettingsList().empty());
    EXPECT_FALSE(engine.StopRenderer());
    EXPECT_TRUE(mark.IsClean()) << "nothing more is reported without a renderer";
}

TEST(TavikHydraEngine, PluginRefusingTheArgumentsIsReportedWithItsReason)
{
    pxr::TfErrorMark mark;
    // The id is the one that works in the other tests; only the second argument differs. With
    // false the plug-in refuses, and its own reason must follow the colon in the first message.
    TavikHydraEngine engine(test::kTavikPlugin, false);
    const std::vector<std::string> errors = Errors(mark);
    mark.Clear();
    EXPECT_EQ(errors, (std::vector<std::string>{"Plugin HdTavikPlugin is unsupported: TAVIK requires GPU rendering",
                                                "No renderer plugins found!"}));
    EXPECT_TRUE(engine.GetCurrentRendererId().IsEmpty());
}

TEST(TavikHydraEngine, PreparedStageDecodesPrimIdsToMeshPaths)
{
    testing::TempDirectory folder;
    const usd::Stage stage = test::OpenFixture(folder.Path());
    TavikHydraEngine engine(test::kTavikPlugin, true);
    TavikHydraRenderParams params;
    params.frame = usd::TimeCode(1.0);
    // Ids exist only once meshes have been read, so this call has to come before any
    // DecodeIntersection.
    engine.PrepareBatch(stage.GetPseudoRoot(), params);
    EXPECT_TRUE(engine.HasSceneLights()) << "the fixture's dome light";

    // Meshes take ids in the order they are first read: box, tree, ribbon.
    pxr::SdfPath path;
    int instance = 0;
    // Ids count from 0, so prim id 1 is the second mesh read, the tree. Instance id 4 comes back
    // unchanged, and outputs the caller doesn't want are passed as null.
    EXPECT_TRUE(engine.DecodeIntersection(1, 4, &path, nullptr, &instance, nullptr));
    EXPECT_EQ(path, pxr::SdfPath("/World/Forest/Prototypes/Tree"));
    EXPECT_EQ(instance, 4);
    // This overload takes each id as four bytes, lowest byte first: {2, 0, 0, 0} is 2, the third
    // mesh. Four 0xff bytes make -1 as a signed int, which comes back as instance -1.
    const unsigned char ribbon[4] = {2, 0, 0, 0};
    const unsigned char none[4] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_TRUE(engine.DecodeIntersection(ribbon, none, &path, nullptr, &instance, nullptr));
    EXPECT_EQ(path, pxr::SdfPath("/World/Strip/Ribbon"));
    EXPECT_EQ(instance, -1);
    // Three meshes hold the ids 0 to 2, so -1 lies just below the range and 3 just above it. Both
    // must be refused rather than mapped to a neighbouring mesh.
    EXPECT_FALSE(engine.DecodeIntersection(-1, 0, &path, nullptr, nullptr, nullptr));
    EXPECT_FALSE(engine.DecodeIntersection(3, 0, &path, nullptr, nullptr, nullptr));
}

TEST(TavikHydraEngine, PrepareRefusesAPrimOutsideTheRootAndAnInvalidOne)
{
    testing::TempDirectory folder;
    const usd::Stage stage = test::OpenFixture(folder.Path());
    TavikHydraEngine::Parameters parameters;
    // The root is /World/Looks, so /World/Box, its sibling, is a valid prim of the stage that
    // still lies outside what this engine may draw.
    parameters.rootPath = pxr::SdfPath("/World/Looks");
    parameters.rendererPluginId = test::kTavikPlugin;
    TavikHydraEngine engine(parameters);
    // One mark spans both calls, so the errors stand in call order: index 0 belongs to the box,
    // index 1 to the invalid prim.
    pxr::TfErrorMark mark;
    engine.PrepareBatch(stage.GetPrimAtPath(pxr::SdfPath("/World/Box")), TavikHydraRenderParams());
    engine.PrepareBatch(usd::Prim(), TavikHydraRenderParams());
    const std::vector<std::string> errors = Errors(mark);
    mark.Clear();
    ASSERT_EQ(errors.size(), 2u);
    // The first message is compared exactly, trailing newline included; the second only has to
    // contain its main phrase.
    EXPECT_EQ(errors[0], "Attempting to draw path </World/Box>, but engine is rootedat </World/Looks>\n");
    EXPECT_NE(errors[1].find("Attempting to draw an invalid/null prim"), std::string::npos) << errors[1];
    pxr::SdfPath path;
    // Id 0 would be the first mesh read. That it doesn't decode shows that neither refused call
    // got as far as reading one.
    EXPECT_FALSE(engine.DecodeIntersection(0, 0, &path, nullptr, nullptr, nullptr)) << "nothing was fed";
}

TEST(TavikHydraEngine, RenderSettingsPrimsAreTheSettingsChildrenOfRender)
{
    testing::TempDirectory folder;
    const usd::Stage extras = test::OpenFixture(folder.Path(), test::kExtrasStage, "extras");
    // The comparison fixes the order as well as the set: Preview comes before Other.
    EXPECT_EQ(TavikHydraEngine::GetAvailableRenderSettingsPrimPaths(extras.GetPseudoRoot()),
              (pxr::SdfPathVector{pxr::SdfPath("/Render/Preview"), pxr::SdfPath("/Render/Other")}));
    const usd::Stage plain = test::OpenFixture(folder.Path());
    EXPECT_TRUE(TavikHydraEngine::GetAvailableRenderSettingsPrimPaths(plain.GetPseudoRoot()).empty());

    // The stage's own choice until the engine makes one.
    TavikHydraEngine engine(test::kTavikPlugin, true);
    engine.PrepareBatch(extras.GetPseudoRoot(), TavikHydraRenderParams());
    EXPECT_EQ(engine.GetActiveRenderSettingsPrimPath(), pxr::SdfPath("/Render/Preview"));
    engine.SetActiveRenderSettingsPrimPath(pxr::SdfPath("/Render/Other"));
    EXPECT_EQ(engine.GetActiveRenderSettingsPrimPath(), pxr::SdfPath("/Render/Other"));
    // An empty path withdraws the engine's choice instead of leaving no active prim, so the
    // stage's own /Render/Preview is reported again.
    engine.SetActiveRenderSettingsPrimPath(pxr::SdfPath());
    EXPECT_EQ(engine.GetActiveRenderSettingsPrimPath(), pxr::SdfPath("/Render/Preview"));
}

TEST(TavikHydraEngine, EmptyIdTakesTheRegistrysDefault)
{
    TavikHydraEngine engine(TfToken(), true);
    EXPECT_EQ(engine.GetCurrentRendererId(), test::kTavikPlugin);
    EXPECT_TRUE(engine.SetRendererPlugin(test::kTavikPlugin)) << "the current renderer is kept";
    EXPECT_TRUE(engine.SetRendererAov(TfToken("color")));
    EXPECT_FALSE(engine.GetAovTexture(TfToken("color"))) << "no frame yet";
    const pxr::TfTokenVector aovs = engine.GetRendererAovs();
    // Stops here if the list is empty, because front() on an empty vector is undefined.
    ASSERT_FALSE(aovs.empty());
    EXPECT_EQ(aovs.front(), "color");
}

TEST(TavikHydraEngine, SettingsListKindsFollowTheDefaultsAndOverridesApplyOnce)
{
    TavikHydraEngine engine(test::kTavikPlugin, true);
    const TavikHydraRendererSettingsList list = engine.GetRendererSettingsList();
    ASSERT_FALSE(list.empty());
    using Kind = TavikHydraRendererSetting::Kind;
    for (const TavikHydraRendererSetting& setting : list) {
        const pxr::VtValue& value = setting.defaultValue;
        // The expected kind comes from the type held by the default value. Both integer types
        // count as Integer, and a type not named here falls through to String; a double default,
        // for example, would have to be listed as String.
        const Kind expected = value.IsHolding<bool>()                                         ? Kind::Flag
                              : value.IsHolding<int>() || value.IsHolding<unsigned int>() ? Kind::Integer
                              : value.IsHolding<float>()                                    ? Kind::Float
                                                                                            : Kind::String;
        EXPECT_EQ(setting.kind, expected) << setting.name;
    }
    const auto ssao = std::find_if(list.begin(), list.end(),
                                   [](const TavikHydraRendererSetting& s) { return s.key == "tavik:enableSSAO"; });
    // The iterator is dereferenced from here on, so a missing setting must end the test.
    ASSERT_NE(ssao, list.end());

    testing::TempDirectory folder;
    app::Settings settings(folder / "settings.json");
    // The override is the opposite of the default, so the check after applying can't pass on the
    // default alone. A default of true stores "false" and expects VtValue(false), which also shows
    // that the text was turned into a bool.
    const bool flipped = !ssao->defaultValue.Get<bool>();
    ASSERT_TRUE(app::renderer_settings::SetOverride(settings, test::kTavikPlugin, *ssao, flipped ? "true" : "false",
                                                    nullptr));
    app::renderer_settings::ApplyToEngine(settings, engine, test::kTavikPlugin);
    EXPECT_EQ(engine.GetRendererSetting(ssao->key), pxr::VtValue(flipped));

    // Clearing the override puts the default back on the next apply.
    app::renderer_settings::ClearOverride(settings, test::kTavikPlugin, ssao->key);
    app::renderer_settings::ApplyToEngine(settings, engine, test::kTavikPlugin);
    EXPECT_EQ(engine.GetRendererSetting(ssao->key), ssao->defaultValue);
}

} // namespace
} // namespace tavik::hydra
