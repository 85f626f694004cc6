#pragma once
// The refine level of a renderer's meshes and their refined topologies,
// kept per mesh and level so that a mesh whose points alone change (an
// animation) only interpolates again. Owned by the session; the mesh syncs
// call it from their work threads at once.

#include "MeshRefiner.h"

#include <pxr/sdf/path.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pxr {

// The refined faces one mesh may have: a level that would make more is
// lowered rather than exhaust the memory.
inline constexpr size_t HdTavikMaxRefinedFaces = size_t(1) << 22;
// `level`, lowered while the mesh would pass HdTavikMaxRefinedFaces there (never below 1).
int HdTavikAffordableRefineLevel(HdTavikMeshTopology const& topology, int level);

class HdTavikMeshRefinerCache final {
public:
    // The level meshes whose scheme is not none are refined to; 0 (the
    // start): none is refined. Negative levels count as 0.
    void SetRefineLevel(int level) { _level.store(level < 0 ? 0 : level); }
    int GetRefineLevel() const { return _level.load(); }

    // The refined topology of `mesh` at `level`: the kept one while the
    // topology, point count and scheme are those it was made from, else a
    // new one that replaces it (also when `faceVarying` is asked and it has
    // no face-varying blends). Null (nothing kept) with the reason in
    // `error` when the topology cannot be refined (HdTavikRefineTopology).
    std::shared_ptr<const HdTavikRefinedTopology> Get(SdfPath const& mesh, HdTavikMeshTopology const& topology,
                                                      size_t pointCount, HdTavikSubdivScheme scheme, int level,
                                                      bool faceVarying, std::string* error);
    // The mesh as the triangulation takes it at the current level: refined
    // when the level is above 0 and `scheme` is not none, else nothing (the
    // authored mesh stands), at the affordable level. Nothing, with the reason in `error`, also when
    // the topology cannot be refined.
    std::optional<HdTavikRefinedMesh> Refine(SdfPath const& mesh, HdTavikMeshTopology const& topology,
                                             HdTavikPrimvarList const& primvars, HdTavikSubdivScheme scheme,
                                             std::string* error);
    // Forgets every level of `mesh` (it was removed).
    void Erase(SdfPath const& mesh);

    struct Counts {
        uint64_t hits = 0;
        uint64_t builds = 0;
        size_t entries = 0;
    };
    Counts GetCounts() const;

private:
    struct _Entry {
        HdTavikMeshTopology topology;
        size_t pointCount = 0;
        HdTavikSubdivScheme scheme = HdTavikSubdivScheme::None;
        bool faceVarying = false;
        std::shared_ptr<const HdTavikRefinedTopology> refined;
    };

    std::atomic<int> _level{0};
    mutable std::mutex _mutex; // guards the members below
    std::map<std::pair<SdfPath, int>, _Entry> _entries;
    uint64_t _hits = 0;
    uint64_t _builds = 0;
};

} // namespace pxr
