/*
 * Works through one Python UsdGeom.BBoxCache object, created by the constructor and called by name
 * in each method. Time, purposes and cached bounds live in that object, so a setter affects the
 * queries made after it.
 */
#include "usd/geom/BBoxCache.h"

#include "usd/SchemaConversions.h"

namespace tavik::usd::geom {

using detail::CallMethod;
using pxr::GfBBox3d;

// The arguments go to Python by position, in the order listed. The last two are both bools, so
// swapping them would raise no error and only change the bounds.
BBoxCache::BBoxCache(TimeCode time, const std::vector<pxr::TfToken>& includedPurposes, bool useExtentsHint,
                     bool ignoreVisibility)
    : _object(detail::CallModule<PythonObject>("UsdGeom", "BBoxCache", time, includedPurposes, useExtentsHint,
                                                      ignoreVisibility))
{
}

GfBBox3d BBoxCache::ComputeWorldBound(const Prim& prim) { return CallMethod<GfBBox3d>(_object, "ComputeWorldBound", prim); }
GfBBox3d BBoxCache::ComputeLocalBound(const Prim& prim) { return CallMethod<GfBBox3d>(_object, "ComputeLocalBound", prim); }
GfBBox3d BBoxCache::ComputeUntransformedBound(const Prim& prim)
{
    return CallMethod<GfBBox3d>(_object, "ComputeUntransformedBound", prim);
}
GfBBox3d BBoxCache::ComputeRelativeBound(const Prim& prim, const Prim& relativeToAncestorPrim)
{
    return CallMethod<GfBBox3d>(_object, "ComputeRelativeBound", prim, relativeToAncestorPrim);
}

std::vector<pxr::TfToken> BBoxCache::GetIncludedPurposes()
{
    return CallMethod<std::vector<pxr::TfToken>>(_object, "GetIncludedPurposes");
}
void BBoxCache::SetIncludedPurposes(const std::vector<pxr::TfToken>& includedPurposes)
{
    CallMethod<void>(_object, "SetIncludedPurposes", includedPurposes);
}
bool BBoxCache::GetUseExtentsHint() const { return CallMethod<bool>(_object, "GetUseExtentsHint"); }
void BBoxCache::SetTime(TimeCode time) { CallMethod<void>(_object, "SetTime", time); }
TimeCode BBoxCache::GetTime() const
{
    // The result is a Python time code, which TimeFromPython turns into this layer's own TimeCode;
    // hence the hand-written call in place of CallMethod.
    return detail::Call("UsdGeom.BBoxCache.GetTime", [&] { return detail::TimeFromPython(detail::Unwrap(_object).attr("GetTime")()); });
}
void BBoxCache::Clear() { CallMethod<void>(_object, "Clear"); }

} // namespace tavik::usd::geom
