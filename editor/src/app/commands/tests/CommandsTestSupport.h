#pragma once

// Shared by the command tests: a window controller stand-in that owns a stage
// and its undo history as the workspace does, and a small stage to edit.

#include "app/commands/DocumentCommands.h"
#include "scene/ScenePaths.h"
#include "scene/UndoHistory.h"
#include "usd/geom/Xformable.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <string>
#include <vector>

namespace tavik::app::testing {

class FakeHost final : public DocumentHost {
public:
    FakeHost() : clipboard(15) {}

    usd::Stage GetStage() const override { return stage; }
    void SetStage(usd::Stage newStage) override
    {
        stage = std::move(newStage);
        clipboard.SetStage(stage);
        ++stageChanges;
    }
    ui::functions::Clipboard* GetClipboard() override { return &clipboard; }
    void NotifyStageContentsChanged() override { ++contentNotices; }
    void ShowFailure(const std::string& message) override { failures.push_back(message); }

    usd::Stage stage;
    ui::functions::Clipboard clipboard;
    int stageChanges = 0;
    int contentNotices = 0;
    std::vector<std::string> failures;
};

// /World with Xforms A (child A/Child) and B, in memory; the history watches it.
inline usd::Stage MakeEditStage(FakeHost& host)
{
    usd::Stage stage = usd::Stage::CreateInMemory();
    for (const char* path : {"/World", "/World/A", "/World/A/Child", "/World/B"}) {
        usd::geom::Xform::Define(stage, pxr::SdfPath(path));
    }
    host.stage = stage;
    host.clipboard.SetStage(stage);
    return stage;
}

} // namespace tavik::app::testing
