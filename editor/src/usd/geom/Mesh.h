#pragma once

#include "usd/geom/Gprim.h"

#include <cstddef>

namespace tavik::usd::geom {

// UsdGeomMesh: polygons given by face vertex counts and indices into points.
class Mesh : public Schema<Mesh, PointBased> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Mesh", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(FaceVertexIndices)
    TAVIK_USD_SCHEMA_ATTRIBUTE(FaceVertexCounts)
    TAVIK_USD_SCHEMA_ATTRIBUTE(SubdivisionScheme)
    TAVIK_USD_SCHEMA_ATTRIBUTE(InterpolateBoundary)
    TAVIK_USD_SCHEMA_ATTRIBUTE(FaceVaryingLinearInterpolation)
    TAVIK_USD_SCHEMA_ATTRIBUTE(TriangleSubdivisionRule)
    TAVIK_USD_SCHEMA_ATTRIBUTE(HoleIndices)
    TAVIK_USD_SCHEMA_ATTRIBUTE(CornerIndices)
    TAVIK_USD_SCHEMA_ATTRIBUTE(CornerSharpnesses)
    TAVIK_USD_SCHEMA_ATTRIBUTE(CreaseIndices)
    TAVIK_USD_SCHEMA_ATTRIBUTE(CreaseLengths)
    TAVIK_USD_SCHEMA_ATTRIBUTE(CreaseSharpnesses)

    // The number of faces (the length of faceVertexCounts) at `time`.
    std::size_t GetFaceCount(TimeCode time = TimeCode::Default()) const;
};

} // namespace tavik::usd::geom
