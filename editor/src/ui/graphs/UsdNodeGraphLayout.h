#pragma once

#include "ui/graph/GraphModel.h"
#include "usd/Prim.h"
#include "usd/ui/NodeGraphNodeAPI.h"

namespace tavik::ui {

// Graph units per UsdUI node unit, and the smallest node a size hint may give.
struct UsdNodeGraphSizes {
    render::graph::GraphPoint unit;
    render::graph::GraphPoint minimum;
};

// A unit is the panel's default node size, so a position of (1, 0) is one
// node width to the right.
inline constexpr UsdNodeGraphSizes kStageGraphSizes{{180.0f, 72.0f}, {48.0f, 32.0f}};
inline constexpr UsdNodeGraphSizes kMaterialGraphSizes{{240.0f, 92.0f}, {64.0f, 48.0f}};

// Copies a prim's UsdUI node-graph hints onto the node a graph panel built
// for it, right after the node got its defaults: position (and `positioned`,
// so layouts keep it), size (not below the minimum), display colour (clamped
// to 0..1, alpha 1) and stacking order. Hints without a value leave the
// defaults; a prim without the API changes nothing. The expansion state is
// the material graph's own business. Main thread.
void ApplyUsdNodeGraphLayout(render::graph::GraphNode& node, usd::Prim const& prim, UsdNodeGraphSizes const& sizes);
// The same from hints read beforehand, e.g. for a whole hierarchy in one trip.
void ApplyUsdNodeGraphLayout(render::graph::GraphNode& node, usd::ui::NodeGraphNodeHints const& hints,
                             UsdNodeGraphSizes const& sizes);

} // namespace tavik::ui
