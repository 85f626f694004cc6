#pragma once

#include <pxr/gf/vec3f.h>

namespace tavik::usd::lux {

// The colour of a black body at `colorTemperature` kelvin, normalised to
// luminance 1 (UsdLuxBlackbodyTemperatureAsRgb); 6500 K is about white.
pxr::GfVec3f BlackbodyTemperatureAsRgb(float colorTemperature);

} // namespace tavik::usd::lux
