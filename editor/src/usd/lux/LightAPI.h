#pragma once

#include "usd/SchemaBase.h"

// The attributes every light has (UsdLuxLightAPI), shared by LightAPI and
// the light base classes, as OpenUSD repeats them there.
#define TAVIK_USD_LUX_LIGHT_ATTRIBUTES                \
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShaderId)              \
    TAVIK_USD_SCHEMA_ATTRIBUTE(MaterialSyncMode)      \
    TAVIK_USD_SCHEMA_ATTRIBUTE(Intensity)             \
    TAVIK_USD_SCHEMA_ATTRIBUTE(Exposure)              \
    TAVIK_USD_SCHEMA_ATTRIBUTE(Diffuse)               \
    TAVIK_USD_SCHEMA_ATTRIBUTE(Specular)              \
    TAVIK_USD_SCHEMA_ATTRIBUTE(Normalize)             \
    TAVIK_USD_SCHEMA_ATTRIBUTE(Color)                 \
    TAVIK_USD_SCHEMA_ATTRIBUTE(EnableColorTemperature) \
    TAVIK_USD_SCHEMA_ATTRIBUTE(ColorTemperature)      \
    TAVIK_USD_SCHEMA_RELATIONSHIP(Filters)

namespace tavik::usd::lux {

// UsdLuxLightAPI: makes any prim a light (the concrete light types have it
// built in). Intensity times 2^exposure times color scales the emission.
class LightAPI : public Schema<LightAPI, APISchemaBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "LightAPI", SchemaKind::SingleApplyAPI};

    TAVIK_USD_LUX_LIGHT_ATTRIBUTES
};

// UsdLuxShapingAPI: a spot cone (angle in degrees, softness 0..1), focus and
// an IES profile.
class ShapingAPI : public Schema<ShapingAPI, APISchemaBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "ShapingAPI", SchemaKind::SingleApplyAPI};

    TAVIK_USD_SCHEMA_ATTRIBUTE(ShapingFocus)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShapingFocusTint)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShapingConeAngle)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShapingConeSoftness)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShapingIesFile)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShapingIesAngleScale)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShapingIesNormalize)
};

// UsdLuxShadowAPI: whether and how a light casts shadows.
class ShadowAPI : public Schema<ShadowAPI, APISchemaBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdLux", "ShadowAPI", SchemaKind::SingleApplyAPI};

    TAVIK_USD_SCHEMA_ATTRIBUTE(ShadowEnable)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShadowColor)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShadowDistance)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShadowFalloff)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ShadowFalloffGamma)
};

} // namespace tavik::usd::lux
