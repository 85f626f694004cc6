// The scene input's refine level: which meshes a new level rebuilds.
#include "MeshRefiner.h"
#include "SceneInput.h"
#include "ScenePrim.h"
#include "Session.h"

#include <algorithm>
#include <mutex>
#include <variant>

namespace pxr {

void HdTavikSceneInput::SetRefineLevel(int level)
{
    // Only stores the value, with -2 becoming 0; the rebuild waits for _ApplyRefineLevel.
    std::lock_guard<std::mutex> lock(_batchMutex);
    _refineLevel = std::max(level, 0);
}

void HdTavikSceneInput::SetUnrefinedHulls(bool unrefined)
{
    std::lock_guard<std::mutex> lock(_batchMutex);
    _unrefinedHulls = unrefined;
}

void HdTavikSceneInput::_ApplyRefineLevel(int level)
{
    HdTavikMeshRefinerCache& refiner = _session->GetMeshRefiner();
    // The level passed in already accounts for hulls, so switching hulls on while the level is 0
    // ends here and rebuilds nothing.
    if (refiner.GetRefineLevel() == level) {
        return;
    }
    // Set before any mesh is dirtied, so a mesh that syncs at once finds the new level.
    refiner.SetRefineLevel(level);
    // Meshes without a scheme look the same at every level.
    HdTavikLocatorSet const topology{TfToken(HdTavikLocators::Topology)};
    for (auto const& [path, record] : _records) {
        auto const* mesh = std::get_if<HdTavikMeshInput>(record.get());
        auto const prim = _prims.find(path);
        // The null test comes first because the scheme lookup dereferences the mesh. Records
        // without an object have nothing to rebuild.
        if (!mesh || prim == _prims.end() ||
            HdTavikSubdivSchemeFromToken(mesh->subdivisionScheme) == HdTavikSubdivScheme::None) {
            continue;
        }
        _Guarded(path, "refining", [&] { prim->second->_Dirty(topology, this); });
    }
}

} // namespace pxr
