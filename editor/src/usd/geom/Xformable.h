/*
 * Declares handles through which C++ code adds, reads and sets a prim's transform ops. Each handle
 * wraps one Python object; an Xformable is made from a Prim or from such an object, and its
 * methods hand out XformOp handles. Test a handle with operator bool before using it, since both
 * types can be default constructed without an object.
 */
#pragma once

#include "usd/Prim.h"
#include "usd/Stage.h"
#include "usd/TimeCode.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/tf/pyObjWrapper.h>
#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <vector>

namespace tavik::usd::geom {

// One transform operation of a prim (UsdGeomXformOp).
class XformOp {
public:
    // Passed to Python by number, so the order of these values matters.
    enum Precision { PrecisionDouble, PrecisionFloat, PrecisionHalf };

    XformOp() = default;
    explicit XformOp(pxr::TfPyObjWrapper object) : _object(std::move(object)) {}

    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    pxr::TfToken GetOpName() const;
    Precision GetPrecision() const;
    bool IsInverseOp() const;
    bool Get(pxr::VtValue* value, TimeCode time = TimeCode::Default()) const;
    bool Set(const pxr::VtValue& value, TimeCode time = TimeCode::Default()) const;

    const pxr::TfPyObjWrapper& GetPythonObject() const { return _object; }

private:
    pxr::TfPyObjWrapper _object;
};

// A prim seen through the transform schema (UsdGeomXformable); invalid when
// the prim is not transformable.
class Xformable {
public:
    Xformable() = default;
    explicit Xformable(const Prim& prim);
    explicit Xformable(pxr::TfPyObjWrapper object) : _object(std::move(object)) {}

    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    Prim GetPrim() const;

    XformOp AddRotateXOp(XformOp::Precision precision = XformOp::PrecisionFloat, const pxr::TfToken& suffix = {},
                         bool isInverseOp = false) const;
    XformOp MakeMatrixXform() const;
    std::vector<XformOp> GetOrderedXformOps() const;
    pxr::GfMatrix4d GetLocalTransformation(TimeCode time = TimeCode::Default()) const;

    const pxr::TfPyObjWrapper& GetPythonObject() const { return _object; }

protected:
    // Shared with Xform, which adds no fields: copying an Xform into an Xformable keeps the whole
    // handle.
    pxr::TfPyObjWrapper _object;
};

// A transform prim (UsdGeomXform).
class Xform : public Xformable {
public:
    using Xformable::Xformable;
    static Xform Define(const Stage& stage, const pxr::SdfPath& path);
};

} // namespace tavik::usd::geom
