#pragma once

#include "usd/Property.h"
#include "usd/TimeCode.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/sdf/valueTypeName.h>
#include "usd/PythonObject.h"
#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <vector>

namespace tavik::usd::geom {

// One transform operation of an Xformable (UsdGeomXformOp): an attribute in
// the "xformOp:" namespace whose type says how its value is applied. Made by
// Xformable's Add*Op and GetOrderedXformOps; a default handle is invalid.
class XformOp {
public:
    // In OpenUSD's order (UsdGeomXformOp::Type).
    enum Type {
        TypeInvalid,
        TypeTranslateX,
        TypeTranslateY,
        TypeTranslateZ,
        TypeTranslate,
        TypeScaleX,
        TypeScaleY,
        TypeScaleZ,
        TypeScale,
        TypeRotateX,
        TypeRotateY,
        TypeRotateZ,
        TypeRotateXYZ,
        TypeRotateXZY,
        TypeRotateYXZ,
        TypeRotateYZX,
        TypeRotateZXY,
        TypeRotateZYX,
        TypeOrient,
        TypeTransform,
    };
    enum Precision { PrecisionDouble, PrecisionFloat, PrecisionHalf };

    XformOp() = default;
    explicit XformOp(PythonObject object) : _object(std::move(object)) {}

    bool IsDefined() const;
    explicit operator bool() const { return IsDefined(); }

    Type GetOpType() const;
    Precision GetPrecision() const;
    bool IsInverseOp() const;
    // The attribute name ("xformOp:translate:pivot") and the name in the
    // op order ("!invert!xformOp:translate:pivot" for an inverse op).
    pxr::TfToken GetName() const;
    pxr::TfToken GetOpName() const;
    pxr::SdfValueTypeName GetTypeName() const;
    Attribute GetAttr() const;

    // Values as the attribute's: a value of the wrong type throws Error.
    bool Get(pxr::VtValue* value, TimeCode time = TimeCode::Default()) const;
    template <class T>
    bool Get(T* value, TimeCode time = TimeCode::Default()) const
    {
        return GetAttr().Get(value, time);
    }
    bool Set(const pxr::VtValue& value, TimeCode time = TimeCode::Default()) const;
    template <class T>
    bool Set(const T& value, TimeCode time = TimeCode::Default()) const
    {
        return Set(pxr::VtValue(value), time);
    }
    std::vector<double> GetTimeSamples() const;
    bool MightBeTimeVarying() const;

    // The op's matrix at `time` (inverted for an inverse op).
    pxr::GfMatrix4d GetOpTransform(TimeCode time) const;

    const PythonObject& GetPythonObject() const { return _object; }

private:
    PythonObject _object;
};

} // namespace tavik::usd::geom
