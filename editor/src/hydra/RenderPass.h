#pragma once

// What an active render pass prim (UsdRenderPass) takes out of the frames:
// the members of its "prune" collection, which are neither drawn, lit nor
// picked. Read by the stage feed on the main thread when the pass is chosen
// and at every update that takes stage changes while one is active.

#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include <pxr/vt/array.h>

#include <set>

namespace tavik::hydra {

// The paths of `candidates` the pass at `pass` prunes, as Usd's membership
// query of its "prune" collection answers for each (includes and excludes at
// any depth, includeRoot, a membership expression), in one trip. Empty for
// an empty path or a prim that is no render pass; a failed read warns
// "Viewport: render pass <path>: <reason>" and prunes nothing.
std::set<pxr::SdfPath> RenderPassPrunedPrims(const usd::Stage& stage, const pxr::SdfPath& pass,
                                             const pxr::VtArray<pxr::SdfPath>& candidates);

} // namespace tavik::hydra
