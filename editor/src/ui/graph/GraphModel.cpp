/*
 * Looks up nodes and ports, derives the geometry of a node's rows, anchors and toggle, and builds
 * the keys and indices that tie edges to nodes. Rows and anchors are computed from a node's
 * position and size on each call, so they follow a layout without any cached state. Edges refer to
 * nodes by id, while index tables hold positions in the node vector and go stale once nodes are
 * removed or reordered.
 */
#include "ui/graph/GraphModel.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tavik::render::graph {

std::optional<std::size_t> GraphNode::FindPortIndex(std::string_view portId) const
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].id == portId)
            return i;
    return std::nullopt;
}

void GraphModel::Clear()
{
    nodes.clear();
    edges.clear();
}

// A linear search returning the first match. The pointer is good only until the node vector is
// next resized or cleared.
GraphNode* GraphModel::FindNode(std::string_view id)
{
    auto const it = std::find_if(nodes.begin(), nodes.end(), [&](GraphNode const& n) { return n.id == id; });
    return it == nodes.end() ? nullptr : &*it;
}

GraphNode const* GraphModel::FindNode(std::string_view id) const
{
    // Casting const away is sound because the other overload only searches and changes nothing.
    return const_cast<GraphModel*>(this)->FindNode(id);
}

std::optional<Bounds> GraphModel::GetBounds() const
{
    if (nodes.empty())
        return std::nullopt;
    // Starting from the first node instead of zero keeps the origin out of the bounds when the
    // graph lies far from it.
    float minX = nodes.front().position.x, minY = nodes.front().position.y;
    float maxX = minX + nodes.front().size.x, maxY = minY + nodes.front().size.y;
    for (GraphNode const& n : nodes) {
        minX = std::min(minX, n.position.x);
        minY = std::min(minY, n.position.y);
        maxX = std::max(maxX, n.position.x + n.size.x);
        maxY = std::max(maxY, n.position.y + n.size.y);
    }
    return Bounds{minX, minY, maxX - minX, maxY - minY};
}

Bounds GetExpansionToggleRect(GraphNode const& node)
{
    // A node shorter than the header uses its own height, which keeps the toggle centred in it.
    float const header = std::min(kHeaderHeight, node.size.y);
    return Bounds{node.position.x + node.size.x - 25.0f, node.position.y + (header - kToggleSize) / 2.0f, kToggleSize,
                  kToggleSize};
}

GraphNodeExpansion NextExpansion(GraphNodeExpansion expansion)
{
    switch (expansion) {
    case GraphNodeExpansion::Open: return GraphNodeExpansion::Minimized;
    case GraphNodeExpansion::Minimized: return GraphNodeExpansion::Closed;
    default: return GraphNodeExpansion::Open;
    }
}

std::optional<Bounds> GetPortRowRect(GraphNode const& node, std::size_t row)
{
    if (row >= node.ports.size())
        return std::nullopt;
    float const top =
        node.position.y + std::min(kHeaderHeight, node.size.y) + kRowGap + kRowHeight * static_cast<float>(row);
    // A row must fit completely. Later rows lie lower still, so a caller may stop at the first
    // empty result.
    if (top + kRowHeight > node.position.y + node.size.y)
        return std::nullopt;
    return Bounds{node.position.x, top, node.size.x, kRowHeight};
}

// Unlike GetPortRowRect this checks neither the port count nor the node's bottom edge, so it
// yields a point for any row.
GraphPoint GetPortAnchor(GraphNode const& node, std::size_t row, GraphPortSide side)
{
    float const top =
        node.position.y + std::min(kHeaderHeight, node.size.y) + kRowGap + kRowHeight * static_cast<float>(row);
    float const x = side == GraphPortSide::Right ? node.position.x + node.size.x : node.position.x;
    return GraphPoint{x, top + kRowHeight / 2.0f};
}

std::string MakePortKey(std::string_view nodeId, std::string_view portId)
{
    std::string key;
    key.reserve(nodeId.size() + portId.size() + 1);
    // The separator keeps the pairs ("ab", "c") and ("a", "bc") distinct, as long as ids contain
    // no newline.
    key.append(nodeId).push_back('\n');
    key.append(portId);
    return key;
}

std::string MakeAnchorKey(std::string_view nodeId, std::string_view portId, bool rightAnchor)
{
    std::string key = MakePortKey(nodeId, portId);
    key += rightAnchor ? "\nR" : "\nL";
    return key;
}

std::vector<GraphEdgeNodes> IndexEdgeNodes(GraphModel const& model)
{
    std::unordered_map<std::string_view, std::int32_t> byId;
    byId.reserve(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        byId.emplace(model.nodes[i].id, static_cast<std::int32_t>(i)); // the first keeps its place
    auto find = [&](std::string const& id) {
        auto const it = byId.find(id);
        return it == byId.end() ? -1 : it->second;
    };
    std::vector<GraphEdgeNodes> out;
    out.reserve(model.edges.size());
    // Results stay parallel to model.edges: an end that matches no node becomes -1 and the edge is
    // not skipped.
    for (GraphEdge const& e : model.edges)
        out.push_back({find(e.fromNode), find(e.toNode)});
    return out;
}

std::vector<std::string> RemoveDuplicateNodeIds(GraphModel& model)
{
    std::vector<std::string> removed;
    std::unordered_set<std::string_view> seen;
    seen.reserve(model.nodes.size());
    // Views stay valid: nothing moves before the erase below.
    std::vector<bool> drop(model.nodes.size(), false);
    // The first node with an id stays and later ones are marked. An id that occurs three times is
    // reported twice.
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        if (!seen.insert(model.nodes[i].id).second) {
            drop[i] = true;
            removed.push_back(model.nodes[i].id);
        }
    if (removed.empty())
        return removed;
    // Closes the gaps in place and keeps the order: for ids A, B, A, C, the last node moves from
    // index 3 to 2 and the vector shrinks to 3. The views in seen must not be used from here on.
    std::size_t out = 0;
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        if (!drop[i]) {
            // Skips moving a node onto itself while nothing has been dropped yet.
            if (out != i)
                model.nodes[out] = std::move(model.nodes[i]);
            ++out;
        }
    model.nodes.resize(out);
    return removed;
}

} // namespace tavik::render::graph
