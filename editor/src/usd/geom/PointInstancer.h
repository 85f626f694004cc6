#pragma once

#include "usd/geom/Gprim.h"

#include <pxr/vt/types.h>

#include <cstddef>

namespace tavik::usd::geom {

// UsdGeomPointInstancer: copies of prototype prims (the prototypes
// relationship) at per-instance positions, orientations and scales.
class PointInstancer : public Schema<PointInstancer, Boundable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "PointInstancer", SchemaKind::ConcreteTyped};

    // In OpenUSD's order.
    enum ProtoXformInclusion { IncludeProtoXform, ExcludeProtoXform };
    enum MaskApplication { ApplyMask, IgnoreMask };

    TAVIK_USD_SCHEMA_ATTRIBUTE(ProtoIndices)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Ids)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Positions)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Orientations)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Orientationsf)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Scales)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Velocities)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Accelerations)
    TAVIK_USD_SCHEMA_ATTRIBUTE(AngularVelocities)
    TAVIK_USD_SCHEMA_ATTRIBUTE(InvisibleIds)
    TAVIK_USD_SCHEMA_RELATIONSHIP(Prototypes)

    // Every instance's prototype-to-instancer matrix at `time` (velocities
    // extrapolated from `baseTime`), in one trip. False when the instancer's
    // data is inconsistent (OpenUSD then also reports why).
    bool ComputeInstanceTransformsAtTime(pxr::VtMatrix4dArray* xforms, TimeCode time, TimeCode baseTime,
                                         ProtoXformInclusion doProtoXforms = IncludeProtoXform,
                                         MaskApplication applyMask = ApplyMask) const;
    std::size_t GetInstanceCount(TimeCode time = TimeCode::Default()) const;
};

} // namespace tavik::usd::geom
