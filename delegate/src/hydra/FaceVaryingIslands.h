#pragma once
// Face-varying primvars reach the refiner one value per face vertex, so no
// two faces share a value: every face is a face-varying island of its own,
// and its refined values are fixed blends of its own corners. The blends
// depend only on the face's size (with the scheme and the level), so they
// are worked out once per size on a lone face and then applied to every
// face, on several threads, instead of refining a face-varying channel of
// the whole mesh (which costs about as much as its vertex topology).
//
// Immutable once made; may be shared by threads.

#include "MeshRefiner.h"

#include <pxr/vt/array.h>
#include <pxr/vt/value.h>

#include <cstddef>
#include <map>
#include <vector>

namespace pxr {

class HdTavikFaceVaryingIslands {
public:
    // For faces of `faceVertexCounts` (each of at least three, or four when
    // the scheme is Loop: three) refined uniformly to `level` (at least 1).
    HdTavikFaceVaryingIslands(VtIntArray const& faceVertexCounts, HdTavikSubdivScheme scheme, int level);

    // The last level's values, one per face vertex in face order, from one
    // value per authored face vertex; empty when the type (float, double,
    // GfVec2/3/4 f or d) or the length does not fit.
    VtValue Refine(VtValue const& values) const;

    // Face vertices of the last level (the length Refine gives).
    size_t RefinedCount() const { return _refinedCount; }

private:
    template <class T>
    VtArray<T> _Refine(VtArray<T> const& values) const;

    // Weights of a lone face of one size: for each face vertex of its last
    // level, in face order, one weight per corner.
    std::map<int, std::vector<float>> _weights;
    std::vector<size_t> _firstCorner;  // per authored face
    std::vector<size_t> _firstRefined; // per authored face: its first refined face vertex
    size_t _cornerCount = 0;
    size_t _refinedCount = 0;
};

} // namespace pxr
