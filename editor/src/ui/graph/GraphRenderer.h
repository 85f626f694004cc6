#pragma once

#include "ui/graph/GraphDrawList.h"
#include "ui/graph/GraphInteraction.h"
#include "ui/graph/GraphModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavik::render::graph {

// The curve of a link being dragged, in local pixels, from its output end.
struct GraphLinkPreview {
    GraphPoint from;        // leaves to the right
    GraphPoint to;          // arrives from the left
    bool hasTarget = false; // the cursor is over a port other than the source
    bool accepted = false;  // the panel would connect to it
};

// What the panel knows about this frame.
struct GraphRenderState {
    std::string selectedNodeId;
    std::string hoveredNodeId;
    // The panel search's match set while the search is open, else null;
    // valid during the call.
    std::unordered_set<std::string_view> const* searchMatchIds = nullptr;
    std::string activeSearchMatchId;
    std::optional<GraphLinkPreview> linkPreview;
    bool showExpansionToggles = false;
    // IndexEdgeNodes of the model, kept by the panel from rebuild to
    // rebuild so a frame looks no id up; null (or of another size) makes
    // Draw index the edges itself.
    std::vector<GraphEdgeNodes> const* edgeNodes = nullptr;
};

// Draws a model for one frame in immediate mode: background, grid, edges,
// nodes in stacking order, highlighted edges above them, the link preview on
// top. Everything outside the canvas is culled before geometry is made; node
// detail stops below zoom 0.38. Stateless; the graph panel calls Draw once
// per frame after setting the interaction's canvas rectangle.
class GraphRenderer {
public:
    struct EdgeEnds {
        GraphPoint from;
        float fromTangent = 1.0f;
        GraphPoint to;
        float toTangent = -1.0f;
    };

    void Draw(GraphDrawList const& list, GraphModel const& model, GraphInteraction const& interaction,
              GraphRenderState const& state) const;

private:
    using ColorMap = std::unordered_map<std::string, Color>;

    void _DrawGrid(GraphDrawList const& list, GraphInteraction const& interaction) const;
    // The ends of an edge between the two nodes it names (null: missing).
    std::optional<EdgeEnds> _ComputeEdgeEnds(GraphNode const* from, GraphNode const* to,
                                             GraphInteraction const& interaction, GraphEdge const& edge) const;
    void _DrawEdge(GraphDrawList const& list, GraphInteraction const& interaction, GraphEdge const& edge,
                   EdgeEnds const& ends, float width, Color const& color) const;
    void _DrawNode(GraphDrawList const& list, GraphInteraction const& interaction, GraphNode const& node,
                   GraphRenderState const& state, ColorMap const& anchorColors, ColorMap const& portColors) const;
    void _DrawLinkPreview(GraphDrawList const& list, GraphInteraction const& interaction,
                          GraphLinkPreview const& preview) const;
};

} // namespace tavik::render::graph
