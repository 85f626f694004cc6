#pragma once
// HdTavikMesh: the prim object of one mesh. Turns the mesh's record (Entry.h)
// into one HdTavikMeshData in the session. The heavy work (triangulation,
// skin data) is queued on the session and runs in the per-frame parallel
// sync; a new transform or skinning pose takes the store's fast paths, and a
// sync that changes nothing makes no store call.
//
// Threads: the constructor, _Dirty and the immediate attribute sync run on
// the renderer's thread during the scene input's flush; the queued syncs run
// on work threads afterwards, each touching only its own object.

#include "SceneRecords.h"
#include "ScenePrim.h"

#include <cstdint>
#include <memory>

namespace pxr {

class HdTavikMesh final : public HdTavikPrimBase {
public:
    // What a queued run does; a larger value covers more, and requests merge
    // by taking the largest.
    enum class _Scope : uint8_t {
        Transform = 0,  // the transform fast path
        Pose = 1,       // the pose fast path (and the transform)
        Attributes = 2, // everything but the geometry, which is reused
        Geometry = 3,   // everything
    };

    // Queues the first (geometry) sync: the record reaches the store when
    // the session's queue runs.
    HdTavikMesh(std::shared_ptr<const HdTavikPrimInput> record, SdfPath const& path, HdTavikSceneInput const* input,
                HdTavikSession* session);
    // Cancels a pending sync and removes the record of this object's
    // generation; never throws.
    ~HdTavikMesh() override;

    // Classifies the changed locators into a scope and queues (or, for
    // changes that cannot touch the geometry, runs at once) the sync.
    void _Dirty(HdTavikLocatorSet const& dirty, HdTavikSceneInput const* input) override;

    // The record last handed to the store (tests and the fast paths).
    HdTavikMeshData const& GetData() const { return _data; }

private:
    void _Queue(HdTavikSceneInput const* input, _Scope scope, bool pointsOnly, bool normals);
    void _Sync(HdTavikSceneInput const* input, bool geometryDirty, bool pointsOnly, bool normalsDirty);
    void _SyncTransform(HdTavikSceneInput const* input);
    void _SyncPose(HdTavikSceneInput const* input);
    // Says why a mesh with faces got no triangles.
    void _WarnNothingDrawn(HdTavikMeshInput const& mesh) const;

    HdTavikMeshData _data;
    _Scope _pendingScope = _Scope::Transform;
    bool _syncQueued = false;
    bool _pendingPointsOnly = true;
    bool _pendingNormals = false;
};

} // namespace pxr
