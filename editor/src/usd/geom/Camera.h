#pragma once

#include "usd/geom/Xformable.h"

#include <pxr/gf/camera.h>

namespace tavik::usd::geom {

// UsdGeomCamera: lens and film back in tenths of a scene unit, clipping
// range, projection; GetCamera gives them with the transform as a GfCamera.
class Camera : public Schema<Camera, Xformable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Camera", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Projection)
    TAVIK_USD_SCHEMA_ATTRIBUTE(HorizontalAperture)
    TAVIK_USD_SCHEMA_ATTRIBUTE(VerticalAperture)
    TAVIK_USD_SCHEMA_ATTRIBUTE(HorizontalApertureOffset)
    TAVIK_USD_SCHEMA_ATTRIBUTE(VerticalApertureOffset)
    TAVIK_USD_SCHEMA_ATTRIBUTE(FocalLength)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ClippingRange)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ClippingPlanes)
    TAVIK_USD_SCHEMA_ATTRIBUTE(FStop)
    TAVIK_USD_SCHEMA_ATTRIBUTE(FocusDistance)
    TAVIK_USD_SCHEMA_ATTRIBUTE(StereoRole)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShutterOpen)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShutterClose)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Exposure)

    pxr::GfCamera GetCamera(TimeCode time) const;
    void SetFromCamera(const pxr::GfCamera& camera, TimeCode time) const;
};

} // namespace tavik::usd::geom
