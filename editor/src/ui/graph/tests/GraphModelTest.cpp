/*
 * Checks the graph data and the geometry derived from it: lookups by id, overall bounds, port rows
 * and anchors, the expansion toggle, text keys and the removal of duplicate ids. Tests build small
 * models by hand and compare results exactly, since the coordinates are small whole numbers.
 * Lookups and duplicate removal follow one rule, that the first entry with an id wins.
 */
#include "ui/graph/GraphModel.h"
#include "ui/graph/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

namespace tavik::render::graph {
namespace {

using test::MakeEdge;
using test::MakeNode;
using test::MakePort;

TEST(GraphModel, LookupsTakeTheFirstMatchAndBoundsCoverEveryNode)
{
    GraphModel model;
    EXPECT_TRUE(model.Empty());
    EXPECT_FALSE(model.GetBounds());
    model.edges.push_back(MakeEdge("a", "b"));
    EXPECT_TRUE(model.Empty()) << "edges alone do not make a graph";
    EXPECT_FALSE(model.GetBounds()) << "no bounds without nodes, even with edges";

    model.nodes.push_back(MakeNode("a", 10, 20, 100, 50));
    std::optional<Bounds> one = model.GetBounds();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->x, 10.0f);
    EXPECT_EQ(one->y, 20.0f);
    EXPECT_EQ(one->width, 100.0f);
    EXPECT_EQ(one->height, 50.0f);

    model.nodes.push_back(MakeNode("b", -40, 100, 30, 30));
    model.nodes.push_back(MakeNode("a", 500, 500, 1, 1));
    std::optional<Bounds> all = model.GetBounds();
    ASSERT_TRUE(all);
    // The union runs from x -40, the left edge of "b", to 501, the right edge of the last node, so
    // the width is 541; y runs from 20 to 501. The second "a" counts here although lookups by id
    // do not reach it.
    EXPECT_EQ(all->x, -40.0f);
    EXPECT_EQ(all->y, 20.0f);
    EXPECT_EQ(all->width, 541.0f);
    EXPECT_EQ(all->height, 481.0f);
    ASSERT_NE(model.FindNode("a"), nullptr);
    EXPECT_EQ(model.FindNode("a")->position.x, 10.0f) << "the earlier of two equal ids";
    EXPECT_EQ(model.FindNode("zzz"), nullptr);
    GraphModel const& constant = model;
    // The const overload must return the element stored in the model, not a copy, so the addresses
    // are compared.
    EXPECT_EQ(constant.FindNode("b"), &model.nodes[1]);

    model.Clear();
    EXPECT_TRUE(model.nodes.empty());
    EXPECT_TRUE(model.edges.empty());
}

TEST(GraphModel, FindPortIndexMatchesWholeIdsIncludingTheEmptyOne)
{
    GraphNode node = MakeNode("n", 0, 0, 180, 200);
    // Two ports share an id on different sides. The side plays no part in the lookup, so index 0
    // is found and index 2 is not.
    node.ports = {MakePort("in:a", GraphPortSide::Left), MakePort("", GraphPortSide::Left),
                  MakePort("in:a", GraphPortSide::Right)};
    EXPECT_EQ(node.FindPortIndex("in:a"), 0u);
    EXPECT_EQ(node.FindPortIndex(""), 1u);
    // A prefix of an existing id is no match.
    EXPECT_FALSE(node.FindPortIndex("in:"));
}

TEST(GraphModel, PortRowsExistOnlyWhileTheyFitInTheNode)
{
    struct Case {
        float height;
        std::size_t row;
        bool exists;
        float top; // relative to the node's y
    };
    // Rows: 30 header + 4, then 22 each; a row ending exactly on the bottom exists.
    Case const cases[] = {
        {40, 0, false, 0}, // 34 + 22 = 56 > 40: not even the first row
        {56, 0, true, 34}, {56, 1, false, 0}, {78, 1, true, 56}, {200, 2, true, 78},
        {200, 3, false, 0}, // past the port count
        {20, 0, false, 0},  // header is the whole node
    };
    for (Case const& c : cases) {
        GraphNode node = MakeNode("n", 5, 7, 180, c.height);
        node.ports = {MakePort("a", GraphPortSide::Left), MakePort("b", GraphPortSide::Right),
                      MakePort("c", GraphPortSide::Left)};
        std::optional<Bounds> const rect = GetPortRowRect(node, c.row);
        // Stops the test on a mismatch; after it, an empty result is known to be the expected one
        // and the loop can skip the geometry.
        ASSERT_EQ(rect.has_value(), c.exists) << "height " << c.height << " row " << c.row;
        if (!rect)
            continue;
        EXPECT_EQ(rect->x, 5.0f);
        EXPECT_EQ(rect->y, 7.0f + c.top);
        EXPECT_EQ(rect->width, 180.0f);
        EXPECT_EQ(rect->height, 22.0f);
        // Anchors lie on the node's left or right edge, halfway down the 22-unit row, hence the 11
        // added to the row's top.
        GraphPoint const left = GetPortAnchor(node, c.row, GraphPortSide::Left);
        GraphPoint const right = GetPortAnchor(node, c.row, GraphPortSide::Right);
        EXPECT_EQ(left.x, 5.0f);
        EXPECT_EQ(right.x, 185.0f);
        EXPECT_EQ(left.y, 7.0f + c.top + 11.0f);
    }
    GraphNode node = MakeNode("n", 0, 0, 100, 100);
    EXPECT_EQ(GetPortAnchor(node, 0, static_cast<GraphPortSide>(7)).x, 0.0f) << "unknown sides read as left";
}

TEST(GraphModel, ExpansionToggleSitsInTheHeaderAndCyclesThroughTheStates)
{
    // The 20-unit square ends 5 units before the right edge, 100 + 180 - 5 - 20 = 255, and is
    // centred in the 30-unit header, 50 + 5 = 55.
    Bounds const tall = GetExpansionToggleRect(MakeNode("n", 100, 50, 180, 72));
    EXPECT_EQ(tall.x, 255.0f);
    EXPECT_EQ(tall.y, 55.0f);
    EXPECT_EQ(tall.width, 20.0f);
    EXPECT_EQ(tall.height, 20.0f);
    // A node lower than the header shrinks the header to its own height, so centring gives (10 -
    // 20) / 2 = -5.
    Bounds const shorter = GetExpansionToggleRect(MakeNode("n", 0, 0, 180, 10));
    EXPECT_EQ(shorter.y, -5.0f) << "centred in a 10-unit header, sticking out";

    EXPECT_EQ(NextExpansion(GraphNodeExpansion::Open), GraphNodeExpansion::Minimized);
    EXPECT_EQ(NextExpansion(GraphNodeExpansion::Minimized), GraphNodeExpansion::Closed);
    EXPECT_EQ(NextExpansion(GraphNodeExpansion::Closed), GraphNodeExpansion::Open);
    // An unknown state goes to open, so the toggle always leads back into the cycle.
    EXPECT_EQ(NextExpansion(static_cast<GraphNodeExpansion>(9)), GraphNodeExpansion::Open);
}

TEST(GraphModel, KeysJoinIdsWithNewlines)
{
    // The separator keeps pairs apart that plain joining would merge, such as ("ab", "c") and
    // ("a", "bc"), as long as the ids hold no newline themselves.
    EXPECT_EQ(MakePortKey("a", "b"), std::string("a\nb"));
    EXPECT_EQ(MakeAnchorKey("a", "b", true), std::string("a\nb\nR"));
    // An empty port id still leaves its place between the two newlines, and the last letter tells
    // the right anchor from the left one.
    EXPECT_EQ(MakeAnchorKey("a", "", false), std::string("a\n\nL"));
}

TEST(GraphModel, DuplicateNodeIdsAreReportedAndKeptOut)
{
    GraphModel model;
    model.nodes = {MakeNode("a", 0, 0, 1, 1), MakeNode("b", 1, 0, 1, 1), MakeNode("a", 2, 0, 1, 1),
                   MakeNode("c", 3, 0, 1, 1), MakeNode("a", 4, 0, 1, 1), MakeNode("b", 5, 0, 1, 1)};
    // The result names each removed node in list order, so an id present three times is reported
    // twice.
    EXPECT_EQ(RemoveDuplicateNodeIds(model), (std::vector<std::string>{"a", "a", "b"}));
    ASSERT_EQ(model.nodes.size(), 3u);
    EXPECT_EQ(model.nodes[0].id, "a");
    EXPECT_EQ(model.nodes[0].position.x, 0.0f) << "the first keeps its place and data";
    EXPECT_EQ(model.nodes[1].id, "b");
    EXPECT_EQ(model.nodes[2].id, "c");
    EXPECT_EQ(model.nodes[2].position.x, 3.0f);
    // A second run finds nothing left to remove and leaves the three nodes in place.
    EXPECT_TRUE(RemoveDuplicateNodeIds(model).empty());
    EXPECT_EQ(model.nodes.size(), 3u);
}

} // namespace
} // namespace tavik::render::graph
