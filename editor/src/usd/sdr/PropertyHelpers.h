#pragma once

// Internal to the access layer: the Python side of Sdr properties, shared by
// ShaderProperty, the definition registration and the material network
// reading. Include only from the layer's .cpp files.

#include "usd/PythonBridge.h"

namespace tavik::usd::detail {

// A function of the Sdr helpers, compiled once. GIL held:
//   _sdf_type(prop) -> (SdfValueTypeName, sdr type token, has sdf type)
//   _sdf_default(prop) -> (value or None, SdfValueTypeName)
//   _definition_ports(node) -> (inputs, outputs), each a list of
//       (name, SdfValueTypeName, default or None, connectable)
//   _register(records) -> count
// All of them read MaterialX matrix33 ports (stored as float[] with
// "mtlxType" metadata) as matrix3d.
const bp::object& SdrHelper(const char* name);

} // namespace tavik::usd::detail
