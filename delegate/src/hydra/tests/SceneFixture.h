#pragma once
// The shared test scene, fed through the scene input exactly as the editor
// feeds it: a box on a plane, a textured sphere with a UsdPreviewSurface
// network, a distant light, a camera and a point instancer drawing a small
// cube three times. Used by the prim-sync tests and by the plug-in's
// rendering, read-back and picking tests, which check the same scene.

#include "hdTavik/Entry.h"

#include <pxr/sdf/path.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace hdtavik_test {

struct FixturePrim {
    pxr::SdfPath path;
    pxr::HdTavikPrimInput record;
};

// Paths of the fixture's prims.
struct FixturePaths {
    static pxr::SdfPath Plane() { return pxr::SdfPath("/World/Plane"); }
    static pxr::SdfPath Box() { return pxr::SdfPath("/World/Box"); }
    static pxr::SdfPath Sphere() { return pxr::SdfPath("/World/Sphere"); }
    static pxr::SdfPath Material() { return pxr::SdfPath("/World/Looks/Checker"); }
    static pxr::SdfPath Sun() { return pxr::SdfPath("/World/Sun"); }
    static pxr::SdfPath Camera() { return pxr::SdfPath("/World/Camera"); }
    static pxr::SdfPath Instancer() { return pxr::SdfPath("/World/Crates"); }
    static pxr::SdfPath Prototype() { return pxr::SdfPath("/World/Crates/Prototype"); }
    static pxr::SdfPath PrototypeMesh() { return pxr::SdfPath("/World/Crates/Prototype/Crate"); }
};

// An axis-aligned box of 8 points and 6 outward quads, centred at `centre`.
pxr::HdTavikMeshInput BoxMesh(pxr::GfVec3f const& centre, float size, int primId);
// A square of 4 points at y = 0, facing +y.
pxr::HdTavikMeshInput PlaneMesh(float size, int primId);
// A UV sphere with `rings` x `segments` quads (poles as triangles) and a
// vertex "st" primvar.
pxr::HdTavikMeshInput SphereMesh(pxr::GfVec3f const& centre, float radius, int rings, int segments, int primId);
// UsdPreviewSurface whose diffuse colour reads `texture` through "st".
pxr::HdTavikMaterialInput CheckerMaterial(pxr::SdfPath const& material, std::filesystem::path const& texture);

// The whole scene, in feed order; `texture` is the sphere's image.
std::vector<FixturePrim> FixtureScene(std::filesystem::path const& texture);

// The committed texture beside these tests ("data/card.png": four quadrants
// of different colours, so a flipped mapping shows).
std::filesystem::path FixtureTexture();

// Instance translations of the fixture's instancer, by instance number.
std::vector<pxr::GfVec3f> FixtureInstanceTranslations();

} // namespace hdtavik_test
