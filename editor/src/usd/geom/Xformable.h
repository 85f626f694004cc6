#pragma once

#include "usd/geom/Imageable.h"
#include "usd/geom/XformOp.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/tf/token.h>

#include <vector>

namespace tavik::usd::geom {

// UsdGeomXformable: a prim with an ordered stack of xform ops
// (xformOpOrder). Add*Op author the op attribute and append it to the order;
// adding an op that exists already throws Error with OpenUSD's message.
class Xformable : public Schema<Xformable, Imageable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Xformable", SchemaKind::AbstractTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(XformOpOrder)

    XformOp AddXformOp(XformOp::Type opType, XformOp::Precision precision = XformOp::PrecisionDouble,
                       const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;
    XformOp AddTranslateOp(XformOp::Precision precision = XformOp::PrecisionDouble,
                           const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;
    XformOp AddScaleOp(XformOp::Precision precision = XformOp::PrecisionFloat,
                       const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;
    XformOp AddRotateXOp(XformOp::Precision precision = XformOp::PrecisionFloat,
                         const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;
    XformOp AddRotateYOp(XformOp::Precision precision = XformOp::PrecisionFloat,
                         const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;
    XformOp AddRotateZOp(XformOp::Precision precision = XformOp::PrecisionFloat,
                         const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;
    XformOp AddRotateXYZOp(XformOp::Precision precision = XformOp::PrecisionFloat,
                           const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;
    XformOp AddOrientOp(XformOp::Precision precision = XformOp::PrecisionFloat,
                        const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;
    XformOp AddTransformOp(XformOp::Precision precision = XformOp::PrecisionDouble,
                           const pxr::TfToken& opSuffix = pxr::TfToken(), bool isInverseOp = false) const;

    // The ops in xformOpOrder, and whether the order starts with
    // "!resetXformStack!" (the parent's transform is then ignored).
    std::vector<XformOp> GetOrderedXformOps(bool* resetsXformStack = nullptr) const;
    bool SetXformOpOrder(const std::vector<XformOp>& orderedXformOps, bool resetXformStack = false) const;
    bool ClearXformOpOrder() const;
    bool GetResetXformStack() const;
    bool SetResetXformStack(bool resetXformStack) const;
    // Replaces the op stack by one "xformOp:transform" op.
    XformOp MakeMatrixXform() const;
    bool TransformMightBeTimeVarying() const;

    // The product of the ops at `time` (the prim's parent-to-local matrix).
    bool GetLocalTransformation(pxr::GfMatrix4d* transform, bool* resetsXformStack,
                                TimeCode time = TimeCode::Default()) const;
    pxr::GfMatrix4d GetLocalTransformation(TimeCode time = TimeCode::Default()) const;

private:
    XformOp _AddOp(const char* method, XformOp::Precision precision, const pxr::TfToken& opSuffix,
                   bool isInverseOp) const;
};

// UsdGeomXform: a transform with no geometry of its own.
class Xform : public Schema<Xform, Xformable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Xform", SchemaKind::ConcreteTyped};
};

} // namespace tavik::usd::geom
