#pragma once

#include "render/DrawCommands.h"
#include "ui/widgets/Bounds.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The node graph both graph panels show: plain value types that a panel fills
// from the document on every rebuild, the node geometry that hit tests,
// layouts and drawing share, and the string keys of ports and anchors. No
// USD, no UI framework; nothing here keeps state between rebuilds.
//
// Two spaces: graph units (the model's, y down; positions and sizes) and
// panel-local pixels; GraphInteraction maps between them.
namespace tavik::render::graph {

struct GraphPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Edge of the node that holds a port row's anchor; every value but Right reads as Left.
enum class GraphPortSide : std::int32_t {
    Left = 0,
    Right = 1,
};

// How much of a node is shown; 0, 1, 2 map to UsdUI's "open", "minimized", "closed".
enum class GraphNodeExpansion : std::int32_t {
    Open = 0,      // every port row
    Minimized = 1, // only rows that take part in an edge
    Closed = 2,    // the header alone
};

struct GraphPort {
    std::string id;        // unique within the node
    std::string name;      // display name
    std::string kind;      // drawn before the name ("in", "out"); may be empty
    std::string typeName;  // shown when valueText is empty
    std::string valueText; // current value as text; may be empty
    GraphPortSide side = GraphPortSide::Left;
    bool authored = false;  // false: only declared by a shader definition (drawn dimmer)
    bool bothSides = false; // anchors on both edges (boundary nodes)
};

struct GraphNode {
    std::string id;       // unique in the model (checked by RemoveDuplicateNodeIds)
    std::string title;    // header text
    std::string subtitle; // second header line, drawn only for nodes without rows
    GraphPoint position;  // top-left, graph units
    GraphPoint size{180.0f, 72.0f};
    Color color{0.2f, 0.25f, 0.34f, 1.0f};
    std::vector<GraphPort> ports; // top to bottom
    std::int32_t order = 0;       // higher: drawn above, wins hit tests
    bool positioned = false;      // position came from the document; layouts keep it
    GraphNodeExpansion expansion = GraphNodeExpansion::Open;
    std::uint64_t hiddenPortCount = 0; // rows removed by ApplyNodeExpansion

    // The first port with that id.
    std::optional<std::size_t> FindPortIndex(std::string_view portId) const;
};

struct GraphEdge {
    std::string id;
    std::string fromNode;
    std::string fromPort; // empty: leaves the middle of the node's right edge
    std::string toNode;
    std::string toPort;   // empty: arrives at the middle of the node's left edge
    Color color;
};

struct GraphPortRef {
    std::string nodeId;
    std::string portId;

    friend bool operator==(GraphPortRef const&, GraphPortRef const&) = default;
};

// Model order is the order of layout passes, the tie-break of hit tests and
// the drawing order among nodes of equal `order`. Lookups by id take the
// first match in model order; edges naming missing nodes stay in the model
// and are skipped by layouts and drawing.
struct GraphModel {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;

    void Clear();
    bool Empty() const { return nodes.empty(); } // edges are not looked at
    GraphNode* FindNode(std::string_view id);
    GraphNode const* FindNode(std::string_view id) const;
    // The smallest rectangle holding every node; none without nodes.
    std::optional<Bounds> GetBounds() const;
};

// Node geometry in graph units, for a node at (x, y) of size (w, h).
inline constexpr float kHeaderHeight = 30.0f;
inline constexpr float kRowGap = 4.0f;
inline constexpr float kRowHeight = 22.0f;
inline constexpr float kToggleSize = 20.0f;

// 20 x 20 box 5 units in from the right edge, centred in the header (may
// stick out of a node shorter than the box).
Bounds GetExpansionToggleRect(GraphNode const& node);
// Open -> Minimized -> Closed -> Open; any other value gives Open.
GraphNodeExpansion NextExpansion(GraphNodeExpansion expansion);
// Row `row`'s rectangle; none past the last port or when the row's bottom
// lies below the node's bottom (a row ending on it exists).
std::optional<Bounds> GetPortRowRect(GraphNode const& node, std::size_t row);
// The anchor of row `row` on that side (x + w for Right, else x), at the
// row's vertical middle. The index is not checked.
GraphPoint GetPortAnchor(GraphNode const& node, std::size_t row, GraphPortSide side);

// "node\nport" and "node\nport\nR" (right-hand anchor) or "...\nL".
std::string MakePortKey(std::string_view nodeId, std::string_view portId);
std::string MakeAnchorKey(std::string_view nodeId, std::string_view portId, bool rightAnchor);

// The nodes an edge joins, as indexes into model.nodes (the first node with
// the id, as FindNode; -1 when there is none). Valid while no node is added,
// removed or reordered; moves and resizes keep it valid.
struct GraphEdgeNodes {
    std::int32_t from = -1;
    std::int32_t to = -1;
};
// One entry per edge, in model order; one pass over nodes and edges.
std::vector<GraphEdgeNodes> IndexEdgeNodes(GraphModel const& model);

// Removes every node whose id an earlier node already has and returns the
// removed ids in model order (an id repeated twice is listed twice). The
// panels call it right after building, so a duplicate is reported and kept
// out instead of silently shadowed by the first.
std::vector<std::string> RemoveDuplicateNodeIds(GraphModel& model);

} // namespace tavik::render::graph
