#pragma once

// Which copy an instanceId value names: the renderer numbers the copies of
// each prototype mesh of a point instancer as Entry.h says (its "instanceId"
// output), from the instancer records the host sent, so the host finds the
// copy's instancer context from those records alone, as a pick reports it.
// Main thread; reads the records only.

#include <hdTavik/Entry.h>

#include <pxr/sdf/path.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavik::hydra {

// Point instancers around a copy with its instance number in each,
// outermost first; the last is the instancer drawing the mesh.
using InstancerContext = std::vector<std::pair<pxr::SdfPath, int>>;

// The instancer record sent at a path; null for none.
using InstancerLookup = std::function<const pxr::HdTavikInstancerInput*(const pxr::SdfPath&)>;

// The context of copy `copy` of a mesh drawn by prototype `prototype` of the
// instancer at `instancer`; nothing when there is no such copy (a negative
// or too large number, an instancer not sent, hidden, or nested in a cycle).
std::optional<InstancerContext> FindInstanceCopy(const InstancerLookup& lookup, const pxr::SdfPath& instancer,
                                                 size_t prototype, int copy);

} // namespace tavik::hydra
