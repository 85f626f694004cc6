/*
 * Gives graph nodes a size and, unless the document fixed it, a position, either in layers along
 * the edges or as an indented tree. Both layouts first size the nodes and translate edge ids to
 * node indices, then walk a compact adjacency list built from those indices. The layered one
 * finishes by pushing nodes down past obstacles. Port filtering is a separate pass that has to
 * come before a layout, because node heights are computed from the ports still present.
 */
#include "ui/graph/GraphLayout.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavik::render::graph {

namespace {

constexpr float kLayerSpacing = 300.0f;
constexpr float kSlotSpacing = 150.0f;
constexpr float kOverlapMargin = 16.0f;
constexpr float kTreeColumn = 260.0f;
constexpr float kTreeRow = 112.0f;

// A positive width is kept. An open node only grows: without ports it becomes 72 high, or stays
// taller if it already was. Closed and minimized heights are overwritten, whatever was set before.
void SizeNode(GraphNode& node)
{
    if (node.size.x <= 0.0f)
        node.size.x = 180.0f;
    float const n = static_cast<float>(node.ports.size());
    switch (node.expansion) {
    case GraphNodeExpansion::Closed:
        node.size.y = kHeaderHeight;
        break;
    case GraphNodeExpansion::Minimized:
        node.size.y = node.ports.empty() ? kHeaderHeight : kRowHeight * n + 38.0f;
        break;
    default:
        node.size.y = std::max({72.0f, kRowHeight * n + 54.0f, node.size.y});
        break;
    }
}

// Sizing and the id index both layouts start with, plus the considered edges
// as (from, to) node indices. A later node with a seen id takes its place.
struct LayoutIndex {
    // The keys are views into the nodes' own id strings, so neither the ids nor the node vector
    // may change while the index is in use. The layouts write only sizes and positions.
    std::unordered_map<std::string_view, std::size_t> byId;
    std::vector<std::pair<std::size_t, std::size_t>> edges;
};

LayoutIndex Prepare(GraphModel& model)
{
    LayoutIndex index;
    index.byId.reserve(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        SizeNode(model.nodes[i]);
        index.byId[model.nodes[i].id] = i;
    }
    index.edges.reserve(model.edges.size());
    for (GraphEdge const& e : model.edges) {
        auto const from = index.byId.find(e.fromNode);
        auto const to = index.byId.find(e.toNode);
        // Edges that name an unknown node are dropped here, so later steps can use the indices
        // without checking them.
        if (from != index.byId.end() && to != index.byId.end())
            index.edges.emplace_back(from->second, to->second);
    }
    return index;
}

// Compressed adjacency: lists[begin[i] .. begin[i + 1]) in edge order.
struct Adjacency {
    std::vector<std::size_t> begin;
    std::vector<std::size_t> lists;

    std::size_t Count(std::size_t i) const { return begin[i + 1] - begin[i]; }
    std::size_t At(std::size_t i, std::size_t k) const { return lists[begin[i] + k]; }
};

// A counting sort by key node: counts go one slot up, running sums turn them into start offsets,
// and a second pass fills the lists. For three nodes with edges 0 to 2 and 1 to 2, keyed by
// target, begin is {0, 0, 0, 2} and lists is {0, 1}, so only node 2 has entries.
Adjacency BuildAdjacency(std::size_t nodeCount, LayoutIndex const& index, bool byTarget)
{
    Adjacency a;
    // The extra entry gives the last node an end offset, and keeps the end() - 1 below valid for
    // an empty model.
    a.begin.assign(nodeCount + 1, 0);
    for (auto const& [from, to] : index.edges)
        ++a.begin[(byTarget ? to : from) + 1];
    for (std::size_t i = 0; i < nodeCount; ++i)
        a.begin[i + 1] += a.begin[i];
    a.lists.resize(index.edges.size());
    std::vector<std::size_t> fill(a.begin.begin(), a.begin.end() - 1);
    for (auto const& [from, to] : index.edges) {
        std::size_t const key = byTarget ? to : from;
        a.lists[fill[key]++] = byTarget ? from : to;
    }
    return a;
}

// Layer of every indexed node: the longest path from a source, computed
// depth first with a memo; a node met again on the current path counts 0,
// which breaks cycles. The same visiting order as the recursive definition.
std::vector<int> ComputeLayers(std::size_t nodeCount, Adjacency const& sources, std::vector<std::size_t> const& roots)
{
    constexpr int kUnset = -1;
    std::vector<int> memo(nodeCount, kUnset);
    std::vector<bool> onPath(nodeCount, false);
    // One suspended call of the recursion: the next source to look at and the highest layer its
    // sources have asked for so far.
    struct Frame {
        std::size_t node;
        std::size_t next;
        int best;
    };
    std::vector<Frame> stack;
    for (std::size_t root : roots) {
        if (memo[root] != kUnset)
            continue;
        onPath[root] = true;
        stack.push_back({root, 0, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < sources.Count(f.node)) {
                // The cursor advances before anything is pushed, since a push may reallocate the
                // stack and leave f dangling. For the same reason the loop restarts right after
                // it.
                std::size_t const s = sources.At(f.node, f.next++);
                // The longest path wins: with edges A to B, B to C and A to C, B is in layer 1 and
                // C in 2. In a cycle the start node matters: for A and B pointing at each other,
                // starting at A gives B layer 1 and A layer 2.
                if (memo[s] != kUnset)
                    f.best = std::max(f.best, memo[s] + 1);
                else if (onPath[s])
                    f.best = std::max(f.best, 1);
                else {
                    onPath[s] = true;
                    stack.push_back({s, 0, 0});
                }
                continue;
            }
            // Copied because pop_back ends the life of the frame that f refers to.
            Frame const done = f;
            stack.pop_back();
            onPath[done.node] = false;
            memo[done.node] = done.best;
            if (!stack.empty())
                stack.back().best = std::max(stack.back().best, done.best + 1);
        }
    }
    return memo;
}

bool Overlaps(GraphNode const& q, GraphNode const& p)
{
    // Strict comparisons let nodes exactly one margin apart count as separate. The push in
    // ResolveOverlaps relies on this, as it leaves exactly that gap.
    return q.position.x + q.size.x + kOverlapMargin > p.position.x &&
           p.position.x + p.size.x + kOverlapMargin > q.position.x &&
           q.position.y + q.size.y + kOverlapMargin > p.position.y &&
           p.position.y + p.size.y + kOverlapMargin > q.position.y;
}

// Obstacles are scanned in list order for the first overlap; since only y
// moves, an obstacle whose x range misses p's never overlaps it, so only the
// obstacles in p's x window (found through an index by left edge) are
// scanned, in list order. Same result as scanning them all, without the
// quadratic cost on wide graphs.
void ResolveOverlaps(GraphModel& model)
{
    // Holds pointers into model.nodes, so no node may be added or removed during this pass. Moving
    // a node's y through the model is fine.
    std::vector<GraphNode const*> obstacles;
    std::multimap<float, std::size_t> byLeft; // left edge -> index in obstacles
    float widest = 0.0f;
    auto add = [&](GraphNode const& n) {
        byLeft.emplace(n.position.x, obstacles.size());
        obstacles.push_back(&n);
        widest = std::max(widest, n.size.x);
    };
    // Fixed nodes all go in first, so even an unpositioned node that precedes them in the model
    // gives way to them.
    for (GraphNode const& n : model.nodes)
        if (n.positioned)
            add(n);
    std::vector<std::size_t> window;
    for (GraphNode& p : model.nodes) {
        if (p.positioned)
            continue;
        window.clear();
        // For a node at x 600 that is 180 wide, with the widest obstacle 300, the window holds
        // left edges from 284 up to but not including 796. Anything further left ends before the
        // margin begins.
        auto const end = byLeft.lower_bound(p.position.x + p.size.x + kOverlapMargin);
        for (auto it = byLeft.lower_bound(p.position.x - widest - kOverlapMargin); it != end; ++it)
            window.push_back(it->second);
        // The map yields obstacles by left edge; sorting the indices restores list order, which
        // decides the obstacle that pushes first.
        std::sort(window.begin(), window.end());
        for (std::size_t scan = 0; scan <= obstacles.size(); ++scan) {
            auto const q = std::find_if(window.begin(), window.end(),
                                        [&](std::size_t i) { return Overlaps(*obstacles[i], p); });
            if (q == window.end())
                break;
            // An overlapping obstacle's bottom plus margin lies below p's current top, so p only
            // ever moves down and an obstacle once cleared stays cleared. An obstacle at y 0 with
            // height 72 puts p at 88.
            p.position.y = obstacles[*q]->position.y + obstacles[*q]->size.y + kOverlapMargin;
        }
        add(p);
    }
}

} // namespace

void GraphLayout::ApplyLayeredLayout(GraphModel& model)
{
    LayoutIndex const index = Prepare(model);
    std::size_t const count = model.nodes.size();
    Adjacency const sources = BuildAdjacency(count, index, /*byTarget=*/true);
    std::vector<std::size_t> order(count);
    // Nodes sharing an id all map to the last of them, so they get the same layer but separate
    // slots.
    for (std::size_t i = 0; i < count; ++i)
        order[i] = index.byId.at(model.nodes[i].id);
    std::vector<int> const layers = ComputeLayers(count, sources, order);

    std::unordered_map<int, int> slots;
    for (std::size_t i = 0; i < count; ++i) {
        GraphNode& n = model.nodes[i];
        if (n.positioned)
            continue;
        int const layer = layers[order[i]];
        // Slots are handed out in model order and positioned nodes take none. The third free node
        // of layer 2 starts at (600, 300).
        int const slot = slots[layer]++;
        n.position = {static_cast<float>(layer) * kLayerSpacing, static_cast<float>(slot) * kSlotSpacing};
    }
    ResolveOverlaps(model);
}

void GraphLayout::ApplyTreeLayout(GraphModel& model)
{
    LayoutIndex const index = Prepare(model);
    std::size_t const count = model.nodes.size();
    Adjacency const children = BuildAdjacency(count, index, /*byTarget=*/false);
    std::vector<bool> hasParent(count, false);
    for (auto const& edge : index.edges)
        hasParent[edge.second] = true;

    std::vector<std::size_t> canonical(count);
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < count; ++i) {
        // An earlier node with a repeated id is represented by the last one, so the walk never
        // places the earlier one itself.
        canonical[i] = index.byId.at(model.nodes[i].id);
        if (!hasParent[canonical[i]])
            roots.push_back(canonical[i]);
    }
    if (roots.empty())
        roots = canonical;
    // After the roots, every node not reached yet starts a tree of its own.
    roots.insert(roots.end(), canonical.begin(), canonical.end());

    std::vector<bool> visited(count, false);
    std::vector<std::pair<std::size_t, std::uint64_t>> stack; // node, depth
    std::uint64_t row = 0;
    for (std::size_t root : roots) {
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto const [node, depth] = stack.back();
            stack.pop_back();
            // A node with several parents can be on the stack more than once. The first pop places
            // it and fixes its depth; this check also ends cycles.
            if (visited[node])
                continue;
            visited[node] = true;
            GraphNode& n = model.nodes[node];
            if (!n.positioned)
                n.position = {static_cast<float>(depth) * kTreeColumn, static_cast<float>(row) * kTreeRow};
            // Positioned nodes use up a row as well. If A has children B and C, and B has child D,
            // the rows run A, B, D, C, which puts C at (260, 336).
            ++row;
            // Reversed, so that the first child is visited first.
            for (std::size_t k = children.Count(node); k-- > 0;)
                stack.emplace_back(children.At(node, k), depth + 1);
        }
    }
}

void ApplyNodeExpansion(GraphModel& model)
{
    std::unordered_set<std::string> connected;
    connected.reserve(model.edges.size() * 2);
    for (GraphEdge const& e : model.edges) {
        // The key joins node and port, so equal port ids on different nodes stay apart. Both ends
        // of an edge count as connected.
        connected.insert(MakePortKey(e.fromNode, e.fromPort));
        connected.insert(MakePortKey(e.toNode, e.toPort));
    }
    for (GraphNode& n : model.nodes) {
        switch (n.expansion) {
        case GraphNodeExpansion::Open:
            break;
        case GraphNodeExpansion::Closed:
            // The count is assigned, not added to: a second pass over the same ports would record
            // 0, so this pass runs once per freshly built model.
            n.hiddenPortCount = n.ports.size();
            n.ports.clear();
            break;
        default: {
            std::size_t const before = n.ports.size();
            std::erase_if(n.ports, [&](GraphPort const& p) { return !connected.count(MakePortKey(n.id, p.id)); });
            n.hiddenPortCount = before - n.ports.size();
            break;
        }
        }
    }
}

} // namespace tavik::render::graph
