#pragma once

#include <MaterialXCore/Element.h>
#include <pxr/sdf/valueTypeName.h>
#include <pxr/vt/value.h>

#include <string>

namespace tavik::usd::mtlx {

// The Sdf value type of a MaterialX type name: color3 → color3f, vector3 →
// float3, filename → asset, the shader and closure types → token. Types with
// no USD counterpart (structs of a document's own typedefs) map to token too.
pxr::SdfValueTypeName ToSdfType(const std::string& mxType);

// The element's value converted to ToSdfType(its type); empty when the
// element has no value or its type has no value form in USD. Throws
// std::runtime_error with MaterialX's message when the value string does not
// parse as its type.
pxr::VtValue ToSdfValue(const MaterialX::ValueElement& element);

// Whether values of the type carry a colour space (colour values and file
// names of images).
bool IsColorManaged(const std::string& mxType);

} // namespace tavik::usd::mtlx
