#pragma once

// UsdCollectionAPI's membership of many paths in one trip.

#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>

namespace tavik::usd {

// The paths of `paths` that the membership query of the collection `name`
// on the prim at `prim` includes (UsdCollectionAPI::ComputeMembershipQuery,
// then IsPathIncluded for each): includes and excludes at any depth,
// includeRoot and a membership expression all count. In the order given;
// none when there is no such prim. Main thread. Throws usd::Error with
// OpenUSD's message.
pxr::VtArray<pxr::SdfPath> ComputeCollectionMembers(const Stage& stage, const pxr::SdfPath& prim,
                                                    const pxr::TfToken& name,
                                                    const pxr::VtArray<pxr::SdfPath>& paths);

} // namespace tavik::usd
