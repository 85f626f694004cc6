#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include <pxr/vt/array.h>

#include <cstdint>

namespace tavik::usd::geom {

// Per-prim flags for list views that show many prims at once (the stage
// outline): bit set of PrimStateBits, one entry per path, 0 for a path with
// no prim. `visible` is the prim's own visibility opinion at the default time
// (not the inherited one) and is set only for imageable prims.
enum PrimStateBits : std::uint32_t {
    kPrimActive = 1u << 0,
    kPrimImageable = 1u << 1,
    kPrimVisible = 1u << 2,
};

// One trip for all paths. Main thread, like every stage read of the editor.
pxr::VtArray<int> ReadPrimStates(const Stage& stage, const pxr::VtArray<pxr::SdfPath>& paths);

} // namespace tavik::usd::geom
