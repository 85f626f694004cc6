// The record store of HdTavikSession: upserts, removals with registration
// generations, the two mesh fast paths, the active camera and render
// settings, and statistics. Snapshots are in SessionSnapshot.cpp, the sync
// queue in SessionSyncQueue.cpp.

#include "Session.h"

namespace pxr {

TF_DEFINE_PUBLIC_TOKENS(HdTavikRenderSettingsTokens, HDTAVIK_RENDER_SETTINGS_TOKENS);

HdTavikSession::HdTavikSession() = default;

// Pending syncs are dropped without running; records and the expansion cache
// go with the maps.
HdTavikSession::~HdTavikSession() = default;

// ---- Upserts -------------------------------------------------------------------

uint64_t HdTavikSession::UpsertMesh(SdfPath const& path, HdTavikMeshData record)
{
    // Stamp, store, counter and registration happen under one lock; released in between, another
    // upsert could bump the version and the stamp would no longer match.
    std::lock_guard lock(_sceneMutex);
    // The stamp is the version this upsert produces below.
    record.primPath = path;
    record.version = _sceneVersion + 1;
    _meshes[path] = std::move(record);
    // Moves the counter away from _expandedMeshesStamp, which marks the cached instance expansion
    // as out of date.
    ++_geometryChanges;
    _BumpSceneVersionLocked();
    return _RegisterLocked(PrimKind::Mesh, path);
}

uint64_t HdTavikSession::UpsertCurve(SdfPath const& path, HdTavikCurveData record)
{
    std::lock_guard lock(_sceneMutex);
    // Curves carry no version stamp or change counter of their own, so the scene version alone
    // tells that one changed.
    _curves[path] = std::move(record);
    _BumpSceneVersionLocked();
    return _RegisterLocked(PrimKind::Curve, path);
}

uint64_t HdTavikSession::UpsertCamera(SdfPath const& path, HdTavikCameraData record)
{
    std::lock_guard lock(_sceneMutex);
    _cameras[path] = std::move(record);
    // Replacing the record of the active camera, or adding a second one, leaves the choice as it
    // is.
    if (_activeCameraPath.IsEmpty()) {
        _activeCameraPath = path;
    }
    _BumpSceneVersionLocked();
    return _RegisterLocked(PrimKind::Camera, path);
}

uint64_t HdTavikSession::UpsertRenderSettings(SdfPath const& path, HdTavikRenderSettingsData record)
{
    std::lock_guard lock(_sceneMutex);
    // Shared as const so the snapshot can hand the active one on without a copy.
    _renderSettings[path] = std::make_shared<const HdTavikRenderSettingsData>(std::move(record));
    // Runs after the store: _activeRenderSettings points at a record, so without this it would
    // keep pointing at the one just replaced.
    _UpdateActiveRenderSettingsLocked();
    _BumpSceneVersionLocked();
    return _RegisterLocked(PrimKind::RenderSettings, path);
}

uint64_t HdTavikSession::UpsertInstancer(SdfPath const& path, HdTavikInstancerData record)
{
    std::lock_guard lock(_sceneMutex);
    _instancers[path] = std::move(record);
    ++_geometryChanges;
    _BumpSceneVersionLocked();
    return _RegisterLocked(PrimKind::Instancer, path);
}

uint64_t HdTavikSession::UpsertSubset(SdfPath const& path, HdTavikSubsetData record)
{
    std::lock_guard lock(_sceneMutex);
    // With _sceneVersion at 41 the record is stamped 42, and the bump below then makes the scene
    // version 42 too.
    record.version = _sceneVersion + 1;
    _subsets[path] = std::move(record);
    ++_subsetChanges;
    _BumpSceneVersionLocked();
    return _RegisterLocked(PrimKind::Subset, path);
}

uint64_t HdTavikSession::UpsertMaterial(SdfPath const& path, HdTavikMaterialData record)
{
    std::lock_guard lock(_sceneMutex);
    record.version = _sceneVersion + 1;
    _materials[path] = std::move(record);
    ++_materialChanges;
    _BumpSceneVersionLocked();
    return _RegisterLocked(PrimKind::Material, path);
}

uint64_t HdTavikSession::UpsertLight(SdfPath const& path, HdTavikLightData record)
{
    std::lock_guard lock(_sceneMutex);
    _lights[path] = std::move(record);
    // Light records have no version field, so this counter is what tells a light change apart from
    // other edits.
    ++_lightChanges;
    _BumpSceneVersionLocked();
    return _RegisterLocked(PrimKind::Light, path);
}

// ---- Removals ------------------------------------------------------------------
// Each: a refused generation changes nothing; an accepted one with no record
// stored drops the registration only, without a version bump.

void HdTavikSession::RemoveMesh(SdfPath const& path, uint64_t generation)
{
    std::lock_guard lock(_sceneMutex);
    // The generation test comes first and short-circuits the erase: if an old prim holds 5 and its
    // replacement registered 9, removing with 5 is refused and the new record stays.
    if (!_UnregisterLocked(PrimKind::Mesh, path, generation) || _meshes.erase(path) == 0) {
        return;
    }
    ++_geometryChanges;
    _BumpSceneVersionLocked();
}

void HdTavikSession::RemoveCurve(SdfPath const& path, uint64_t generation)
{
    std::lock_guard lock(_sceneMutex);
    if (!_UnregisterLocked(PrimKind::Curve, path, generation) || _curves.erase(path) == 0) {
        return;
    }
    _BumpSceneVersionLocked();
}

void HdTavikSession::RemoveCamera(SdfPath const& path, uint64_t generation)
{
    std::lock_guard lock(_sceneMutex);
    if (!_UnregisterLocked(PrimKind::Camera, path, generation) || _cameras.erase(path) == 0) {
        return;
    }
    // The path is cleared before the fallback is chosen, since that helper returns at once while a
    // camera is set. Without another camera the path stays empty.
    if (path == _activeCameraPath) {
        _activeCameraPath = SdfPath();
        _ChooseFallbackActiveCameraLocked();
    }
    _BumpSceneVersionLocked();
}

void HdTavikSession::RemoveRenderSettings(SdfPath const& path, uint64_t generation)
{
    std::lock_guard lock(_sceneMutex);
    if (!_UnregisterLocked(PrimKind::RenderSettings, path, generation) || _renderSettings.erase(path) == 0) {
        return;
    }
    // Runs after the erase, so the removed record can't be picked again; the old shared pointer
    // would otherwise keep it alive as the active one.
    _UpdateActiveRenderSettingsLocked();
    _BumpSceneVersionLocked();
}

void HdTavikSession::RemoveInstancer(SdfPath const& path, uint64_t generation)
{
    std::lock_guard lock(_sceneMutex);
    if (!_UnregisterLocked(PrimKind::Instancer, path, generation) || _instancers.erase(path) == 0) {
        return;
    }
    ++_geometryChanges;
    _BumpSceneVersionLocked();
}

void HdTavikSession::RemoveSubset(SdfPath const& path, uint64_t generation)
{
    std::lock_guard lock(_sceneMutex);
    if (!_UnregisterLocked(PrimKind::Subset, path, generation) || _subsets.erase(path) == 0) {
        return;
    }
    ++_subsetChanges;
    _BumpSceneVersionLocked();
}

void HdTavikSession::RemoveMaterial(SdfPath const& path, uint64_t generation)
{
    std::lock_guard lock(_sceneMutex);
    if (!_UnregisterLocked(PrimKind::Material, path, generation) || _materials.erase(path) == 0) {
        return;
    }
    ++_materialChanges;
    _BumpSceneVersionLocked();
}

void HdTavikSession::RemoveLight(SdfPath const& path, uint64_t generation)
{
    std::lock_guard lock(_sceneMutex);
    if (!_UnregisterLocked(PrimKind::Light, path, generation) || _lights.erase(path) == 0) {
        return;
    }
    ++_lightChanges;
    _BumpSceneVersionLocked();
}

// ---- Fast paths ----------------------------------------------------------------

bool HdTavikSession::UpdateMeshTransform(SdfPath const& path, glm::mat4 const& transform)
{
    std::lock_guard lock(_sceneMutex);
    auto it = _meshes.find(path);
    // With instancers stored the cached expansion would go stale: refuse.
    if (it == _meshes.end() || !_instancers.empty()) {
        return false;
    }
    // The record's version, _geometryChanges and the registration stay untouched, so the prim's
    // kept generation remains valid for its removal and the edit shows through _transformUpdates
    // and the scene version.
    it->second.transform = transform;
    ++_transformUpdates;
    _BumpSceneVersionLocked();
    return true;
}

bool HdTavikSession::UpdateMeshPose(SdfPath const& path, std::shared_ptr<const HdTavikScenePose> pose)
{
    std::lock_guard lock(_sceneMutex);
    auto it = _meshes.find(path);
    if (it == _meshes.end() || !it->second.skin || !_instancers.empty()) {
        return false;
    }
    // Swaps the whole pointer; a snapshot that copied the old one keeps its pose unchanged.
    it->second.pose = std::move(pose);
    ++_poseUpdates;
    _BumpSceneVersionLocked();
    return true;
}

// ---- Active render settings, version, statistics ---------------------------------

void HdTavikSession::SetActiveRenderSettingsPath(std::optional<SdfPath> const& path)
{
    std::lock_guard lock(_sceneMutex);
    // Two disengaged values compare equal, while an engaged empty path differs from a disengaged
    // one and counts as a change.
    if (path == _hostRenderSettingsPath) {
        return;
    }
    _hostRenderSettingsPath = path;
    _UpdateActiveRenderSettingsLocked();
    _BumpSceneVersionLocked();
}

uint64_t HdTavikSession::GetSceneVersion() const
{
    std::lock_guard lock(_sceneMutex);
    return _sceneVersion;
}

void HdTavikSession::MarkRendererSynced(uint64_t version)
{
    std::lock_guard lock(_sceneMutex);
    // Stored as given, without a comparison: a lower version reported later replaces a higher one.
    _lastRendererSyncVersion = version;
}

void HdTavikSession::UpdateRenderStats(VtDictionary* stats) const
{
    if (!stats) {
        return;
    }
    std::lock_guard lock(_sceneMutex);
    // Writes into the caller's dictionary in place: entries under other keys stay, these keys are
    // overwritten.
    VtDictionary& out = *stats;
    out["tavikSceneVersion"] = VtValue(static_cast<int64_t>(_sceneVersion));
    out["tavikLastRendererSyncVersion"] = VtValue(static_cast<int64_t>(_lastRendererSyncVersion));
    out["tavikMaterials"] = VtValue(static_cast<int>(_materials.size()));
    out["tavikLights"] = VtValue(static_cast<int>(_lights.size()));
    out["tavikMeshes"] = VtValue(static_cast<int>(_meshes.size()));
    out["tavikCurves"] = VtValue(static_cast<int>(_curves.size()));
    out["tavikCameras"] = VtValue(static_cast<int>(_cameras.size()));
    out["tavikInstancers"] = VtValue(static_cast<int>(_instancers.size()));
    // Lock order: scene mutex, then sync mutex.
    std::lock_guard syncLock(_syncMutex);
    out["tavikPrimSyncs"] = VtValue(static_cast<int64_t>(_primSyncCount));
    out["tavikPrimSyncMs"] = VtValue(_primSyncMs);
}

// ---- Private, all with _sceneMutex held --------------------------------------------

void HdTavikSession::_BumpSceneVersionLocked()
{
    ++_sceneVersion;
}

uint64_t HdTavikSession::_RegisterLocked(PrimKind kind, SdfPath const& path)
{
    // Incremented before use, so the first generation is 1 and 0 stays free to mean never stored,
    // or remove without a check.
    ++_lastGeneration;
    // Overwrites the previous generation of this kind and path, which turns the one an older prim
    // object kept stale.
    _registrations[{kind, path}] = _lastGeneration;
    return _lastGeneration;
}

bool HdTavikSession::_UnregisterLocked(PrimKind kind, SdfPath const& path, uint64_t generation)
{
    // The kind is part of the key, so a mesh and a camera record under the same path are
    // registered independently.
    auto it = _registrations.find({kind, path});
    if (it == _registrations.end()) {
        // Generation 0 removes an unregistered record too.
        return generation == 0;
    }
    // For a registered 12, both 12 and 0 pass, while 11 returns false and leaves the registration
    // in place.
    if (generation != 0 && generation != it->second) {
        return false;
    }
    _registrations.erase(it);
    return true;
}

void HdTavikSession::_ChooseFallbackActiveCameraLocked()
{
    if (!_activeCameraPath.IsEmpty() || _cameras.empty()) {
        return;
    }
    // The map is ordered by path, so the choice doesn't depend on insertion order: /A/cam wins
    // over /B/cam even if stored later.
    _activeCameraPath = _cameras.begin()->first;
}

void HdTavikSession::_UpdateActiveRenderSettingsLocked()
{
    if (_hostRenderSettingsPath) {
        // The host's choice is final, even when nothing is stored there.
        auto it = _renderSettings.find(*_hostRenderSettingsPath);
        _activeRenderSettings = it == _renderSettings.end() ? nullptr : it->second;
        return;
    }
    // Cleared first so that an empty store ends with no active settings instead of the last
    // removed record.
    _activeRenderSettings = nullptr;
    // With several active records the first in path order wins.
    for (auto const& [path, record] : _renderSettings) {
        if (record->active) {
            _activeRenderSettings = record;
            return;
        }
    }
    // No record is flagged active: the first in path order is used anyway, so a single inactive
    // prim still becomes the active one.
    if (!_renderSettings.empty()) {
        _activeRenderSettings = _renderSettings.begin()->second;
    }
}

} // namespace pxr
