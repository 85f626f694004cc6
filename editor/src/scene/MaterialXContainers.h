#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>

namespace tavik::scene {

// How the MaterialX import recognises an earlier import's container and
// decides whether it is still in use. Main thread.

// The child of `root` that holds `path` (or is it) when that child's own
// specs reference a ".mtlx" file (extension in any letter case); else empty.
pxr::SdfPath FindMaterialXImportContainer(const usd::Stage& stage, const pxr::SdfPath& root,
                                          const pxr::SdfPath& path);

// True when any "material:binding..." relationship in the stage targets
// `path` or something below it, including those on inactive prims and inside
// instances (one walk of the whole stage).
bool IsTargetedByMaterialBinding(const usd::Stage& stage, const pxr::SdfPath& path);

} // namespace tavik::scene
