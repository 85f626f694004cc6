// DocumentCommands: the Edit commands (copy, paste, delete, undo, redo).
#include "app/commands/DocumentCommands.h"

#include "logging/Logger.h"
#include "scene/StageSelection.h"
#include "scene/UndoHistory.h"


namespace tavik::app {

using logging::LogLevel;
using logging::Logger;

// Runs `edit` as one undo step under `label`. Panels are told only when the edit reports success,
// so a refused edit causes no refresh.
bool DocumentCommands::_RecordStageEdit(std::string label, const std::function<bool()>& edit)
{
    const bool ok = _host.GetClipboard()->Record(std::move(label), edit);
    if (ok) {
        _host.NotifyStageContentsChanged();
    }
    return ok;
}

bool DocumentCommands::CopySelectedPrims()
{
    const usd::Stage stage = _host.GetStage();
    if (!stage) {
        return false;
    }
    const std::vector<pxr::SdfPath> paths = scene::GetStageSelectedPrimPaths(stage);
    if (paths.empty()) {
        return false;
    }
    scene::CopiedPrims copied = scene::CopyStagePrims(stage, paths);
    // A failed copy leaves the earlier buffer in place, so it can still be pasted.
    if (copied.layer && !copied.rootPaths.empty()) {
        Logger::Log("Copy: copied " + std::to_string(copied.rootPaths.size()) + " prim(s)", LogLevel::Info);
        _copiedPrims = std::move(copied);
    } else {
        Logger::Log("Copy: nothing could be copied", LogLevel::Warning);
    }
    // True even when nothing was copied: a selection existed, so the key counts as handled.
    return true;
}

bool DocumentCommands::PastePrims()
{
    const usd::Stage stage = _host.GetStage();
    if (!stage || !_copiedPrims.layer || _copiedPrims.rootPaths.empty()) {
        return false;
    }
    std::vector<pxr::SdfPath> pasted;
    // The lambda fills `pasted` while the step is recorded; an empty result makes the step fail.
    const bool ok = _RecordStageEdit("Paste", [this, &stage, &pasted] {
        pasted = scene::PasteStagePrims(stage, _copiedPrims);
        return !pasted.empty();
    });
    if (ok) {
        // Selects the new prims, so a following copy or delete acts on them.
        scene::SetStageSelectedPrimPaths(stage, pasted);
    } else {
        Logger::Log("Paste: failed to paste the copied prims", LogLevel::Error);
    }
    return true;
}

bool DocumentCommands::DeleteSelectedPrims()
{
    const usd::Stage stage = _host.GetStage();
    if (!stage) {
        return false;
    }
    // The paths are taken by value before the selection is cleared, since the delete below still
    // needs them.
    const std::vector<pxr::SdfPath> paths = scene::GetStageSelectedPrimPaths(stage);
    if (paths.empty()) {
        return false;
    }
    // Outside the step: the selection is never part of the history.
    scene::ClearStageSelectedPrimPath(stage);
    // Deleting no prims counts as failure, so panels aren't notified.
    _RecordStageEdit("Delete", [&stage, &paths] { return scene::DeleteStagePrims(stage, paths) != 0; });
    return true;
}

bool DocumentCommands::Undo()
{
    // False means that nothing was undone, and the selection and panels are left alone.
    const bool ok = _host.GetClipboard()->Undo();
    if (ok) {
        _OnClipboardRestored();
    }
    return ok;
}

bool DocumentCommands::Redo()
{
    const bool ok = _host.GetClipboard()->Redo();
    if (ok) {
        _OnClipboardRestored();
    }
    return ok;
}

void DocumentCommands::_OnClipboardRestored()
{
    const usd::Stage stage = _host.GetStage();
    if (!stage) {
        return;
    }
    // The restored stage may lack prims that were selected; they leave the selection before panels
    // redraw from it.
    scene::PruneStageSelection(stage);
    _host.NotifyStageContentsChanged();
}

} // namespace tavik::app
