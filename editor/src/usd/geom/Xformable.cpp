/*
 * Runs transform operations by calling the Python UsdGeom object that the handle holds and turning
 * the results back into C++ values. Calls whose arguments convert directly go through CallMethod;
 * those that need an enum value or two Python calls run inside a detail::Call block on the
 * unwrapped object. The Add methods named after an op type meet in _AddOp, while AddXformOp takes
 * the type as an argument. Results are not remembered here, so each query asks Python again.
 */
#include "usd/geom/Xformable.h"

#include "usd/SchemaConversions.h"

namespace tavik::usd::geom {

namespace bp = detail::bp;
using detail::CallMethod;

namespace {

// The enumerator's number picks the Python value (PrecisionFloat is 1), so the C++ enum must keep
// the order of UsdGeom.XformOp.Precision.
bp::object PrecisionToPython(XformOp::Precision precision)
{
    return detail::EnumFromInt(detail::Module("UsdGeom").attr("XformOp").attr("Precision"), precision);
}

} // namespace

// `method` is both the Python attribute looked up and the name given to detail::Call; it alone
// decides the op type.
XformOp Xformable::_AddOp(const char* method, XformOp::Precision precision, const pxr::TfToken& opSuffix,
                          bool isInverseOp) const
{
    return detail::Call(method, [&] {
        return XformOp(detail::Hold(detail::Unwrap(_object).attr(method)(PrecisionToPython(precision), opSuffix, isInverseOp)));
    });
}

XformOp Xformable::AddXformOp(XformOp::Type opType, XformOp::Precision precision, const pxr::TfToken& opSuffix,
                              bool isInverseOp) const
{
    return detail::Call("AddXformOp", [&] {
        // Converted by number like the precision: TypeTranslate is 4, so inserting an enumerator
        // before it would request another op.
        bp::object type = detail::EnumFromInt(detail::Module("UsdGeom").attr("XformOp").attr("Type"), opType);
        return XformOp(
            detail::Hold(detail::Unwrap(_object).attr("AddXformOp")(type, PrecisionToPython(precision), opSuffix, isInverseOp)));
    });
}

// Name is pasted into both the C++ method and the Python name: RotateX defines AddRotateXOp, which
// calls "AddRotateXOp".
#define TAVIK_GEOM_ADD_OP(Name)                                                                                 \
    XformOp Xformable::Add##Name##Op(XformOp::Precision precision, const pxr::TfToken& opSuffix, bool isInverseOp) \
        const                                                                                                   \
    {                                                                                                           \
        return _AddOp("Add" #Name "Op", precision, opSuffix, isInverseOp);                                      \
    }
TAVIK_GEOM_ADD_OP(Translate)
TAVIK_GEOM_ADD_OP(Scale)
TAVIK_GEOM_ADD_OP(RotateX)
TAVIK_GEOM_ADD_OP(RotateY)
TAVIK_GEOM_ADD_OP(RotateZ)
TAVIK_GEOM_ADD_OP(RotateXYZ)
TAVIK_GEOM_ADD_OP(Orient)
TAVIK_GEOM_ADD_OP(Transform)
#undef TAVIK_GEOM_ADD_OP

std::vector<XformOp> Xformable::GetOrderedXformOps(bool* resetsXformStack) const
{
    return detail::Call("GetOrderedXformOps", [&] {
        const bp::object& self = detail::Unwrap(_object);
        // The Python method returns just the ops, so the flag takes a second call, made only when
        // the caller passes a pointer.
        if (resetsXformStack != nullptr) {
            *resetsXformStack = bool(self.attr("GetResetXformStack")());
        }
        return detail::Result<std::vector<XformOp>>(self.attr("GetOrderedXformOps")(), "GetOrderedXformOps");
    });
}
bool Xformable::SetXformOpOrder(const std::vector<XformOp>& orderedXformOps, bool resetXformStack) const
{
    return CallMethod<bool>(_object, "SetXformOpOrder", orderedXformOps, resetXformStack);
}
bool Xformable::ClearXformOpOrder() const { return CallMethod<bool>(_object, "ClearXformOpOrder"); }
bool Xformable::GetResetXformStack() const { return CallMethod<bool>(_object, "GetResetXformStack"); }
bool Xformable::SetResetXformStack(bool resetXformStack) const
{
    return CallMethod<bool>(_object, "SetResetXformStack", resetXformStack);
}
XformOp Xformable::MakeMatrixXform() const { return CallMethod<XformOp>(_object, "MakeMatrixXform"); }
bool Xformable::TransformMightBeTimeVarying() const { return CallMethod<bool>(_object, "TransformMightBeTimeVarying"); }

// `transform` is written unconditionally and must not be null; `resetsXformStack` may be. The only
// value returned is true, so a failure does not show up as false.
bool Xformable::GetLocalTransformation(pxr::GfMatrix4d* transform, bool* resetsXformStack, TimeCode time) const
{
    return detail::Call("GetLocalTransformation", [&] {
        const bp::object& self = detail::Unwrap(_object);
        *transform = detail::Extract<pxr::GfMatrix4d>(self.attr("GetLocalTransformation")(detail::Arg(time)),
                                                      "GetLocalTransformation");
        if (resetsXformStack != nullptr) {
            *resetsXformStack = bool(self.attr("GetResetXformStack")());
        }
        return true;
    });
}
pxr::GfMatrix4d Xformable::GetLocalTransformation(TimeCode time) const
{
    return CallMethod<pxr::GfMatrix4d>(_object, "GetLocalTransformation", time);
}

} // namespace tavik::usd::geom
