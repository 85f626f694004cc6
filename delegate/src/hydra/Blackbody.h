#pragma once
// Colour of a black body, for light colour temperatures. Any thread.

#include <pxr/gf/vec3f.h>

namespace pxr {

// Linear Rec.709 colour of a black body at `kelvin`, scaled to luminance 1
// (0.2126 r + 0.7152 g + 0.0722 b), as UsdLux defines colour temperature.
//
// Method: a uniform Catmull-Rom spline over 19 knots, the black-body colours
// at 1000 K to 10000 K in 500 K steps, each knot scaled so that its largest
// component is 1 (the end knots repeated as their own neighbours); the
// interpolated colour is then divided by its luminance and negative
// components are clamped to 0. Temperatures below 1000 K or above 10000 K
// give the colour at the nearer end; NaN gives white (1, 1, 1), no tint.
GfVec3f HdTavikBlackbodyTemperatureAsRgb(float kelvin);

} // namespace pxr
