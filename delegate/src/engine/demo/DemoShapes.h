#pragma once
// Triangle meshes for the demo program and the frame benchmark, centred at
// the origin with per-point normals and "st" texture coordinates; placed by
// the mesh transform. Plain CPU code, any thread.

#include "vynengine/Scene.h"

#include <memory>

namespace vynengine::demo {

std::shared_ptr<SceneGeometry> MakePlane(float halfSize);
std::shared_ptr<SceneGeometry> MakeBox(float halfSize);
// 2 x rings x segments triangles.
std::shared_ptr<SceneGeometry> MakeSphere(float radius, int rings, int segments);
// Ring of radius `major` around +Y, tube radius `minor`; 2 x rings x segments triangles.
std::shared_ptr<SceneGeometry> MakeTorus(float major, float minor, int rings, int segments);

} // namespace vynengine::demo
