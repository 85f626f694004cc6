#pragma once
// Mesh topology and primvars to triangulated engine geometry
// (HdTavikSceneGeometry, ScenePayloads.h). Called by the mesh sync on a work
// thread (deferred syncs run in parallel); pure functions over plain Vt
// values, no state, any thread.
//
// Triangles index the authored points directly; normals, texture
// coordinates and colours are expanded per triangle corner by their
// interpolation (a constant colour stays one value):
// constant -> element 0, uniform -> face index, faceVarying -> face-vertex
// index, anything else (vertex, varying, none) -> point index.

#include "ScenePayloads.h"

#include <hdTavik/Entry.h>

#include <pxr/tf/token.h>
#include <pxr/vt/array.h>
#include <pxr/vt/types.h>
#include <pxr/vt/value.h>

#include <glm/vec3.hpp>

#include <memory>
#include <vector>

namespace pxr {

// The topology of one mesh as the scene description gives it.
struct HdTavikMeshTopology {
    VtIntArray faceVertexCounts;
    VtIntArray faceVertexIndices;
    TfToken orientation; // "leftHanded" flips the winding; anything else is right-handed
    HdTavikSubdivTags tags; // hole faces draw no triangles; creases and corners shape refinement
};

// One primvar: name, value as authored (any type; a type other than the one
// a reader expects counts as absent) and interpolation (empty: vertex).
struct HdTavikPrimvar {
    TfToken name;
    VtValue value;
    TfToken interpolation;
};

// Primvars in the order the prim lists them; the first set of a name wins.
using HdTavikPrimvarList = std::vector<HdTavikPrimvar>;

// How a mesh without authored normals is shaded: smooth (per-point normals,
// face normals summed by area) or faceted (every corner takes its
// triangle's normal).
enum class HdTavikGeneratedNormals { Faceted, Smooth };

// Smooth for the schemes that make smooth surfaces, catmullClark and loop
// (and the empty token: the schema's fallback is catmullClark), and for
// skinned meshes, whose skinning needs per-point normals; faceted for none
// and bilinear, which are polygonal.
HdTavikGeneratedNormals HdTavikGeneratedNormalsFor(TfToken const& subdivisionScheme, bool skinned);

// Full build; `generated` decides the normals when none are authored (smooth
// ones fill `normals`, faceted ones leave it empty). Never fails: malformed
// topology (a negative count, counts running past the index array, an index
// outside the points) gives a geometry without triangles.
std::shared_ptr<const HdTavikSceneGeometry> HdTavikBuildMeshGeometry(HdTavikMeshTopology const& topology,
                                                                     HdTavikPrimvarList const& primvars,
                                                                     HdTavikGeneratedNormals generated);

// Points update after only points (and perhaps normals) changed: a copy of
// `old` with new positions, normals when `normalsChanged`, and corner normals
// rebuilt from the kept triangles (generated normals follow the points, as
// `generated` says). Null when it cannot be done alone (another point count,
// or face-varying normals); the caller then runs the full build.
std::shared_ptr<const HdTavikSceneGeometry> HdTavikUpdateMeshPoints(HdTavikSceneGeometry const& old,
                                                                    HdTavikPrimvarList const& primvars,
                                                                    bool normalsChanged,
                                                                    HdTavikGeneratedNormals generated);

// A three-component array: VtArray<GfVec3f>, or when that yields nothing a
// VtArray<GfVec3d> narrowed to float; empty for any other value.
std::vector<glm::vec3> HdTavikReadVec3Array(VtValue const& value);

} // namespace pxr
