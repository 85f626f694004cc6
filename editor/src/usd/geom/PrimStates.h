#pragma once

#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>

#include <cstdint>

namespace tavik::usd::geom {

// Per-prim flags for list views that show many prims at once (the stage
// outline): bit set of PrimStateBits. `visible` is the prim's own visibility
// opinion at the default time (not the inherited one) and is set only for
// imageable prims.
enum PrimStateBits : std::uint32_t {
    kPrimActive = 1u << 0,
    kPrimImageable = 1u << 1,
    kPrimVisible = 1u << 2,
    kPrimHasChildren = 1u << 3, // at least one child under the all-prims predicate
};

// The prims a collapsible list shows below each of `roots` (the absolute
// root path for the root prims), in depth-first pre-order: each root's
// children under the all-prims predicate (no instance proxies), each
// followed by its own children when it has any and is open. A prim is open
// when its path is in `opened`, or when it is a root prim whose path is not
// in `closed`. Below a prim that is not open nothing is read but whether it
// has children. A root without a prim lists nothing.
struct ListedPrims {
    pxr::VtArray<pxr::SdfPath> paths;
    pxr::VtArray<pxr::TfToken> typeNames; // empty for a typeless prim
    pxr::VtArray<int> states;             // PrimStateBits
};

// One trip for all roots. Main thread, like every stage read of the editor.
ListedPrims ReadListedPrims(const Stage& stage, const pxr::VtArray<pxr::SdfPath>& roots,
                            const pxr::VtArray<pxr::SdfPath>& opened, const pxr::VtArray<pxr::SdfPath>& closed);

} // namespace tavik::usd::geom
