#pragma once

#include "usd/geom/Gprim.h"
#include "usd/lux/LightAPI.h"

namespace tavik::usd::lux {

// UsdLuxBoundableLightBase / UsdLuxNonboundableLightBase: the two roots of
// the concrete lights, lights with and without an extent.
class BoundableLightBase : public Schema<BoundableLightBase, geom::Boundable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "BoundableLightBase", SchemaKind::AbstractTyped};

    lux::LightAPI LightAPI() const { return lux::LightAPI(GetPrim()); }
    TAVIK_USD_LUX_LIGHT_ATTRIBUTES
};

class NonboundableLightBase : public Schema<NonboundableLightBase, geom::Xformable> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "NonboundableLightBase", SchemaKind::AbstractTyped};

    lux::LightAPI LightAPI() const { return lux::LightAPI(GetPrim()); }
    TAVIK_USD_LUX_LIGHT_ATTRIBUTES
};

// UsdLuxDistantLight: light from a direction (-Z), angle in degrees.
class DistantLight : public Schema<DistantLight, NonboundableLightBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "DistantLight", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Angle)
};

// UsdLuxDomeLight: light from an environment texture at infinity.
class DomeLight : public Schema<DomeLight, NonboundableLightBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "DomeLight", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(TextureFile)
    TAVIK_USD_SCHEMA_ATTRIBUTE(TextureFormat)
    TAVIK_USD_SCHEMA_ATTRIBUTE(GuideRadius)
    TAVIK_USD_SCHEMA_RELATIONSHIP(Portals)
};

// UsdLuxSphereLight: a sphere, or a point light when treatAsPoint.
class SphereLight : public Schema<SphereLight, BoundableLightBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "SphereLight", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Radius)
    TAVIK_USD_SCHEMA_ATTRIBUTE(TreatAsPoint)
};

// UsdLuxRectLight: a rectangle in the XY plane emitting along -Z.
class RectLight : public Schema<RectLight, BoundableLightBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "RectLight", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Width)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Height)
    TAVIK_USD_SCHEMA_ATTRIBUTE(TextureFile)
};

// UsdLuxDiskLight: a disk in the XY plane emitting along -Z.
class DiskLight : public Schema<DiskLight, BoundableLightBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "DiskLight", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Radius)
};

// UsdLuxCylinderLight: a tube along X, or a line when treatAsLine.
class CylinderLight : public Schema<CylinderLight, BoundableLightBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "CylinderLight", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Length)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Radius)
    TAVIK_USD_SCHEMA_ATTRIBUTE(TreatAsLine)
};

// UsdLuxPortalLight: a rectangle through which a dome light is sampled.
class PortalLight : public Schema<PortalLight, BoundableLightBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "PortalLight", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Width)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Height)
};

} // namespace tavik::usd::lux
