#pragma once

#include "usd/geom/Gprim.h"

namespace tavik::usd::geom {

// UsdGeomCurves: curves given by vertex counts into points, with widths.
class Curves : public Schema<Curves, PointBased> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Curves", SchemaKind::AbstractTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(CurveVertexCounts)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Widths)
};

// UsdGeomBasisCurves: linear or cubic curves of a basis and a wrap mode.
class BasisCurves : public Schema<BasisCurves, Curves> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "BasisCurves", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Type)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Basis)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Wrap)
};

// UsdGeomPoints: a point cloud with widths and stable ids.
class Points : public Schema<Points, PointBased> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Points", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Widths)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Ids)
};

} // namespace tavik::usd::geom
