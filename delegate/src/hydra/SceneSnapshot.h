#pragma once
// One consistent, instance-expanded copy of the session's records, taken once
// per frame (and per pick) by the renderer with HdTavikSession::GetSceneSnapshot.
// A plain value owned by the caller: later session edits do not reach it, and
// the payloads it shares through shared pointers are immutable.

#include "SceneRecords.h"

#include <pxr/sdf/path.h>

#include <cstdint>
#include <map>
#include <memory>

namespace pxr {

struct HdTavikSceneSnapshot {
    // Stored meshes that are not prototypes, plus one entry per instance and
    // prototype mesh, keyed <instancer>/instance_<prototype>_<id>_<mesh>.
    std::map<SdfPath, HdTavikMeshData> meshes;
    std::map<SdfPath, HdTavikCurveData> curves;
    std::map<SdfPath, HdTavikCameraData> cameras;
    std::map<SdfPath, HdTavikSubsetData> subsets;
    std::map<SdfPath, HdTavikMaterialData> materials;
    std::map<SdfPath, HdTavikLightData> lights;
    SdfPath activeCamera;                                         // empty: none
    std::shared_ptr<const HdTavikRenderSettingsData> renderSettings; // may be null
    // Compared with the previous snapshot's values to decide what to re-sync.
    uint64_t version = 0;
    uint64_t lightChanges = 0;
    uint64_t geometryChanges = 0;
    uint64_t materialChanges = 0;
    uint64_t subsetChanges = 0;
    uint64_t transformUpdates = 0;
    uint64_t poseUpdates = 0;
};

} // namespace pxr
