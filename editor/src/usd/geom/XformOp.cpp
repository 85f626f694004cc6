/*
 * Reads and writes one transform op through the Python object in `_object`. Enum results cross as
 * integers and are cast back, while most other methods forward a call by name. Get reads the op's
 * attribute, whereas Set goes to the op itself.
 */
#include "usd/geom/XformOp.h"

#include "usd/SchemaConversions.h"

namespace tavik::usd::geom {

using detail::CallMethod;

bool XformOp::IsDefined() const
{
    // A default handle stops at IsSet and gives false, with no Python call.
    return detail::IsSet(_object) &&
           detail::Call("UsdGeom.XformOp.IsDefined", [&] { return bool(detail::Unwrap(_object).attr("IsDefined")()); });
}

XformOp::Type XformOp::GetOpType() const
{
    // The cast does not check the range, so the values of Type must follow the binding's
    // numbering; the same holds for Precision below.
    return detail::Call("UsdGeom.XformOp.GetOpType",
                        [&] { return Type(detail::EnumToInt(detail::Unwrap(_object).attr("GetOpType")())); });
}
XformOp::Precision XformOp::GetPrecision() const
{
    return detail::Call("UsdGeom.XformOp.GetPrecision",
                        [&] { return Precision(detail::EnumToInt(detail::Unwrap(_object).attr("GetPrecision")())); });
}
bool XformOp::IsInverseOp() const { return CallMethod<bool>(_object, "IsInverseOp"); }
pxr::TfToken XformOp::GetName() const { return CallMethod<pxr::TfToken>(_object, "GetName"); }
// For an inverse op this carries the "!invert!" prefix, which the attribute name from GetName
// lacks.
pxr::TfToken XformOp::GetOpName() const { return CallMethod<pxr::TfToken>(_object, "GetOpName"); }
pxr::SdfValueTypeName XformOp::GetTypeName() const { return CallMethod<pxr::SdfValueTypeName>(_object, "GetTypeName"); }
Attribute XformOp::GetAttr() const { return CallMethod<Attribute>(_object, "GetAttr"); }

// An inverse op shares its attribute with the op it undoes: for an inverted translate of (1, 0, 0)
// this still gives (1, 0, 0), while GetOpTransform moves by (-1, 0, 0).
bool XformOp::Get(pxr::VtValue* value, TimeCode time) const { return GetAttr().Get(value, time); }
bool XformOp::Set(const pxr::VtValue& value, TimeCode time) const { return CallMethod<bool>(_object, "Set", value, time); }
std::vector<double> XformOp::GetTimeSamples() const { return CallMethod<std::vector<double>>(_object, "GetTimeSamples"); }
bool XformOp::MightBeTimeVarying() const { return CallMethod<bool>(_object, "MightBeTimeVarying"); }
pxr::GfMatrix4d XformOp::GetOpTransform(TimeCode time) const
{
    return CallMethod<pxr::GfMatrix4d>(_object, "GetOpTransform", time);
}

} // namespace tavik::usd::geom
