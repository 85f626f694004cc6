#pragma once

#include "usd/Prim.h"
#include "usd/TimeCode.h"

#include <pxr/gf/bbox3d.h>
#include "usd/PythonObject.h"
#include <pxr/tf/token.h>

#include <vector>

namespace tavik::usd::geom {

// UsdGeomBBoxCache: bounds of prims at one time over the included purposes
// (geom::Tokens->default_, render, proxy, guide), cached in Usd between
// calls. Not for concurrent use, as OpenUSD's.
class BBoxCache {
public:
    // `useExtentsHint` reads models' authored extentsHint instead of their
    // descendants; `ignoreVisibility` counts invisible prims too.
    BBoxCache(TimeCode time, const std::vector<pxr::TfToken>& includedPurposes, bool useExtentsHint = false,
              bool ignoreVisibility = false);

    // In world space, in the prim's own space with its transform, in its
    // own space without it, and relative to an ancestor.
    pxr::GfBBox3d ComputeWorldBound(const Prim& prim);
    pxr::GfBBox3d ComputeLocalBound(const Prim& prim);
    pxr::GfBBox3d ComputeUntransformedBound(const Prim& prim);
    pxr::GfBBox3d ComputeRelativeBound(const Prim& prim, const Prim& relativeToAncestorPrim);

    std::vector<pxr::TfToken> GetIncludedPurposes();
    void SetIncludedPurposes(const std::vector<pxr::TfToken>& includedPurposes);
    bool GetUseExtentsHint() const;
    // A new time drops what was cached.
    void SetTime(TimeCode time);
    TimeCode GetTime() const;
    void Clear();

private:
    PythonObject _object;
};

} // namespace tavik::usd::geom
