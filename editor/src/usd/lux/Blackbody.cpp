/*
 * Gets black body colours from OpenUSD's Python UsdLux module, with no colour maths in C++.
 */
#include "usd/lux/Blackbody.h"

#include "usd/Conversions.h"

namespace tavik::usd::lux {

pxr::GfVec3f BlackbodyTemperatureAsRgb(float colorTemperature)
{
    return detail::CallModule<pxr::GfVec3f>("UsdLux", "BlackbodyTemperatureAsRgb", colorTemperature);
}

} // namespace tavik::usd::lux
