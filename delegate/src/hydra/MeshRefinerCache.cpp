/*
 * Keeps refined topologies in a map keyed by mesh path and level, so a mesh whose points move over
 * an unchanged topology skips the costly refinement and only has its primvars interpolated again.
 * Refine settles the level, counts the points, gets the topology from Get and carries the primvars
 * onto it. One mutex guards the map and the counters and is held for lookups and stores but not
 * while refining, whereas the level is a separate atomic.
 */
#include "MeshRefinerCache.h"

#include <algorithm>
#include <limits>

namespace pxr {

int HdTavikAffordableRefineLevel(HdTavikMeshTopology const& topology, int level)
{
    // Each level multiplies the faces by four; the first makes one per face vertex.
    size_t const firstLevel = std::max<size_t>(topology.faceVertexIndices.size(), 1);
    // With 1,000,000 face vertices, level 3 would make 16,000,000 faces and level 2 makes
    // 4,000,000; the limit is 4,194,304, so a request for 3 returns 2.
    while (level > 1 && (firstLevel << (2 * (level - 1))) > HdTavikMaxRefinedFaces) {
        --level;
    }
    return level;
}

std::shared_ptr<const HdTavikRefinedTopology> HdTavikMeshRefinerCache::Get(SdfPath const& mesh,
                                                                           HdTavikMeshTopology const& topology,
                                                                           size_t pointCount,
                                                                           HdTavikSubdivScheme scheme, int level,
                                                                           bool faceVarying, std::string* error)
{
    auto const key = std::make_pair(mesh, level);
    {
        std::lock_guard<std::mutex> const lock(_mutex);
        auto const found = _entries.find(key);
        // VtArray equality is an identity check first: a record resent with
        // the same arrays costs no element comparison.
        if (found != _entries.end() && found->second.pointCount == pointCount && found->second.scheme == scheme &&
            found->second.faceVarying == faceVarying &&
            found->second.topology.orientation == topology.orientation &&
            found->second.topology.faceVertexCounts == topology.faceVertexCounts &&
            found->second.topology.faceVertexIndices == topology.faceVertexIndices &&
            found->second.topology.tags == topology.tags) {
            ++_hits;
            return found->second.refined;
        }
    }
    // Refined outside the lock: other meshes' syncs go on meanwhile.
    std::shared_ptr<const HdTavikRefinedTopology> refined =
        HdTavikRefineTopology(topology, pointCount, scheme, level, faceVarying, error);
    // Two threads that miss on the same key both refine, and the later store wins. Each caller
    // still holds a valid result, because the shared pointer outlives its map entry.
    std::lock_guard<std::mutex> const lock(_mutex);
    ++_builds;
    if (!refined) {
        // The entry found above no longer matches the mesh, so a failed refinement drops it too.
        _entries.erase(key);
        return nullptr;
    }
    _entries[key] = _Entry{topology, pointCount, scheme, faceVarying, refined};
    return refined;
}

std::optional<HdTavikRefinedMesh> HdTavikMeshRefinerCache::Refine(SdfPath const& mesh,
                                                                  HdTavikMeshTopology const& topology,
                                                                  HdTavikPrimvarList const& primvars,
                                                                  HdTavikSubdivScheme scheme, std::string* error)
{
    if (GetRefineLevel() < 1 || scheme == HdTavikSubdivScheme::None) {
        return std::nullopt;
    }
    int const level = HdTavikAffordableRefineLevel(topology, GetRefineLevel());
    // Stays 0 without a "points" primvar; every face index then lies outside the points and the
    // topology is refused.
    size_t pointCount = 0;
    for (HdTavikPrimvar const& primvar : primvars) {
        if (primvar.name == "points") {
            pointCount = HdTavikReadVec3Array(primvar.value).size();
            break;
        }
    }
    std::shared_ptr<const HdTavikRefinedTopology> refined = Get(mesh, topology, pointCount, scheme, level, HdTavikHasFaceVarying(primvars), error);
    if (!refined) {
        return std::nullopt;
    }
    return HdTavikRefineMesh(*refined, primvars);
}

void HdTavikMeshRefinerCache::Erase(SdfPath const& mesh)
{
    std::lock_guard<std::mutex> const lock(_mutex);
    // Pairs sort by path and then by level, so the smallest int lands on the mesh's first level
    // and its other levels follow directly.
    auto it = _entries.lower_bound(std::make_pair(mesh, std::numeric_limits<int>::min()));
    while (it != _entries.end() && it->first.first == mesh) {
        it = _entries.erase(it);
    }
}

HdTavikMeshRefinerCache::Counts HdTavikMeshRefinerCache::GetCounts() const
{
    std::lock_guard<std::mutex> const lock(_mutex);
    return Counts{_hits, _builds, _entries.size()};
}

} // namespace pxr
