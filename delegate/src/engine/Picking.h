#pragma once
// CPU picking: every triangle of the listed meshes that a world-space ray
// hits (or, with a pick-region matrix, that overlaps the region), nearest
// first, with skinned meshes posed on the CPU first.
//
// Called by Renderer::Pick on the rendering thread with the engine's copy
// of the last synchronised scene; keeps no state and touches no GPU object.

#include "vynengine/Frame.h"
#include "vynengine/Scene.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vynengine {

// Hits of the visible meshes of `scene` whose path is in primPaths, sorted by
// distance (ties in no defined order). frustum: optional view-projection of
// the pick region (clip depth 0 to 1), may be null. Triangles with an index
// past the mesh's positions are skipped and added to *skippedTriangles (one
// warning per process). Triangles facing the way `cullStyle` drops for
// their mesh are not hit, as they are not drawn. So is what the clip planes
// (world space (a, b, c, d), kept where a x + b y + c z + d >= 0) cut away:
// a ray goes on through it to what lies behind, and the region test sees
// only the part of each triangle that is kept.
std::vector<PickHit> PickScene(const Scene& scene, const glm::vec3& origin, const glm::vec3& direction,
                               const std::set<std::string>& primPaths, const glm::mat4* frustum,
                               uint64_t* skippedTriangles, CullStyle cullStyle = CullStyle::Nothing,
                               const std::vector<glm::vec4>& clipPlanes = {});

// The mesh's points in its current pose (blend shapes, then joint skinning);
// the rest positions when it has no skin. Exposed for the picking tests.
std::vector<glm::vec3> PosedPositions(const SceneMesh& mesh);

} // namespace vynengine
