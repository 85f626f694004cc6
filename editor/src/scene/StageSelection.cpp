/*
 * Keeps the selected prim paths as text in the session layer's custom data and checks them against
 * the stage on reading and on writing. Adding, toggling and pruning read the current list, change
 * it and hand it to SetStageSelectedPrimPaths, which filters it and writes both keys. Reading has
 * to check again because a prim can disappear after its path was stored.
 */
#include "scene/StageSelection.h"

#include <pxr/sdf/layer.h>
#include <pxr/vt/array.h>
#include <pxr/vt/dictionary.h>

#include <algorithm>
#include <string>

namespace tavik::scene {

namespace {

const std::string kPathsKey = "tavik:selectedPrimPaths";
const std::string kPrimaryKey = "tavik:selectedPrimPath";

// A linear search that lets the lists keep their order. Filtering n distinct paths takes about n *
// n / 2 comparisons, so 1000 paths need some 500,000.
bool Contains(const std::vector<pxr::SdfPath>& paths, const pxr::SdfPath& path)
{
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Property and relative paths never name a prim; only prim paths are looked up.
bool IsSelectable(const usd::Stage& stage, const pxr::SdfPath& path)
{
    // IsPrimPath also accepts relative paths such as "A/B", so absoluteness is tested separately.
    // The pseudo-root "/" is not a prim path and is let in by its own test.
    return path.IsAbsolutePath() && (path.IsPrimPath() || path.IsAbsoluteRootPath()) &&
           stage.HasPrimAtPath(path);
}

// A path parsed from stored text; the empty path when it does not parse.
pxr::SdfPath ParsePath(const std::string& text)
{
    // Tested first because constructing an SdfPath from malformed text makes OpenUSD issue a
    // warning.
    return pxr::SdfPath::IsValidPathString(text) ? pxr::SdfPath(text) : pxr::SdfPath();
}

} // namespace

std::vector<pxr::SdfPath> GetStageSelectedPrimPaths(const usd::Stage& stage)
{
    std::vector<pxr::SdfPath> selected;
    if (!stage) {
        return selected;
    }
    const pxr::SdfLayerHandle session = stage.GetSessionLayer();
    if (!session) {
        return selected;
    }
    const pxr::VtDictionary data = session->GetCustomLayerData();
    const auto paths = data.find(kPathsKey);
    if (paths != data.end() && paths->second.IsHolding<pxr::VtArray<std::string>>()) {
        for (const std::string& text : paths->second.UncheckedGet<pxr::VtArray<std::string>>()) {
            const pxr::SdfPath path = ParsePath(text);
            // Dropping an entry moves the later ones up: with /World/A and /World/B stored and A
            // gone, B is returned as the primary path.
            if (!path.IsEmpty() && !Contains(selected, path) && IsSelectable(stage, path)) {
                selected.push_back(path);
            }
        }
        // A list of the right type settles the answer even when none of its entries survived. The
        // single key is read only when the list is absent or holds another type.
        return selected;
    }
    const auto primary = data.find(kPrimaryKey);
    if (primary != data.end() && primary->second.IsHolding<std::string>()) {
        const pxr::SdfPath path = ParsePath(primary->second.UncheckedGet<std::string>());
        // Text that did not parse gives the empty path, which is not absolute and so is rejected
        // here.
        if (IsSelectable(stage, path)) {
            selected.push_back(path);
        }
    }
    return selected;
}

pxr::SdfPath GetStageSelectedPrimPath(const usd::Stage& stage)
{
    const std::vector<pxr::SdfPath> selected = GetStageSelectedPrimPaths(stage);
    return selected.empty() ? pxr::SdfPath() : selected.front();
}

void ClearStageSelectedPrimPath(const usd::Stage& stage)
{
    if (!stage) {
        return;
    }
    const pxr::SdfLayerHandle session = stage.GetSessionLayer();
    if (!session) {
        return;
    }
    // This is a copy, so the erasures reach the layer only through SetCustomLayerData below.
    // Entries under other keys are kept.
    pxr::VtDictionary data = session->GetCustomLayerData();
    const bool hadPrimary = data.erase(kPrimaryKey) > 0;
    const bool hadPaths = data.erase(kPathsKey) > 0;
    if (hadPrimary || hadPaths) {
        session->SetCustomLayerData(data);
    }
}

void SetStageSelectedPrimPaths(const usd::Stage& stage, const std::vector<pxr::SdfPath>& paths)
{
    if (!stage) {
        return;
    }
    const pxr::SdfLayerHandle session = stage.GetSessionLayer();
    std::vector<pxr::SdfPath> kept;
    if (session) {
        for (const pxr::SdfPath& path : paths) {
            if (!path.IsEmpty() && !Contains(kept, path) && IsSelectable(stage, path)) {
                kept.push_back(path);
            }
        }
    }
    // Also taken when there is no session layer, since nothing was kept then. Past this point
    // `session` is therefore valid.
    if (kept.empty()) {
        ClearStageSelectedPrimPath(stage);
        return;
    }
    pxr::VtArray<std::string> texts;
    texts.reserve(kept.size());
    for (const pxr::SdfPath& path : kept) {
        texts.push_back(path.GetString());
    }
    // Starts from the existing dictionary so that other custom data survives, and writes both keys
    // in one call so that no reader finds them disagreeing.
    pxr::VtDictionary data = session->GetCustomLayerData();
    data[kPrimaryKey] = pxr::VtValue(kept.front().GetString());
    data[kPathsKey] = pxr::VtValue(texts);
    session->SetCustomLayerData(data);
}

// A path without a prim is filtered out as well, so passing one clears the selection rather than
// keeping the old one.
void SetStageSelectedPrimPath(const usd::Stage& stage, const pxr::SdfPath& path)
{
    SetStageSelectedPrimPaths(stage, path.IsEmpty() ? std::vector<pxr::SdfPath>{} : std::vector<pxr::SdfPath>{path});
}

void AddStageSelectedPrimPath(const usd::Stage& stage, const pxr::SdfPath& path)
{
    std::vector<pxr::SdfPath> selected = GetStageSelectedPrimPaths(stage);
    if (!path.IsEmpty() && !Contains(selected, path)) {
        selected.push_back(path);
    }
    // Runs even when `path` was already selected, which rewrites the stored list without entries
    // that no longer resolve.
    SetStageSelectedPrimPaths(stage, selected);
}

// Toggling twice need not restore the order: from A, B, C, toggling A gives B, C with B primary,
// and toggling it again gives B, C, A.
void ToggleStageSelectedPrimPath(const usd::Stage& stage, const pxr::SdfPath& path)
{
    std::vector<pxr::SdfPath> selected = GetStageSelectedPrimPaths(stage);
    const auto found = std::find(selected.begin(), selected.end(), path);
    if (found != selected.end()) {
        selected.erase(found);
    } else if (!path.IsEmpty()) {
        selected.push_back(path);
    }
    SetStageSelectedPrimPaths(stage, selected);
}

void PruneStageSelection(const usd::Stage& stage)
{
    if (!stage) {
        return;
    }
    const std::vector<pxr::SdfPath> selected = GetStageSelectedPrimPaths(stage);
    std::vector<pxr::SdfPath> kept;
    for (const pxr::SdfPath& path : selected) {
        const usd::Prim prim = stage.GetPrimAtPath(path);
        if (prim.IsValid() && prim.IsActive()) {
            kept.push_back(path);
        }
    }
    // `kept` is `selected` with entries left out, so equal sizes mean equal lists. Vanished prims
    // were already left out by the read above; the loop adds the test for active ones.
    if (kept.size() != selected.size()) {
        SetStageSelectedPrimPaths(stage, kept);
    }
}

} // namespace tavik::scene
