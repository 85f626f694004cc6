#pragma once

#include "usd/geom/Xformable.h"

namespace tavik::usd::geom {

// UsdGeomBoundable: a prim with an authored extent (local-space bounds).
class Boundable : public Schema<Boundable, Xformable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Boundable", SchemaKind::AbstractTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Extent)
};

// UsdGeomGprim: renderable geometry with display colour and sidedness.
class Gprim : public Schema<Gprim, Boundable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Gprim", SchemaKind::AbstractTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(DisplayColor)
    TAVIK_USD_SCHEMA_ATTRIBUTE(DisplayOpacity)
    TAVIK_USD_SCHEMA_ATTRIBUTE(DoubleSided)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Orientation)
};

// UsdGeomPointBased: geometry given by points.
class PointBased : public Schema<PointBased, Gprim> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "PointBased", SchemaKind::AbstractTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Points)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Velocities)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Accelerations)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Normals)

    // The extent of `points` (min and max corner), as authored into extent.
    static bool ComputeExtent(const pxr::VtVec3fArray& points, pxr::VtVec3fArray* extent);
};

} // namespace tavik::usd::geom
