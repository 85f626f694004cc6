#pragma once

// What an active render pass prim (UsdRenderPass) takes out of the frames:
// the members of its "prune" collection, which are neither drawn nor picked.
// Read from the stage on the main thread when the pass is chosen and before
// each frame while one is active.

#include "usd/Stage.h"

#include <pxr/sdf/path.h>

namespace tavik::hydra {

// The roots of the subtrees the pass at `pass` prunes: its collection's
// included paths (the whole stage with includeRoot) that are not excluded
// themselves; an exclusion deeper inside a pruned subtree is warned about
// and not applied. The collection's membership expression is not read.
// Empty for an empty path or a prim that is no render pass.
pxr::SdfPathVector RenderPassPrunedPaths(const usd::Stage& stage, const pxr::SdfPath& pass);

} // namespace tavik::hydra
