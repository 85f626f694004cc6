/*
 * Checks the sizes and positions that the layered and tree layouts write into a model, and how
 * node expansion trims port rows beforehand. Tests build nodes at the origin, link them by id, run
 * a layout in place and compare the nodes found by id with expected coordinates. Layers are 300
 * units apart with slots every 150; tree levels are 260 apart with rows every 112. Nodes flagged
 * as positioned keep their coordinates, and expansion has to be applied before a layout for the
 * trimmed rows to count in the height.
 */
#include "ui/graph/GraphLayout.h"
#include "ui/graph/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::render::graph {
namespace {

using test::MakeEdge;
using test::MakeNode;
using test::MakePort;

// Builds a node of the default 180 x 72 size with ports "p0", "p1" and so on, all on the left, so
// edges can name them.
GraphNode Unplaced(std::string id, std::size_t ports = 0)
{
    GraphNode n = MakeNode(std::move(id), 0, 0, 180, 72);
    for (std::size_t i = 0; i < ports; ++i)
        n.ports.push_back(MakePort("p" + std::to_string(i), GraphPortSide::Left));
    return n;
}

// A height of 0 means the height is not checked for that node.
struct Expected {
    char const* id;
    float x, y, h;
};

void ExpectPlaced(GraphModel const& model, std::vector<Expected> const& expected)
{
    for (Expected const& e : expected) {
        GraphNode const* n = model.FindNode(e.id);
        // A fatal failure leaves only this helper, not the calling test, but it keeps the lines
        // below from reading through a null pointer.
        ASSERT_NE(n, nullptr) << e.id;
        EXPECT_EQ(n->position.x, e.x) << e.id;
        EXPECT_EQ(n->position.y, e.y) << e.id;
        if (e.h > 0)
            EXPECT_EQ(n->size.y, e.h) << e.id;
    }
}

TEST(GraphLayout, SizingFollowsExpansionAndPortCount)
{
    struct Case {
        float width, height;
        GraphNodeExpansion expansion;
        std::size_t ports;
        float expectedWidth, expectedHeight;
    };
    // Open nodes take the largest of their own height, 72 and 54 + 22 per port: one port gives 76,
    // six give 186, and a height of 400 stays. Closed is the 30-unit header whatever the ports.
    // Minimized is 30 without ports and otherwise 38 + 22 per port, so two give 82. A width of
    // zero or less becomes 180, and an unknown expansion value is sized as open.
    Case const cases[] = {
        {0, 72, GraphNodeExpansion::Open, 1, 180, 76},     {-5, 72, GraphNodeExpansion::Open, 0, 180, 72},
        {300, 10, GraphNodeExpansion::Open, 0, 300, 72},   {180, 400, GraphNodeExpansion::Open, 2, 180, 400},
        {180, 72, GraphNodeExpansion::Open, 6, 180, 186},  {180, 400, GraphNodeExpansion::Closed, 3, 180, 30},
        {180, 400, GraphNodeExpansion::Minimized, 0, 180, 30}, {180, 400, GraphNodeExpansion::Minimized, 2, 180, 82},
        {180, 72, static_cast<GraphNodeExpansion>(7), 1, 180, 76},
    };
    for (Case const& c : cases) {
        GraphModel model;
        GraphNode n = Unplaced("n", c.ports);
        n.size = {c.width, c.height};
        n.expansion = c.expansion;
        model.nodes = {n};
        GraphModel tree = model;
        GraphLayout::ApplyLayeredLayout(model);
        GraphLayout::ApplyTreeLayout(tree);
        // Both layouts must size nodes alike, so each case runs through both on equal copies.
        for (GraphModel const* m : {&model, &tree}) {
            EXPECT_EQ(m->nodes[0].size.x, c.expectedWidth) << c.width;
            EXPECT_EQ(m->nodes[0].size.y, c.expectedHeight) << c.height << " ports " << c.ports;
        }
    }
}

TEST(GraphLayout, LayersFollowTheLongestPathFromASource)
{
    GraphModel chain;
    chain.nodes = {Unplaced("a", 1), Unplaced("b", 1), Unplaced("c", 1)};
    chain.edges = {MakeEdge("a", "b", "p0", "p0"), MakeEdge("b", "c", "p0", "p0")};
    GraphLayout::ApplyLayeredLayout(chain);
    ExpectPlaced(chain, {{"a", 0, 0, 76}, {"b", 300, 0, 76}, {"c", 600, 0, 76}});

    GraphModel fanIn;
    fanIn.nodes = {Unplaced("s1"), Unplaced("s2"), Unplaced("t")};
    // The edge to "missing" has no target node and must be ignored. The two sources share layer 0
    // in slots 0 and 150.
    fanIn.edges = {MakeEdge("s1", "t"), MakeEdge("s2", "t"), MakeEdge("s1", "missing")};
    GraphLayout::ApplyLayeredLayout(fanIn);
    ExpectPlaced(fanIn, {{"s1", 0, 0, 0}, {"s2", 0, 150, 0}, {"t", 300, 0, 0}});

    GraphModel cycle;
    cycle.nodes = {Unplaced("a"), Unplaced("b"), Unplaced("self")};
    cycle.edges = {MakeEdge("a", "b"), MakeEdge("b", "a"), MakeEdge("self", "self")};
    GraphLayout::ApplyLayeredLayout(cycle);
    // A cycle has no source, so the result depends on node order. The positions fit a walk that
    // counts a node still being visited as layer 0: starting at "a", "b" gets layer 1 and "a" then
    // gets 2. The self edge puts "self" in layer 1, second slot.
    ExpectPlaced(cycle, {{"a", 600, 0, 0}, {"b", 300, 0, 0}, {"self", 300, 150, 0}});
}

TEST(GraphLayout, OverlapsPushUnpositionedNodesDownTheirColumn)
{
    GraphModel model;
    model.nodes = {Unplaced("a", 6), Unplaced("b", 6), Unplaced("c", 6)};
    GraphLayout::ApplyLayeredLayout(model);
    // Slots are 150 apart but the nodes are 186 high, so each one moves to 16 units below the one
    // above: 186 + 16 = 202, then 202 + 186 + 16 = 404.
    ExpectPlaced(model, {{"a", 0, 0, 186}, {"b", 0, 202, 186}, {"c", 0, 404, 186}});

    // A positioned node keeps its place, is resized, takes no slot and still pushes.
    GraphModel pinned;
    GraphNode fixed = Unplaced("fixed", 1);
    fixed.position = {0, 40};
    fixed.positioned = true;
    pinned.nodes = {fixed, Unplaced("x"), Unplaced("y")};
    GraphLayout::ApplyLayeredLayout(pinned);
    // "x" starts in slot 0, meets the fixed node at 40 to 116 and moves to 132. "y" starts in slot
    // 150, meets "x" at 132 to 204 and moves to 220. Had the fixed node used a slot, "x" would
    // have started at 150.
    ExpectPlaced(pinned, {{"fixed", 0, 40, 76}, {"x", 0, 132, 0}, {"y", 0, 220, 0}});
}

TEST(GraphLayout, TreeRowsArePreOrderWithOneColumnPerLevel)
{
    GraphModel model;
    model.nodes = {Unplaced("r1"), Unplaced("c1"), Unplaced("c2"), Unplaced("r2")};
    // The source "x" does not exist, so "r2" still counts as a root and starts again in column 0.
    model.edges = {MakeEdge("r1", "c1"), MakeEdge("r1", "c2"), MakeEdge("x", "r2")};
    GraphLayout::ApplyTreeLayout(model);
    ExpectPlaced(model, {{"r1", 0, 0, 0}, {"c1", 260, 112, 0}, {"c2", 260, 224, 0}, {"r2", 0, 336, 0}});

    // A positioned node keeps its place and still uses its row.
    GraphModel pinned = model;
    pinned.nodes[1].position = {-7, -9};
    pinned.nodes[1].positioned = true;
    GraphLayout::ApplyTreeLayout(pinned);
    // "c2" stays at 224, the third row, although "c1" no longer stands in the second.
    ExpectPlaced(pinned, {{"c1", -7, -9, 0}, {"c2", 260, 224, 0}, {"r2", 0, 336, 0}});

    // Children listed before their parents, two parents, and a pure cycle.
    GraphModel shuffled;
    shuffled.nodes = {Unplaced("leaf"), Unplaced("mid"), Unplaced("root"), Unplaced("other")};
    shuffled.edges = {MakeEdge("root", "mid"), MakeEdge("mid", "leaf"), MakeEdge("other", "leaf")};
    GraphLayout::ApplyTreeLayout(shuffled);
    // "leaf" is placed once, under "mid", in column 2. By the time "other" gets its row its only
    // child is already placed, so it adds no further one.
    ExpectPlaced(shuffled, {{"root", 0, 0, 0}, {"mid", 260, 112, 0}, {"leaf", 520, 224, 0}, {"other", 0, 336, 0}});

    GraphModel cycle;
    cycle.nodes = {Unplaced("a"), Unplaced("b")};
    cycle.edges = {MakeEdge("a", "b"), MakeEdge("b", "a")};
    GraphLayout::ApplyTreeLayout(cycle);
    // With no root to start from, the first node in the list serves as one.
    ExpectPlaced(cycle, {{"a", 0, 0, 0}, {"b", 260, 112, 0}});
}

// A hierarchy 100,000 levels deep: the walks must not use the call stack.
TEST(GraphLayout, DeepChainsLayOutWithoutRecursion)
{
    constexpr std::size_t kDepth = 100000;
    GraphModel model;
    model.nodes.reserve(kDepth);
    model.edges.reserve(kDepth - 1);
    for (std::size_t i = 0; i < kDepth; ++i) {
        model.nodes.push_back(Unplaced("n" + std::to_string(i)));
        if (i > 0)
            model.edges.push_back(MakeEdge("n" + std::to_string(i - 1), "n" + std::to_string(i)));
    }
    // Copied before either layout runs, so both walks start from the same unplaced chain.
    GraphModel layered = model;
    GraphLayout::ApplyTreeLayout(model);
    // Exact comparison works although 25,999,740 is above 2^24, where floats step by 2: each
    // multiple of 260 in this range is even and can be stored. The same holds for 300 per layer
    // below.
    EXPECT_EQ(model.nodes.back().position.x, 260.0f * (kDepth - 1));
    EXPECT_EQ(model.nodes.back().position.y, 112.0f * (kDepth - 1));
    // The layers, reversed so the deepest chain is met first.
    std::reverse(layered.nodes.begin(), layered.nodes.end());
    GraphLayout::ApplyLayeredLayout(layered);
    EXPECT_EQ(layered.nodes.front().position.x, 300.0f * (kDepth - 1));
    EXPECT_EQ(layered.nodes.back().position.x, 0.0f);
}

TEST(GraphLayout, ExpansionHidesRowsOutsideEdges)
{
    GraphModel model;
    GraphNode minimized = Unplaced("m", 2);
    minimized.expansion = GraphNodeExpansion::Minimized;
    GraphNode closed = Unplaced("c", 3);
    closed.expansion = GraphNodeExpansion::Closed;
    GraphNode bare = Unplaced("b", 2);
    bare.expansion = GraphNodeExpansion::Minimized;
    GraphNode open = Unplaced("o", 2);
    open.hiddenPortCount = 5;
    model.nodes = {minimized, closed, bare, open};
    // A minimized node keeps the ports that edges name. The edge from "m" counts for "p0" even
    // though its other end does not exist.
    model.edges = {MakeEdge("m", "missing", "p0", "x"), MakeEdge("o", "c", "", "p1")};
    ApplyNodeExpansion(model);
    ASSERT_EQ(model.nodes[0].ports.size(), 1u);
    EXPECT_EQ(model.nodes[0].ports[0].id, "p0");
    EXPECT_EQ(model.nodes[0].hiddenPortCount, 1u);
    EXPECT_TRUE(model.nodes[1].ports.empty()) << "closed hides connected rows too";
    EXPECT_EQ(model.nodes[1].hiddenPortCount, 3u);
    EXPECT_TRUE(model.nodes[2].ports.empty());
    EXPECT_EQ(model.nodes[2].hiddenPortCount, 2u);
    EXPECT_EQ(model.nodes[3].ports.size(), 2u);
    EXPECT_EQ(model.nodes[3].hiddenPortCount, 5u) << "open keeps its count";
    // The layout sees only the ports that are left: "m" with one row is 38 + 22 = 60 high, where
    // two rows would give 82.
    GraphLayout::ApplyLayeredLayout(model);
    EXPECT_EQ(model.nodes[0].size.y, 60.0f);
    EXPECT_EQ(model.nodes[1].size.y, 30.0f);
    EXPECT_EQ(model.nodes[2].size.y, 30.0f);
}

} // namespace
} // namespace tavik::render::graph
