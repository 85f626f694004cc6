#include "scene/PrimEditing.h"

#include "logging/Logger.h"
#include "scene/ScenePaths.h"
#include "usd/StagePopulationMask.h"
#include "usd/geom/Xformable.h"

#include <pxr/sdf/changeBlock.h>
#include <pxr/sdf/copyUtils.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/schema.h>
#include <pxr/tf/stringUtils.h>

#include <unordered_map>
#include <unordered_set>

namespace tavik::scene {

namespace {

using PathSet = std::unordered_set<pxr::SdfPath, pxr::SdfPath::Hash>;

void Log(const std::string& text, logging::LogLevel level = logging::LogLevel::Info)
{
    logging::Logger::Log(text, level);
}

bool HasPrim(const usd::Stage& stage, const pxr::SdfPath& path) { return stage.HasPrimAtPath(path); }

// Deactivates a prim that survived the removal of its spec.
void DeactivateRemaining(const usd::Stage& stage, const pxr::SdfPath& path)
{
    const usd::Prim remaining = stage.GetPrimAtPath(path);
    if (remaining.IsValid() && remaining.IsActive()) {
        remaining.SetMetadata(pxr::SdfFieldKeys->Active, pxr::VtValue(false));
    }
}

template <class Taken>
pxr::SdfPath UniqueChildPath(const pxr::SdfPath& parent, const std::string& baseName, const Taken& taken)
{
    const std::string identifier = pxr::TfMakeValidIdentifier(baseName.empty() ? std::string("Imported") : baseName);
    pxr::SdfPath candidate = parent.AppendChild(pxr::TfToken(identifier));
    for (std::size_t counter = 1; taken(candidate); ++counter) {
        candidate = parent.AppendChild(pxr::TfToken(identifier + "_" + std::to_string(counter)));
    }
    return candidate;
}

// The prims a paste will have made, answered before any of them is copied:
// a stage recomposes its pending layer changes on the next query, so asking
// it between copies would recompose once per pasted prim.
class PlannedPaste {
public:
    PlannedPaste(const usd::Stage& stage, const CopiedPrims& copied) : _stage(stage), _copied(copied) {}

    // Whether the stage will have a prim at `path` once the planned roots
    // are pasted: one of them or a prim below one, or a prim it has now.
    bool HasPrim(const pxr::SdfPath& path) const
    {
        for (pxr::SdfPath ancestor = path; !ancestor.IsEmpty() && !ancestor.IsAbsoluteRootPath();
             ancestor = ancestor.GetParentPath()) {
            const auto planned = _sourceOf.find(ancestor);
            if (planned != _sourceOf.end()) {
                return bool(_copied.layer->GetPrimAtPath(path.ReplacePrefix(ancestor, planned->second)));
            }
        }
        return _stage.HasPrimAtPath(path);
    }
    void Add(const pxr::SdfPath& source, const pxr::SdfPath& target) { _sourceOf.emplace(target, source); }

private:
    const usd::Stage& _stage;
    const CopiedPrims& _copied;
    std::unordered_map<pxr::SdfPath, pxr::SdfPath, pxr::SdfPath::Hash> _sourceOf;
};

} // namespace

pxr::SdfPath MakeUniqueChildPath(const usd::Stage& stage, const pxr::SdfPath& parent, const std::string& baseName)
{
    return UniqueChildPath(parent, baseName, [&](const pxr::SdfPath& path) { return HasPrim(stage, path); });
}

std::vector<pxr::SdfPath> ReduceToTopLevelPaths(const std::vector<pxr::SdfPath>& paths)
{
    // An ancestor lookup per path instead of a pairwise prefix test: the same
    // result, linear in the list for copies of thousands of prims.
    const PathSet listed(paths.begin(), paths.end());
    PathSet kept;
    std::vector<pxr::SdfPath> reduced;
    for (const pxr::SdfPath& path : paths) {
        if (path.IsEmpty() || !path.IsPrimPath() || path.IsAbsoluteRootPath()) {
            continue;
        }
        bool covered = false;
        for (pxr::SdfPath ancestor = path.GetParentPath(); !ancestor.IsEmpty() && !ancestor.IsAbsoluteRootPath();
             ancestor = ancestor.GetParentPath()) {
            if (listed.count(ancestor) != 0) {
                covered = true;
                break;
            }
        }
        if (!covered && kept.insert(path).second) {
            reduced.push_back(path);
        }
    }
    return reduced;
}

std::size_t DeleteStagePrims(const usd::Stage& stage, const std::vector<pxr::SdfPath>& paths)
{
    if (!stage) {
        return 0;
    }
    std::size_t count = 0;
    for (const pxr::SdfPath& path : ReduceToTopLevelPaths(paths)) {
        if (!HasPrim(stage, path)) {
            continue;
        }
        // Reported and counted whether or not anything was removed or
        // deactivated: an already inactive prim is deleted as it stands.
        stage.RemovePrim(path);
        DeactivateRemaining(stage, path);
        Log("Delete: removed " + path.GetString());
        ++count;
    }
    return count;
}

CopiedPrims CopyStagePrims(const usd::Stage& stage, const std::vector<pxr::SdfPath>& paths)
{
    if (!stage) {
        return {};
    }
    std::vector<pxr::SdfPath> kept;
    for (const pxr::SdfPath& path : ReduceToTopLevelPaths(paths)) {
        if (HasPrim(stage, path)) {
            kept.push_back(path);
        }
    }
    if (kept.empty()) {
        return {};
    }
    CopiedPrims copied;
    try {
        const usd::Stage masked =
            usd::Stage::OpenMasked(stage.GetRootLayer(), usd::StagePopulationMask(kept), usd::Stage::LoadAll);
        copied.layer = masked.Flatten(false);
    } catch (const usd::Error& error) {
        Log(std::string("Copy: ") + error.what(), logging::LogLevel::Warning);
        return {};
    }
    if (!copied.layer) {
        return {};
    }
    for (const pxr::SdfPath& path : kept) {
        if (copied.layer->GetPrimAtPath(path)) {
            copied.rootPaths.push_back(path);
        }
    }
    return copied;
}

std::vector<pxr::SdfPath> PasteStagePrims(const usd::Stage& stage, const CopiedPrims& copied)
{
    std::vector<pxr::SdfPath> pasted;
    if (!stage || !copied.layer) {
        return pasted;
    }
    const pxr::SdfLayerHandle destination = stage.GetEditTarget().GetLayer();

    // Every target first, each seeing the roots planned before it, as if
    // those were already pasted; then the copies, without a stage query in
    // between, so the stage recomposes once.
    PlannedPaste plan(stage, copied);
    std::vector<std::pair<pxr::SdfPath, pxr::SdfPath>> moves;
    moves.reserve(copied.rootPaths.size());
    for (const pxr::SdfPath& source : copied.rootPaths) {
        pxr::SdfPath parent = source.GetParentPath();
        if (!parent.IsAbsoluteRootPath() && !plan.HasPrim(parent)) {
            parent = kWorldPath;
            if (!plan.HasPrim(kWorldPath)) {
                usd::geom::Xform::Define(stage, kWorldPath);
            }
        }
        const pxr::SdfPath target =
            UniqueChildPath(parent, source.GetName(), [&](const pxr::SdfPath& path) { return plan.HasPrim(path); });
        plan.Add(source, target);
        moves.emplace_back(source, target);
    }

    pxr::SdfChangeBlock block;
    for (const auto& [source, target] : moves) {
        const pxr::SdfPath parent = target.GetParentPath();
        if (!parent.IsAbsoluteRootPath() && !pxr::SdfCreatePrimInLayer(destination, parent)) {
            continue;
        }
        if (pxr::SdfCopySpec(copied.layer, source, destination, target)) {
            Log("Paste: " + source.GetString() + " -> " + target.GetString());
            pasted.push_back(target);
        } else {
            Log("Paste: failed to copy " + source.GetString(), logging::LogLevel::Warning);
        }
    }
    return pasted;
}

} // namespace tavik::scene
