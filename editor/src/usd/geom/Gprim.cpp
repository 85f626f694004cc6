/*
 * Leaves the extent computation to Usd's static method, so points alone are enough, without a prim
 * or stage.
 */
#include "usd/geom/Gprim.h"

#include "usd/SchemaConversions.h"

namespace tavik::usd::geom {

bool PointBased::ComputeExtent(const pxr::VtVec3fArray& points, pxr::VtVec3fArray* extent)
{
    return detail::Call("UsdGeom.PointBased.ComputeExtent", [&] {
        detail::bp::object result = detail::Module("UsdGeom").attr("PointBased").attr("ComputeExtent")(points);
        // None means no extent; *extent is then left as it was.
        if (result.is_none()) {
            return false;
        }
        *extent = detail::Extract<pxr::VtVec3fArray>(result, "UsdGeom.PointBased.ComputeExtent");
        return true;
    });
}

} // namespace tavik::usd::geom
