/*
 * Asks the Python binding for a point instancer's instance count and instance transforms. The
 * count is a plain forwarded call; the transform query is written out by hand because its enums
 * need converting and an empty result needs a second look.
 */
#include "usd/geom/PointInstancer.h"

#include "usd/SchemaConversions.h"

namespace tavik::usd::geom {

namespace bp = detail::bp;

bool PointInstancer::ComputeInstanceTransformsAtTime(pxr::VtMatrix4dArray* xforms, TimeCode time, TimeCode baseTime,
                                                     ProtoXformInclusion doProtoXforms,
                                                     MaskApplication applyMask) const
{
    return detail::Call("UsdGeom.PointInstancer.ComputeInstanceTransformsAtTime", [&] {
        const bp::object cls = detail::Module("UsdGeom").attr("PointInstancer");
        // The enums go over by integer value, so the C++ enumerators must keep the binding's
        // numbering: ExcludeProtoXform is passed as 1.
        bp::object result = detail::Unwrap(_object).attr("ComputeInstanceTransformsAtTime")(
            detail::Arg(time), detail::Arg(baseTime), detail::EnumFromInt(cls.attr("ProtoXformInclusion"), doProtoXforms),
            detail::EnumFromInt(cls.attr("MaskApplication"), applyMask));
        // The binding hands back an empty array where OpenUSD returns false
        // (inconsistent instance data, with a warning): tell it from an
        // instancer that has no instances.
        if (result.is_none() ||
            (bp::len(result) == 0 && bp::extract<std::size_t>(detail::Unwrap(_object).attr("GetInstanceCount")(detail::Arg(time)))() > 0)) {
            // `*xforms` keeps its old contents here. The count is only asked for when the array
            // came back empty, so the usual case costs no second call.
            return false;
        }
        *xforms = detail::Extract<pxr::VtMatrix4dArray>(result, "UsdGeom.PointInstancer.ComputeInstanceTransformsAtTime");
        return true;
    });
}

std::size_t PointInstancer::GetInstanceCount(TimeCode time) const
{
    return detail::CallMethod<std::size_t>(_object, "GetInstanceCount", time);
}

} // namespace tavik::usd::geom
