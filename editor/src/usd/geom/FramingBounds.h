#pragma once

#include "usd/Prim.h"

#include <pxr/gf/range3d.h>
#include <pxr/tf/token.h>

#include <vector>

namespace tavik::usd::geom {

// World bounds at the default time of what the viewport draws of `prim`
// over the included purposes, for framing the camera: BBoxCache's world
// bound (extents hints used, visibility respected) without the lights below
// it, whose extents are only their emitting shapes and may stand far off the
// scene (a light itself is measured as BBoxCache measures it);
// a prim inside a point instancer's prototype is measured where its
// instances are drawn, not where the prototype sits. Empty when nothing
// drawn has bounds.
pxr::GfRange3d ComputeFramingRange(const Prim& prim, const std::vector<pxr::TfToken>& includedPurposes);

} // namespace tavik::usd::geom
