#pragma once

// Internal to the access layer: the Python helpers of the viewport feed's
// bulk reads. Include only from imaging/*.cpp.

#include "usd/Conversions.h"

namespace tavik::usd::detail {

// A function of the imaging helpers, compiled once. GIL held.
const bp::object& ImagingHelper(const char* name);

} // namespace tavik::usd::detail
