// Black-body colour by spline interpolation (Blackbody.h).

#include "Blackbody.h"

#include <algorithm>
#include <cmath>

namespace pxr {

namespace {

constexpr float kFirstKelvin = 1000.0f;
constexpr float kLastKelvin = 10000.0f;
constexpr float kKnotStep = 500.0f;
constexpr int kKnotCount = 19;
static_assert(kFirstKelvin + kKnotStep * (kKnotCount - 1) == kLastKelvin, "knots must span the clamped range");

// Black-body colours, linear Rec.709, largest component 1.
constexpr float kKnots[kKnotCount][3] = {
    {1.0000000f, 0.0274900f, 0.0000000f}, // 1000 K
    {1.0000000f, 0.1496640f, 0.0000000f}, // 1500 K
    {1.0000000f, 0.2566440f, 0.0080950f}, // 2000 K
    {1.0000000f, 0.3720330f, 0.0674500f}, // 2500 K
    {1.0000000f, 0.4767250f, 0.1536010f}, // 3000 K
    {1.0000000f, 0.5703760f, 0.2591960f}, // 3500 K
    {1.0000000f, 0.6534800f, 0.3771550f}, // 4000 K
    {1.0000000f, 0.7268780f, 0.5016060f}, // 4500 K
    {1.0000000f, 0.7915430f, 0.6280501f}, // 5000 K
    {1.0000000f, 0.8484619f, 0.7532280f}, // 5500 K
    {1.0000000f, 0.8985810f, 0.8749050f}, // 6000 K
    {1.0000000f, 0.9427710f, 0.9916420f}, // 6500 K
    {0.9069470f, 0.8904560f, 1.0000000f}, // 7000 K
    {0.8282470f, 0.8418380f, 1.0000000f}, // 7500 K
    {0.7657910f, 0.8018960f, 1.0000000f}, // 8000 K
    {0.7152550f, 0.7685790f, 1.0000000f}, // 8500 K
    {0.6736830f, 0.7404230f, 1.0000000f}, // 9000 K
    {0.6389920f, 0.7163590f, 1.0000000f}, // 9500 K
    {0.6096810f, 0.6955880f, 1.0000000f}, // 10000 K
};

// Gives p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slope there. Neighbouring segments
// therefore meet exactly at the knots.
float _CatmullRom(float p0, float p1, float p2, float p3, float t)
{
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

} // namespace

GfVec3f HdTavikBlackbodyTemperatureAsRgb(float kelvin)
{
    // Tested first because std::clamp lets NaN through, and converting NaN to int below is
    // undefined.
    if (std::isnan(kelvin)) {
        return GfVec3f(1.0f);
    }
    // Position in knot units, from 0 to 18. For 6600 K it is 5600 / 500 = 11.2, which gives
    // segment 11 (the 6500 K knot) and t = 0.2.
    float const position = (std::clamp(kelvin, kFirstKelvin, kLastKelvin) - kFirstKelvin) / kKnotStep;
    // At 10000 K the position is 18; the limit of 17 keeps segment + 1 inside the table, and t
    // becomes 1, which yields the last knot.
    int const segment = std::min(static_cast<int>(position), kKnotCount - 2);
    float const t = position - static_cast<float>(segment);
    // The first segment has no knot before it and the last none after it, so knot 0 or knot 18
    // stands in for its own neighbour.
    int const i0 = std::max(segment - 1, 0);
    int const i3 = std::min(segment + 2, kKnotCount - 1);

    GfVec3f rgb;
    for (int c = 0; c < 3; ++c) {
        rgb[c] = _CatmullRom(kKnots[i0][c], kKnots[segment][c], kKnots[segment + 1][c], kKnots[i3][c], t);
    }
    float const luminance = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
    for (int c = 0; c < 3; ++c) {
        // The spline can dip below zero: at 1250 K blue is about -0.0005, since its knots there
        // are 0, 0, 0 and 0.008095. The clamp follows the division, so the luminance is that of
        // the unclamped colour.
        rgb[c] = std::max(rgb[c] / luminance, 0.0f);
    }
    return rgb;
}

} // namespace pxr
