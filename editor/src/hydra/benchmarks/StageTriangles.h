#pragma once

// The triangles a stage's meshes put in the world, for a benchmark's bare
// draw of the same geometry: every mesh outside a point instancer's
// prototypes at its place, and every instance of an instancer's prototypes.

#include "usd/Stage.h"

#include <pxr/gf/vec3f.h>

#include <vector>

namespace tavik::hydra::bench {

// Three world-space corners per triangle, the faces fanned from their first
// corner in their own order (so the winding is the mesh's).
std::vector<pxr::GfVec3f> WorldTriangles(const usd::Stage& stage);

} // namespace tavik::hydra::bench
