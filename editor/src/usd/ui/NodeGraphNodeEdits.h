#pragma once

#include "usd/Prim.h"

#include <pxr/gf/vec2f.h>
#include <pxr/tf/token.h>

// Node-editor hints of a prim written through UsdUINodeGraphNodeAPI, each in
// one trip: the API is applied (when the prim accepts it) and the attribute
// set at the default time. False when the API cannot be applied or the value
// was not set; Error when OpenUSD raises.
namespace tavik::usd::ui {

// `position` in node units (UsdUI's ui:nodegraph:node:pos).
bool SetNodeGraphNodePosition(const Prim& prim, const pxr::GfVec2f& position);

// "open", "minimized" or "closed" (ui:nodegraph:node:expansionState).
bool SetNodeGraphNodeExpansionState(const Prim& prim, const pxr::TfToken& state);

} // namespace tavik::usd::ui
