/*
 * Computes prim transforms with a Python XformCache that the constructor makes and each later call
 * reuses, so cached results carry over between calls. Every answer is for the cache's current
 * time, which SetTime changes. The two methods that also report a stack reset get a pair from
 * Python and split it in MatrixAndReset.
 */
#include "usd/geom/XformCache.h"

#include "usd/SchemaConversions.h"

namespace tavik::usd::geom {

namespace bp = detail::bp;
using detail::CallMethod;

namespace {

// The binding's methods that report resetsXformStack return (matrix, reset).
pxr::GfMatrix4d MatrixAndReset(const bp::object& pair, bool* reset, const char* what)
{
    // Null is allowed for callers that do not need the flag; the matrix is returned either way.
    if (reset != nullptr) {
        *reset = bool(pair[1]);
    }
    return detail::Extract<pxr::GfMatrix4d>(pair[0], what);
}

} // namespace

XformCache::XformCache(TimeCode time) : _object(detail::CallModule<PythonObject>("UsdGeom", "XformCache", time))
{
}

pxr::GfMatrix4d XformCache::GetLocalToWorldTransform(const Prim& prim)
{
    return CallMethod<pxr::GfMatrix4d>(_object, "GetLocalToWorldTransform", prim);
}
// Gf matrices act on row vectors, so a prim's local-to-world matrix is its local matrix times this
// one, unless the prim resets the transform stack.
pxr::GfMatrix4d XformCache::GetParentToWorldTransform(const Prim& prim)
{
    return CallMethod<pxr::GfMatrix4d>(_object, "GetParentToWorldTransform", prim);
}
pxr::GfMatrix4d XformCache::GetLocalTransformation(const Prim& prim, bool* resetsXformStack)
{
    return detail::Call("UsdGeom.XformCache.GetLocalTransformation", [&] {
        return MatrixAndReset(detail::Unwrap(_object).attr("GetLocalTransformation")(detail::Arg(prim)), resetsXformStack,
                              "UsdGeom.XformCache.GetLocalTransformation");
    });
}
// If `prim` is moved by x = 1 under a group moved by x = 2, and that group is a child of
// `ancestor`, the result moves by x = 3. The transform of `ancestor` itself is left out.
pxr::GfMatrix4d XformCache::ComputeRelativeTransform(const Prim& prim, const Prim& ancestor, bool* resetXformStack)
{
    return detail::Call("UsdGeom.XformCache.ComputeRelativeTransform", [&] {
        return MatrixAndReset(
            detail::Unwrap(_object).attr("ComputeRelativeTransform")(detail::Arg(prim), detail::Arg(ancestor)),
            resetXformStack, "UsdGeom.XformCache.ComputeRelativeTransform");
    });
}

pxr::VtMatrix4dArray XformCache::GetLocalToWorldTransforms(const Stage& stage, const pxr::VtArray<pxr::SdfPath>& paths)
{
    return detail::Call("UsdGeom.XformCache.GetLocalToWorldTransforms", [&] {
        // The helper works on this same cache object, so ancestors shared by several paths can be
        // reused, as can results from earlier calls.
        bp::object result = detail::SchemaHelper("_world_transforms")(detail::Unwrap(_object), detail::Arg(stage), paths);
        return detail::Extract<pxr::VtMatrix4dArray>(result, "UsdGeom.XformCache.GetLocalToWorldTransforms");
    });
}

void XformCache::SetTime(TimeCode time) { CallMethod<void>(_object, "SetTime", time); }
TimeCode XformCache::GetTime() const
{
    return detail::Call("UsdGeom.XformCache.GetTime", [&] { return detail::TimeFromPython(detail::Unwrap(_object).attr("GetTime")()); });
}
// Keeps the time and drops the results. It is needed after transforms on the stage were edited,
// because the cache does not follow stage changes.
void XformCache::Clear() { CallMethod<void>(_object, "Clear"); }

} // namespace tavik::usd::geom
