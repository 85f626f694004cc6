#include "app/workspace/Workspace.h"

#include "scene/UndoHistory.h"
#include "scripting/PythonHost.h"
#include "usd/StageCache.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::app {
namespace {

// What a script sees of OpenUSD's process-wide cache: the root layer
// identifiers of its stages, one a line.
std::string StagesScriptsSee()
{
    scripting::RunResult const result = scripting::PythonHost::Get().Run(
        "from pxr import UsdUtils\n"
        "for stage in UsdUtils.StageCache.Get().GetAllStages():\n"
        "    print(stage.GetRootLayer().identifier)\n",
        "<test>");
    std::string text;
    for (auto const& chunk : result.output)
        text += chunk.text;
    return text;
}

TEST(WorkspaceStage, TheOpenStageIsTheOneScriptsFindInOpenUsdsStageCache)
{
    usd::utils::StageCache::Get().Clear();
    Workspace workspace;
    usd::Stage const first = usd::Stage::CreateInMemory("first.usda");
    usd::Stage const second = usd::Stage::CreateInMemory("second.usda");
    std::string const firstId = first.GetRootLayer()->GetIdentifier();
    std::string const secondId = second.GetRootLayer()->GetIdentifier();

    workspace.SetStage(first);
    EXPECT_TRUE(workspace.GetStage() == first);
    EXPECT_EQ(StagesScriptsSee(), firstId + "\n");
    // The panels of the tree are given the stage.
    ASSERT_FALSE(workspace.GetActivePanels().empty());
    EXPECT_TRUE(workspace.GetActivePanels()[0]->GetStage() == first);

    workspace.SetStage(second); // the old stage leaves the cache
    EXPECT_EQ(StagesScriptsSee(), secondId + "\n");

    workspace.SetStage(second); // the same stage keeps its one entry
    EXPECT_EQ(StagesScriptsSee(), secondId + "\n");
    EXPECT_EQ(usd::utils::StageCache::Get().Size(), 1u);
}

TEST(WorkspaceStage, ANewStageEmptiesTheUndoHistory)
{
    Workspace workspace;
    usd::Stage const stage = usd::Stage::CreateInMemory("history.usda");
    workspace.SetStage(stage);
    ASSERT_NE(workspace.GetClipboard(), nullptr);
    workspace.GetClipboard()->Record("Define", [&] {
        stage.GetRootLayer()->SetComment("changed");
        return true;
    });
    ASSERT_TRUE(workspace.GetClipboard()->CanUndo());
    workspace.SetStage(stage);
    EXPECT_FALSE(workspace.GetClipboard()->CanUndo());
    usd::utils::StageCache::Get().Clear();
}

} // namespace
} // namespace tavik::app
