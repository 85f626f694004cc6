// HD_DEFAULT_RENDERER names the renderer of an engine built without a
// plug-in id, by display name or id; it is read once per process, so this
// binary sets it before its first engine. It names a renderer this editor
// cannot drive (declared here, no entry table), so the engine reports that
// plug-in instead of taking the registry's default, "HdTavikPlugin".
#include "hydra/tests/EngineTestSupport.h"
#include "testsupport/TempDirectory.h"

#include <pxr/plug/registry.h>
#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

#include <fstream>

#include <stdlib.h>

namespace tavik::hydra {
namespace {

class DefaultRendererEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::ofstream(folder / "plugInfo.json") << R"({"Plugins": [{"Name": "fakeRenderer", "Type": "resource",
            "Root": ".", "Info": {"Types": {"HdFakeRendererPlugin": {"bases": ["HdRendererPlugin"],
            "displayName": "Fake", "priority": 200}}}}]})";
        pxr::PlugRegistry::GetInstance().RegisterPlugins(folder.Path().string());
        ::setenv("HD_DEFAULT_RENDERER", "Fake", 1);
    }
    testing::TempDirectory folder;
};

::testing::Environment* const kDefaultRenderer = ::testing::AddGlobalTestEnvironment(new DefaultRendererEnvironment);

TEST(DefaultRenderer, TheEnvironmentNamesThePluginByDisplayName)
{
    const pxr::TfTokenVector plugins = TavikHydraEngine::GetRendererPlugins();
    ASSERT_FALSE(plugins.empty());
    EXPECT_EQ(plugins.front(), "HdFakeRendererPlugin") << "highest priority first";

    pxr::TfErrorMark mark;
    TavikHydraEngine chosen(pxr::TfToken(), true);
    std::vector<std::string> errors;
    for (const pxr::TfError& error : mark) {
        errors.push_back(error.GetCommentary());
    }
    mark.Clear();
    EXPECT_EQ(errors,
              (std::vector<std::string>{"Invalid plugin id HdFakeRendererPlugin", "No renderer plugins found!"}));

    // Only the constructor asks the environment: an empty id later takes
    // the registry's default, the first plug-in with an entry table.
    EXPECT_TRUE(chosen.SetRendererPlugin(pxr::TfToken()));
    EXPECT_EQ(chosen.GetCurrentRendererId(), test::kTavikPlugin);
}

} // namespace
} // namespace tavik::hydra
