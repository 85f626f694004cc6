#pragma once

// Internal to the access layer: the conversions and Python helpers the schema
// classes (geom, shade, lux, sdr) share. Include only from their .cpp files.

#include "usd/Conversions.h"

namespace tavik::usd::detail {

// A function of the schema layer's Python helpers (bulk transforms,
// connection records, enum values), compiled once. GIL held.
const bp::object& SchemaHelper(const char* name);

// OpenUSD enums cross as their integer value: the C++ enums here list the
// values in OpenUSD's order. `enumType` is the binding's enum class
// (UsdGeom.XformOp.Precision, UsdShade.AttributeType, ...). GIL held.
int EnumToInt(const bp::object& value);
bp::object EnumFromInt(const bp::object& enumType, int value);

// A Usd.TimeCode as the layer's TimeCode. GIL held.
TimeCode TimeFromPython(const bp::object& time);

} // namespace tavik::usd::detail
