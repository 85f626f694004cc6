#include "usd/geom/Xformable.h"

#include "usd/Conversions.h"

namespace tavik::usd::geom {

namespace bp = detail::bp;
using detail::CallMethod;

namespace {

const char* const kPrecisionNames[] = {"PrecisionDouble", "PrecisionFloat", "PrecisionHalf"};

bp::object PrecisionToPython(XformOp::Precision precision)
{
    return detail::Module("UsdGeom").attr("XformOp").attr(kPrecisionNames[precision]);
}

bool Truth(const pxr::TfPyObjWrapper& held, const char* what)
{
    return detail::IsSet(held) && detail::Call(what, [&] { return bool(held.Get()); });
}

} // namespace

bool XformOp::IsValid() const { return Truth(_object, "UsdGeom.XformOp.__bool__"); }
pxr::TfToken XformOp::GetOpName() const { return CallMethod<pxr::TfToken>(_object, "GetOpName"); }
XformOp::Precision XformOp::GetPrecision() const
{
    return detail::Call("GetPrecision", [&] {
        if (!detail::IsSet(_object)) {
            throw Error("GetPrecision: called on an empty handle");
        }
        bp::object precision = _object.Get().attr("GetPrecision")();
        for (int i = 0; i < 3; ++i) {
            if (precision == PrecisionToPython(static_cast<Precision>(i))) {
                return static_cast<Precision>(i);
            }
        }
        throw Error("GetPrecision: unknown precision " + detail::PythonTypeName(precision));
    });
}
bool XformOp::IsInverseOp() const { return CallMethod<bool>(_object, "IsInverseOp"); }
bool XformOp::Get(pxr::VtValue* value, TimeCode time) const
{
    return detail::Call("UsdGeom.XformOp.Get", [&] {
        if (!detail::IsSet(_object)) {
            throw Error("UsdGeom.XformOp.Get: called on an empty handle");
        }
        bp::object held = _object.Get().attr("Get")(detail::Arg(time));
        if (held.is_none()) {
            return false;
        }
        *value = detail::Extract<pxr::VtValue>(held, "UsdGeom.XformOp.Get");
        return true;
    });
}
bool XformOp::Set(const pxr::VtValue& value, TimeCode time) const
{
    return CallMethod<bool>(_object, "Set", value, time);
}

Xformable::Xformable(const Prim& prim) : _object(detail::CallModule<pxr::TfPyObjWrapper>("UsdGeom", "Xformable", prim)) {}

bool Xformable::IsValid() const { return Truth(_object, "UsdGeom.Xformable.__bool__"); }
Prim Xformable::GetPrim() const { return CallMethod<Prim>(_object, "GetPrim"); }

XformOp Xformable::AddRotateXOp(XformOp::Precision precision, const pxr::TfToken& suffix, bool isInverseOp) const
{
    return detail::Call("AddRotateXOp", [&] {
        if (!detail::IsSet(_object)) {
            throw Error("AddRotateXOp: called on an empty handle");
        }
        return XformOp(detail::Hold(_object.Get().attr("AddRotateXOp")(PrecisionToPython(precision), suffix, isInverseOp)));
    });
}
XformOp Xformable::MakeMatrixXform() const { return CallMethod<XformOp>(_object, "MakeMatrixXform"); }
std::vector<XformOp> Xformable::GetOrderedXformOps() const
{
    return CallMethod<std::vector<XformOp>>(_object, "GetOrderedXformOps");
}
pxr::GfMatrix4d Xformable::GetLocalTransformation(TimeCode time) const
{
    return CallMethod<pxr::GfMatrix4d>(_object, "GetLocalTransformation", time);
}

Xform Xform::Define(const Stage& stage, const pxr::SdfPath& path)
{
    return detail::CallModule<Xform>("UsdGeom", "Xform.Define", stage, path);
}

} // namespace tavik::usd::geom
