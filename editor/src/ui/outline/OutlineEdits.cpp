// The outline's per-row edits: activation and visibility, each one undo step
// in the stage's edit target.
#include "ui/outline/PropertiesPanel.h"

#include "logging/Logger.h"
#include "scene/StageSelection.h"
#include "scene/UndoHistory.h"
#include "usd/EditTarget.h"
#include "usd/Error.h"
#include "usd/Property.h"
#include "usd/geom/Imageable.h"
#include "usd/geom/Tokens.h"

#include <pxr/sdf/layer.h>
#include <pxr/sdf/schema.h>

#include <algorithm>

namespace tavik::ui {

namespace {

using logging::LogLevel;
using logging::Logger;

void Warn(std::string const& label, char const* text, pxr::SdfPath const& path)
{
    Logger::Log(label + text + path.GetString(), LogLevel::Warning);
}

// The visibility test of the rows: the prim's own opinion, not inherited.
bool IsShown(usd::geom::Imageable const& imageable)
{
    pxr::TfToken value;
    // Read at the default time, where the toggle writes. If Get sets nothing, the empty token
    // differs from invisible and the prim counts as shown.
    imageable.GetVisibilityAttr().Get(&value, usd::TimeCode::Default());
    return value != usd::geom::Tokens->invisible;
}

} // namespace

bool PropertiesPanel::_EditLayerIsWritable(std::string const& label, pxr::SdfPath const& path) const
{
    // Checked before the edit starts, so a locked layer gives a warning and no undo step.
    pxr::SdfLayerHandle const layer = GetStage().GetEditTarget().GetLayer();
    if (!layer || !layer->PermissionToEdit()) {
        Warn(label, ": edit layer is read-only for ", path);
        return false;
    }
    return true;
}

bool PropertiesPanel::_RunEdit(std::string const& label, std::function<bool()> const& action)
{
    // A write OpenUSD refuses throws; it is a failed edit like any other.
    auto guarded = [&action] {
        // Caught inside the action, so Record sees a plain false and this exception does not pass
        // through it.
        try {
            return action();
        } catch (usd::Error const&) {
            return false;
        }
    };
    if (auto const& clipboard = GetClipboard())
        return clipboard->Record(label, guarded);
    // Without a clipboard the edit still runs, but nothing records it.
    return guarded();
}

void PropertiesPanel::_RefreshAfterEdit()
{
    // The panel updates its own state first: this call drains the change queue and marks the rows
    // for rebuilding. Only then is the edit announced.
    OnStageContentsChanged();
    NotifyStageEdited();
}

void PropertiesPanel::_TogglePrimActive(pxr::SdfPath const& path)
{
    usd::Stage const stage = GetStage();
    if (!stage || path.IsEmpty() || !path.IsPrimPath())
        return;
    usd::Prim const prim = stage.GetPrimAtPath(path);
    if (!prim)
        return;
    bool const activate = !prim.IsActive();
    std::string const label = activate ? "Enable Prim" : "Disable Prim";
    if (!_EditLayerIsWritable(label, path))
        return;
    // Taken before the write, while the prim is still active, and needed only when deactivating.
    std::vector<pxr::SdfPath> const selection =
        activate ? std::vector<pxr::SdfPath>() : scene::GetStageSelectedPrimPaths(stage);

    bool const written =
        _RunEdit(label, [&] { return prim.SetMetadata(pxr::SdfFieldKeys->Active, pxr::VtValue(activate)); });
    if (!written) {
        Warn(label, ": failed to edit ", path);
        return;
    }
    // A write can succeed and still not show, because a stronger layer's opinion wins over the
    // edit target's. The refresh below runs all the same, since the layer did change.
    if (prim.IsActive() != activate) {
        Warn(label, ": composed active state did not change for ", path);
    } else if (!activate) {
        // A deactivated prim and its descendants leave the selection; the
        // outline does not jump to whatever becomes primary.
        std::vector<pxr::SdfPath> rest;
        // HasPrefix compares whole path elements and includes the path itself: disabling /A drops
        // /A and /A/B but keeps /AB.
        std::copy_if(selection.begin(), selection.end(), std::back_inserter(rest),
                     [&](pxr::SdfPath const& p) { return !p.HasPrefix(path); });
        if (rest.size() != selection.size()) {
            scene::SetStageSelectedPrimPaths(stage, rest);
            // With the new primary recorded here, _SyncSelectedPrimFromStage sees no change on the
            // next draw and neither expands nor scrolls to it.
            _selectedPrimPath = rest.empty() ? pxr::SdfPath() : rest.front();
        }
    }
    _RefreshAfterEdit();
}

void PropertiesPanel::_TogglePrimVisibility(pxr::SdfPath const& path)
{
    usd::Stage const stage = GetStage();
    if (!stage || path.IsEmpty() || !path.IsPrimPath())
        return;
    usd::geom::Imageable const imageable(stage.GetPrimAtPath(path));
    if (!imageable)
        return;
    bool const show = !IsShown(imageable);
    std::string const label = show ? "Show Prim" : "Hide Prim";
    if (!_EditLayerIsWritable(label, path))
        return;
    // Showing writes inherited, which does not force visibility: below an invisible ancestor the
    // prim stays hidden although IsShown is then true.
    pxr::TfToken const value = show ? usd::geom::Tokens->inherited : usd::geom::Tokens->invisible;

    bool const written = _RunEdit(label, [&] {
        return imageable.GetVisibilityAttr().Set(pxr::VtValue(value), usd::TimeCode::Default());
    });
    if (!written) {
        Warn(label, ": failed to edit ", path);
        return;
    }
    if (IsShown(imageable) != show)
        Warn(label, ": composed visibility did not change for ", path);
    _RefreshAfterEdit();
}

} // namespace tavik::ui
