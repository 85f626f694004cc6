#pragma once

// What the engine tests share: the editor's start-up order (plug-in folders
// registered, then the interpreter), an orthographic view of the fixture's
// box from +z, and AOV pixel access.

#include "hydra/TavikHydraEngine.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/gf/frustum.h>

#include <cstring>

namespace tavik::hydra::test {

inline constexpr int kSize = 64;
inline const pxr::TfToken kTavikPlugin("HdTavikPlugin");

// Looking down -z at the origin from z = 10; the window spans [-1, 1] in x
// and y, so the box's front face [-0.5, 0.5]^2 covers pixels 16 to 47.
inline pxr::GfFrustum FrontView(double left = -1.0, double right = 1.0, double bottom = -1.0, double top = 1.0)
{
    pxr::GfFrustum frustum;
    frustum.SetPosition(pxr::GfVec3d(0, 0, 10));
    frustum.SetOrthographic(left, right, bottom, top, 0.1, 100.0);
    return frustum;
}

// The frustum of one pixel of FrontView (x right, y down, as images are).
inline pxr::GfFrustum PixelView(int x, int y)
{
    const double step = 2.0 / kSize;
    const double left = -1.0 + x * step;
    const double top = 1.0 - y * step;
    return FrontView(left, left + step, top - step, top);
}

// The 32-bit value at pixel (x, y) of an AOV image, rows top first.
inline int32_t PixelInt(const TavikHydraAovImage& image, int x, int y)
{
    int32_t value;
    std::memcpy(&value, image.pixels.data() + static_cast<size_t>(y) * image.rowBytes + static_cast<size_t>(x) * 4,
                sizeof(value));
    return value;
}

} // namespace tavik::hydra::test
