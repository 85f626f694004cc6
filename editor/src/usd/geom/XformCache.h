#pragma once

#include "usd/Prim.h"
#include "usd/Stage.h"
#include "usd/TimeCode.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/sdf/path.h>
#include "usd/PythonObject.h"
#include <pxr/vt/array.h>
#include <pxr/vt/types.h>

namespace tavik::usd::geom {

// UsdGeomXformCache: world and parent transforms at one time, cached in Usd
// between calls (the cache is the binding's object, held here). Not for
// concurrent use: one cache per thread, as OpenUSD's.
class XformCache {
public:
    explicit XformCache(TimeCode time = TimeCode::Default());

    pxr::GfMatrix4d GetLocalToWorldTransform(const Prim& prim);
    pxr::GfMatrix4d GetParentToWorldTransform(const Prim& prim);
    pxr::GfMatrix4d GetLocalTransformation(const Prim& prim, bool* resetsXformStack);
    pxr::GfMatrix4d ComputeRelativeTransform(const Prim& prim, const Prim& ancestor, bool* resetXformStack);

    // Local-to-world transforms of the prims at `paths`, in order, in one
    // trip (the viewport feed). A path without a prim throws Error naming it.
    pxr::VtMatrix4dArray GetLocalToWorldTransforms(const Stage& stage, const pxr::VtArray<pxr::SdfPath>& paths);

    // A new time drops what was cached.
    void SetTime(TimeCode time);
    TimeCode GetTime() const;
    void Clear();

private:
    PythonObject _object;
};

} // namespace tavik::usd::geom
