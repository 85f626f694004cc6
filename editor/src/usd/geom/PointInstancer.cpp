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
        bp::object result = _object.Get().attr("ComputeInstanceTransformsAtTime")(
            detail::Arg(time), detail::Arg(baseTime), detail::EnumFromInt(cls.attr("ProtoXformInclusion"), doProtoXforms),
            detail::EnumFromInt(cls.attr("MaskApplication"), applyMask));
        if (result.is_none()) {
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
