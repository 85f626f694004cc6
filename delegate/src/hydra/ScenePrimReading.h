#pragma once
// Small readers the prims share over the entry's records. Pure functions,
// any thread.

#include "MeshGeometry.h"

#include "hdTavik/Entry.h"

namespace pxr {

// The value of the first primvar called `name`; null when there is none.
VtValue const* HdTavikFindPrimvar(std::vector<HdTavikPrimvarInput> const& primvars, TfToken const& name);

// The primvars as the geometry builders take them.
HdTavikPrimvarList HdTavikToPrimvarList(std::vector<HdTavikPrimvarInput> const& primvars);

} // namespace pxr
