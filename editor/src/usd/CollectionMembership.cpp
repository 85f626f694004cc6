/*
 * Filters a list of paths by collection membership with a small Python function that is called
 * once for the whole array. The membership query is built once per call and then asked about each
 * path inside Python, which spares a trip between C++ and Python per path.
 */
#include "usd/CollectionMembership.h"

#include "usd/Conversions.h"
#include "usd/PythonBridge.h"

namespace tavik::usd {

namespace bp = detail::bp;

namespace {

constexpr char kCollectionSource[] = R"PY(
from pxr import Usd, Sdf

def _collection_members(stage, prim_path, name, paths):
    prim = stage.GetPrimAtPath(prim_path)
    if not prim:
        return Sdf.PathArray()
    query = Usd.CollectionAPI(prim, name).ComputeMembershipQuery()
    included = query.IsPathIncluded
    return Sdf.PathArray([path for path in paths if included(path)])
)PY";

} // namespace

pxr::VtArray<pxr::SdfPath> ComputeCollectionMembers(const Stage& stage, const pxr::SdfPath& prim,
                                                    const pxr::TfToken& name,
                                                    const pxr::VtArray<pxr::SdfPath>& paths)
{
    constexpr const char* what = "Usd.CollectionAPI.ComputeMembershipQuery";
    return detail::Call(what, [&] {
        // The last name must match the function defined in kCollectionSource.
        const bp::object& helper = detail::HelperFrom(kCollectionSource, "<tavik-usd-collections>", "_collection_members");
        return detail::Extract<pxr::VtArray<pxr::SdfPath>>(helper(detail::Arg(stage), prim, name, paths), what);
    });
}

} // namespace tavik::usd
