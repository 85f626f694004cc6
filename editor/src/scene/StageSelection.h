#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>

#include <vector>

// The prim selection: document data in the custom layer data of the stage's
// session layer, so it is never saved and never part of an undo step. Every
// panel reads and writes it through these functions on the main thread;
// nothing is cached and nobody is notified. A null stage reads as nothing
// selected and makes every write a no-op.
//
// Keys: "tavik:selectedPrimPaths" (every path, primary first) and
// "tavik:selectedPrimPath" (the primary path, kept for older readers). After
// any write both are present and agree, or both are absent.
namespace tavik::scene {

// Selected paths whose prims exist (inactive ones included), primary first.
std::vector<pxr::SdfPath> GetStageSelectedPrimPaths(const usd::Stage& stage);
// The primary selected path, or the empty path.
pxr::SdfPath GetStageSelectedPrimPath(const usd::Stage& stage);
// Removes both keys; writes nothing when neither is there.
void ClearStageSelectedPrimPath(const usd::Stage& stage);
// Replaces the selection by the paths that exist, without duplicates, in
// order; clears it when none is left.
void SetStageSelectedPrimPaths(const usd::Stage& stage, const std::vector<pxr::SdfPath>& paths);
// Selects just `path`; the empty path clears the selection.
void SetStageSelectedPrimPath(const usd::Stage& stage, const pxr::SdfPath& path);
// Appends `path` unless it is selected already.
void AddStageSelectedPrimPath(const usd::Stage& stage, const pxr::SdfPath& path);
// Removes `path` when selected (the next one becomes primary), else appends it.
void ToggleStageSelectedPrimPath(const usd::Stage& stage, const pxr::SdfPath& path);
// Drops selected paths whose prims are gone or inactive; writes only when
// that dropped something. The workspace calls it after undo and redo.
void PruneStageSelection(const usd::Stage& stage);

} // namespace tavik::scene
