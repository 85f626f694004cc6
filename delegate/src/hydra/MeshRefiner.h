#pragma once
// Uniform subdivision of a mesh on the CPU (OpenSubdiv's Far): the refined
// topology of one mesh at one level, and its primvars carried onto it.
//
// The refined mesh is what the triangulation (MeshGeometry.h) then takes in
// place of the authored one: the faces of the last level, points on the limit
// surface with normals from its tangents (authored normals are ignored, as
// UsdGeom says for subdivision surfaces), vertex and varying primvars
// interpolated, uniform ones taken from the parent face, face-varying ones
// refined face by face (FaceVaryingIslands.h), constant ones kept.
// Creases and corners sharpen the surface; faces under holes are not drawn.
//
// Pure functions; a refined topology is immutable and may be shared by
// threads.

#include "MeshGeometry.h"

#include <pxr/tf/token.h>

#include <memory>
#include <string>

namespace pxr {

enum class HdTavikSubdivScheme { None, CatmullClark, Loop, Bilinear };

// "catmullClark", "loop", "bilinear"; anything else (empty, "none") is
// none. USD's fallback (catmullClark) is the feed's to apply.
HdTavikSubdivScheme HdTavikSubdivSchemeFromToken(TfToken const& scheme);

// Opaque: the refiner of one topology at one level (defined in MeshRefiner.cpp).
class HdTavikRefinedTopology;

// Refines `topology` over `pointCount` authored points uniformly to `level`
// (at least 1); with `faceVarying`, also the blends for the face-varying
// primvars (without it they are dropped). Null with the reason in `error` when the topology is not one
// the scheme can refine: a face of fewer than three vertices, counts that do
// not add up to the indices, an index outside the points, a face that is no
// triangle under loop, or the refiner refusing it.
std::shared_ptr<const HdTavikRefinedTopology> HdTavikRefineTopology(HdTavikMeshTopology const& topology,
                                                                    size_t pointCount, HdTavikSubdivScheme scheme,
                                                                    int level, bool faceVarying, std::string* error);

// Whether `primvars` hold a face-varying one (the refinement then needs its channel).
bool HdTavikHasFaceVarying(HdTavikPrimvarList const& primvars);

// Number of points and faces of the last level.
size_t HdTavikRefinedPointCount(HdTavikRefinedTopology const& refined);
size_t HdTavikRefinedFaceCount(HdTavikRefinedTopology const& refined);

struct HdTavikRefinedMesh {
    HdTavikMeshTopology topology;
    HdTavikPrimvarList primvars;
    VtIntArray coarseFaces; // the authored face each refined face lies in
};

// The mesh of the last level with `primvars` (the authored ones, "points"
// among them) carried onto it. Primvars whose type or length does not fit
// their interpolation are dropped. Without usable points the result has no
// points, so it draws nothing.
HdTavikRefinedMesh HdTavikRefineMesh(HdTavikRefinedTopology const& refined, HdTavikPrimvarList const& primvars);

// The triangulated geometry of a refined mesh (HdTavikBuildMeshGeometry),
// its triangles naming the authored faces they lie in, as geometry subsets
// and picks count faces.
std::shared_ptr<const HdTavikSceneGeometry> HdTavikBuildRefinedMeshGeometry(HdTavikRefinedMesh const& mesh,
                                                                            HdTavikGeneratedNormals generated);

} // namespace pxr
