#pragma once
// HdTavikSceneInput: the delegate's scene input in place of Hydra's
// scene-index chain. The host adds, updates and removes prims by path with
// typed records (Entry.h) and dirty locators; the changes wait in a batch
// until the renderer's per-frame Update, which applies them in one place:
//
//   1. Flush: the batch's records become current; removed prims (and every
//      prim below them) lose their objects; added prims get new objects in
//      priority order (render settings, cameras, materials, then meshes,
//      curves and instancers, then the rest); changed prims get _Dirty in the
//      same order. Each prim syncs at once or queues its heavy sync.
//   2. The session's queued syncs run (HdTavikSession::RunQueuedSyncs).
//   3. The host's choice of render settings goes to the session.
//
// Who calls it: the entry's scene functions call the Set/Remove operations
// (any thread, one at a time with respect to Update); the renderer owns the
// scene input (created after the session, destroyed before it) and calls
// Update at the start of every frame and pick. A prim whose sync throws
// posts "HdTavik prim sync failed: ..." and the rest of the batch still
// applies.

#include "hdTavik/Entry.h"
#include "ScenePrim.h"

#include <pxr/sdf/path.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pxr {

class HdTavikSession;

class HdTavikSceneInput final {
public:
    explicit HdTavikSceneInput(HdTavikSession* session);
    // Destroys every prim object, which removes its record from the session.
    ~HdTavikSceneInput();
    HdTavikSceneInput(HdTavikSceneInput const&) = delete;
    HdTavikSceneInput& operator=(HdTavikSceneInput const&) = delete;

    // ---- Batched changes (host) -----------------------------------------------
    // `dirty` null: the prim is added (replacing whatever the path holds);
    // otherwise what changed. A change of a path that holds no prim, or one
    // of another kind, counts as an add.
    void SetPrim(SdfPath const& path, HdTavikPrimInput record, HdTavikLocatorSet const* dirty);
    // New skinning inputs of the mesh at `meshPath` (null: not skinned);
    // `dirty` null means {"tavikSkinning"}. A path that holds no mesh when
    // the batch is applied gets a warning and nothing changes.
    void SetSkinning(SdfPath const& meshPath, std::shared_ptr<const HdTavikSkinningInput> skinning,
                     HdTavikLocatorSet const* dirty);
    // Removes the prim at `path` and every prim below it.
    void RemovePrim(SdfPath const& path);
    // The host's active render-settings prim (empty: none); read by Update.
    void SetActiveRenderSettings(SdfPath const& path);
    // The refine level of subdivision meshes (negative: 0); a new level
    // rebuilds the geometry of every mesh whose scheme is not none at the
    // next Update (SceneInputRefinement.cpp).
    void SetRefineLevel(int level);
    // Whether meshes draw as their unrefined hulls (the flat hull draw
    // modes), whatever the refine level; a change rebuilds them like a new
    // level.
    void SetUnrefinedHulls(bool unrefined);

    // ---- Per frame (renderer thread) ------------------------------------------
    // Applies the batch (steps 1 to 3 above). True when prims were added,
    // removed or replaced since the last Update.
    bool Update();

    // ---- Prims ----------------------------------------------------------------
    // The current record of `path` (null: none). Prims call it while they
    // sync, also from the session's parallel sync run: the records change
    // only during step 1 of Update.
    std::shared_ptr<const HdTavikPrimInput> GetPrim(SdfPath const& path) const;
    // Number of prim objects (supported prims that are current).
    size_t GetPrimObjectCount() const { return _prims.size(); }

private:
    struct _Change {
        enum class Kind { Set, Skinning, Remove } kind;
        SdfPath path;
        std::shared_ptr<const HdTavikPrimInput> record;     // Set
        std::shared_ptr<const HdTavikSkinningInput> skinning; // Skinning
        std::optional<HdTavikLocatorSet> dirty;             // Set, Skinning; disengaged: add
    };

    void _Flush(std::vector<_Change> changes);
    void _ApplyRefineLevel(int level);
    void _RemoveObjectsBelow(SdfPath const& root);
    void _Guarded(SdfPath const& path, char const* what, std::function<void()> const& work);
    std::shared_ptr<HdTavikPrimBase> _CreatePrim(SdfPath const& path,
                                                 std::shared_ptr<const HdTavikPrimInput> const& record);

    HdTavikSession* _session; // not owned

    mutable std::mutex _batchMutex; // guards the four members below
    std::vector<_Change> _batch;
    SdfPath _activeRenderSettings;
    int _refineLevel = 0;
    bool _unrefinedHulls = false;

    // Renderer thread only (written in _Flush, read by syncs after it).
    std::map<SdfPath, std::shared_ptr<const HdTavikPrimInput>> _records;
    std::map<SdfPath, std::shared_ptr<HdTavikPrimBase>> _prims;
    bool _changed = false;
};

// Flush order of a record kind: 0 render settings, 1 cameras, 2 materials,
// 3 meshes, curves and instancers, 4 the rest (lights and subsets included).
int HdTavikPrimPriority(HdTavikPrimInput const& record);
inline constexpr int HdTavikPrimPriorityCount = 5;

} // namespace pxr
