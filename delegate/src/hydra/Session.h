#pragma once
// HdTavikSession: the delegate's record store between the prims and the
// engine, and its queue of deferred prim syncs.
//
// Who calls it: every prim's sync upserts its record and keeps the returned
// registration generation; the prim's destructor removes the record with that
// generation, so an older prim object never removes a newer one's record. The
// mesh prim queues its heavy syncs (QueueSync) and the scene index runs them
// once per frame (RunQueuedSyncs). The renderer takes one snapshot per frame
// (GetSceneSnapshot), reports the version it synced (MarkRendererSynced) and
// reads statistics (UpdateRenderStats).
//
// Threads: every operation is thread-safe. Record operations and snapshots
// hold _sceneMutex for their whole run; the sync queue has its own
// _syncMutex. Lock order is _sceneMutex before _syncMutex (only
// UpdateRenderStats holds both); no job runs under either lock, so jobs may
// call any operation. The renderer creates the session shared and hands
// plain pointers to the scene index and the prims.

#include "MeshRefinerCache.h"
#include "SceneRecords.h"
#include "SceneSnapshot.h"

#include <pxr/tf/staticTokens.h>
#include <pxr/vt/dictionary.h>
#include <pxr/sdf/path.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pxr {

// Namespace of the delegate's render settings: keys are "tavik:<name>".
#define HDTAVIK_RENDER_SETTINGS_TOKENS ((tavik, "tavik"))
TF_DECLARE_PUBLIC_TOKENS(HdTavikRenderSettingsTokens, HDTAVIK_RENDER_SETTINGS_TOKENS);

class HdTavikSession final {
public:
    // Record kinds; the values are fixed.
    enum class PrimKind : uint8_t {
        Mesh = 0,
        Curve = 1,
        Camera = 2,
        RenderSettings = 3,
        Instancer = 4,
        Subset = 5,
        Material = 6,
        Light = 7,
    };

    HdTavikSession();
    ~HdTavikSession();
    HdTavikSession(HdTavikSession const&) = delete;
    HdTavikSession& operator=(HdTavikSession const&) = delete;

    // ---- Records ------------------------------------------------------------
    // Store or replace the record of `path` and return its registration
    // generation (one counter for all kinds, first value 1). Every upsert bumps
    // the scene version, also when the record did not change. UpsertMesh
    // stamps `primPath` and `version`, UpsertSubset and UpsertMaterial stamp
    // `version` (the scene version this upsert produces).
    uint64_t UpsertMesh(SdfPath const& path, HdTavikMeshData record);
    uint64_t UpsertCurve(SdfPath const& path, HdTavikCurveData record);
    // The first camera stored while none is active becomes the active camera.
    uint64_t UpsertCamera(SdfPath const& path, HdTavikCameraData record);
    // Re-resolves the active render settings.
    uint64_t UpsertRenderSettings(SdfPath const& path, HdTavikRenderSettingsData record);
    uint64_t UpsertInstancer(SdfPath const& path, HdTavikInstancerData record);
    uint64_t UpsertSubset(SdfPath const& path, HdTavikSubsetData record);
    uint64_t UpsertMaterial(SdfPath const& path, HdTavikMaterialData record);
    uint64_t UpsertLight(SdfPath const& path, HdTavikLightData record);

    // Withdraw the record of `path` when `generation` is the one the latest
    // upsert of that kind and path returned; 0 removes whatever is stored.
    // A stale generation changes nothing.
    void RemoveMesh(SdfPath const& path, uint64_t generation);
    void RemoveCurve(SdfPath const& path, uint64_t generation);
    void RemoveCamera(SdfPath const& path, uint64_t generation);
    void RemoveRenderSettings(SdfPath const& path, uint64_t generation);
    void RemoveInstancer(SdfPath const& path, uint64_t generation);
    void RemoveSubset(SdfPath const& path, uint64_t generation);
    void RemoveMaterial(SdfPath const& path, uint64_t generation);
    void RemoveLight(SdfPath const& path, uint64_t generation);

    // Fast paths of the mesh sync: replace only the transform, or only the
    // pose of a skinned mesh. False (nothing changed) when the mesh is not
    // stored, has no skin (pose), or while any instancer is stored (the
    // cached instance expansion follows only full upserts); the caller then
    // upserts the full record.
    bool UpdateMeshTransform(SdfPath const& path, glm::mat4 const& transform);
    bool UpdateMeshPose(SdfPath const& path, std::shared_ptr<const HdTavikScenePose> pose);

    // The host's choice of render-settings prim (disengaged: none). Called by
    // the scene index once per frame; only a change bumps the version.
    void SetActiveRenderSettingsPath(std::optional<SdfPath> const& path);

    uint64_t GetSceneVersion() const;
    // The renderer reports the snapshot version it handed to the engine.
    void MarkRendererSynced(uint64_t version);
    // Writes the "tavik..." statistics into `stats` (null: nothing).
    void UpdateRenderStats(VtDictionary* stats) const;

    // A consistent copy of the records with instancers expanded into mesh
    // entries (SessionSnapshot.cpp). Renderer thread.
    HdTavikSceneSnapshot GetSceneSnapshot() const;

    // ---- Deferred syncs (SessionSyncQueue.cpp) ---------------------------------
    // Store `job` as the one pending job of `key` (the queuing prim's
    // address, never dereferenced); a job already pending for the key is
    // destroyed without running. Notice thread.
    void QueueSync(void const* key, std::function<void()> job);
    // Destroy the pending job of `key`, if any; a job already taken into a
    // running batch is not affected. Prim destructors call it first.
    void CancelSync(void const* key);
    // Run every pending job once, in parallel on OpenUSD's work dispatcher
    // with the Python lock released (in key order on the calling thread when
    // the dispatcher has no concurrency). A job that throws a standard
    // exception posts "HdTavik prim sync failed: ..." and the others still
    // run. Jobs queued while the batch runs wait for the next call. Called
    // once per frame by the scene index's update.
    void RunQueuedSyncs();

    // The refine level and the refined topologies of the meshes (any thread).
    HdTavikMeshRefinerCache& GetMeshRefiner() { return _meshRefiner; }

private:
    using _RegistrationKey = std::pair<PrimKind, SdfPath>;

    void _BumpSceneVersionLocked();
    bool _UnregisterLocked(PrimKind kind, SdfPath const& path, uint64_t generation);
    uint64_t _RegisterLocked(PrimKind kind, SdfPath const& path);
    void _ChooseFallbackActiveCameraLocked();
    void _UpdateActiveRenderSettingsLocked();
    void _AppendInstancedMeshesLocked(std::map<SdfPath, HdTavikMeshData>* out) const;

    std::map<_RegistrationKey, uint64_t> _registrations;
    uint64_t _lastGeneration = 0;
    mutable std::mutex _sceneMutex; // guards every member from _registrations to _lastRendererSyncVersion
    std::map<SdfPath, HdTavikMeshData> _meshes;
    std::map<SdfPath, HdTavikSubsetData> _subsets;
    std::map<SdfPath, HdTavikMaterialData> _materials;
    std::map<SdfPath, HdTavikLightData> _lights;
    std::map<SdfPath, HdTavikCurveData> _curves;
    std::map<SdfPath, HdTavikCameraData> _cameras;
    std::map<SdfPath, std::shared_ptr<const HdTavikRenderSettingsData>> _renderSettings;
    std::shared_ptr<const HdTavikRenderSettingsData> _activeRenderSettings;
    std::map<SdfPath, HdTavikInstancerData> _instancers;
    std::optional<SdfPath> _hostRenderSettingsPath;
    SdfPath _activeCameraPath;
    uint64_t _sceneVersion = 0;
    uint64_t _lightChanges = 0;
    uint64_t _geometryChanges = 0;   // meshes and instancers
    uint64_t _materialChanges = 0;
    uint64_t _subsetChanges = 0;
    uint64_t _transformUpdates = 0;
    uint64_t _poseUpdates = 0;
    // Instance-expanded meshes, valid while the stamp equals _geometryChanges;
    // the initial stamp matches no counter value.
    mutable uint64_t _expandedMeshesStamp = ~uint64_t(0);
    mutable std::map<SdfPath, HdTavikMeshData> _expandedMeshes;
    uint64_t _lastRendererSyncVersion = 0;

    HdTavikMeshRefinerCache _meshRefiner;

    mutable std::mutex _syncMutex; // guards the three members below
    std::map<void const*, std::function<void()>> _queuedSyncs;
    uint64_t _primSyncCount = 0;
    double _primSyncMs = 0.0;
};

} // namespace pxr
