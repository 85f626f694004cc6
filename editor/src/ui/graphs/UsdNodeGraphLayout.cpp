/*
 * Converts UsdUI hints from node units to graph units and overwrites only the node fields that
 * have a hint.
 */
#include "ui/graphs/UsdNodeGraphLayout.h"

#include <algorithm>

namespace tavik::ui {

void ApplyUsdNodeGraphLayout(render::graph::GraphNode& node, usd::Prim const& prim, UsdNodeGraphSizes const& sizes)
{
    usd::ui::NodeGraphNodeAPI const api(prim);
    if (!api)
        return;
    ApplyUsdNodeGraphLayout(node, usd::ui::ReadNodeGraphNodeHints(api), sizes);
}

void ApplyUsdNodeGraphLayout(render::graph::GraphNode& node, usd::ui::NodeGraphNodeHints const& hints,
                             UsdNodeGraphSizes const& sizes)
{
    if (hints.pos) {
        // With kStageGraphSizes, a position of (2, 1) becomes (360, 72).
        node.position = {(*hints.pos)[0] * sizes.unit.x, (*hints.pos)[1] * sizes.unit.y};
        node.positioned = true;
    }
    // Each axis is limited on its own: with kStageGraphSizes, a size of (0.1, 1) scales to (18,
    // 72) and ends as (48, 72).
    if (hints.size)
        node.size = {std::max((*hints.size)[0] * sizes.unit.x, sizes.minimum.x),
                     std::max((*hints.size)[1] * sizes.unit.y, sizes.minimum.y)};
    if (hints.displayColor) {
        auto clamp = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
        node.color = {clamp((*hints.displayColor)[0]), clamp((*hints.displayColor)[1]),
                      clamp((*hints.displayColor)[2]), 1.0f};
    }
    if (hints.stackingOrder)
        node.order = *hints.stackingOrder;
}

} // namespace tavik::ui
