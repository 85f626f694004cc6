#pragma once

#include "usd/SchemaBase.h"
#include "usd/TimeCode.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/tf/token.h>

namespace tavik::usd::geom {

// UsdGeomImageable: visibility and purpose, both inherited down the
// namespace. The Compute* calls resolve the inheritance in Usd, one trip each.
class Imageable : public Schema<Imageable, Typed> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Imageable", SchemaKind::AbstractTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Visibility)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Purpose)
    TAVIK_USD_SCHEMA_RELATIONSHIP(ProxyPrim)

    // "invisible" when the prim or any ancestor is invisible at `time`,
    // else "inherited".
    pxr::TfToken ComputeVisibility(TimeCode time = TimeCode::Default()) const;
    pxr::TfToken ComputePurpose() const;
    // Author visibility so that this prim (and what it inherits to) shows or
    // hides, touching ancestors as OpenUSD does.
    void MakeVisible(TimeCode time = TimeCode::Default()) const;
    void MakeInvisible(TimeCode time = TimeCode::Default()) const;

    pxr::GfMatrix4d ComputeLocalToWorldTransform(TimeCode time) const;
    pxr::GfMatrix4d ComputeParentToWorldTransform(TimeCode time) const;
};

// UsdGeomVisibilityAPI: per-purpose visibility; applies only to imageable
// prims.
class VisibilityAPI : public Schema<VisibilityAPI, APISchemaBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "VisibilityAPI", SchemaKind::SingleApplyAPI};

    TAVIK_USD_SCHEMA_ATTRIBUTE(GuideVisibility)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ProxyVisibility)
    TAVIK_USD_SCHEMA_ATTRIBUTE(RenderVisibility)
};

// UsdGeomScope: a grouping prim without a transform.
class Scope : public Schema<Scope, Imageable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Scope", SchemaKind::ConcreteTyped};
};

} // namespace tavik::usd::geom
