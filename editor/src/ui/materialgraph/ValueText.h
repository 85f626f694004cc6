#pragma once

#include <pxr/sdf/valueTypeName.h>
#include <pxr/vt/value.h>

#include <string>

namespace tavik::ui::materialgraph {

// A port value as the material graph writes it: bool "true"/"false", int in
// decimal, float and double with six significant digits, strings and tokens
// as they are, float vectors as their components joined by ", ", asset paths
// as written; "" for an empty value and for every other type.
std::string ValueDisplayText(const pxr::VtValue& value);

// The text of an authored port's value (read at the default time): "" when
// there is none, else ValueDisplayText, and the type's name when that is
// empty (so an array shows "float[]").
std::string AttributeDisplayText(const pxr::VtValue& value, const pxr::SdfValueTypeName& typeName);

} // namespace tavik::ui::materialgraph
