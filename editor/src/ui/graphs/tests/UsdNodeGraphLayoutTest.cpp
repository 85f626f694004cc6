/*
 * Checks how ApplyUsdNodeGraphLayout turns the UI hints stored on a prim into a graph node's
 * position, size, colour and order. One stage, written inline, holds a prim without hints, a prim
 * with all four, and a prim with a size but a position that has no value. A table of cases runs
 * the function on these prims with the stage graph's and the material graph's sizes.
 */
#include "ui/graphs/UsdNodeGraphLayout.h"
#include "ui/graphs/tests/GraphPanelFixtures.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using render::graph::GraphNode;

TEST(UsdNodeGraphLayout, HintsScaleByThePanelsUnitAndRespectTheMinimum)
{
    usd::Stage const stage = test::GraphStage(R"(#usda 1.0
def Xform "Plain"
{
}
def Xform "Placed" (
    prepend apiSchemas = ["NodeGraphNodeAPI"]
)
{
    uniform float2 ui:nodegraph:node:pos = (2, 3)
    uniform float2 ui:nodegraph:node:size = (0.1, 0.1)
    uniform color3f ui:nodegraph:node:displayColor = (1.5, -0.2, 0.5)
    uniform int ui:nodegraph:node:stackingOrder = -3
}
def Xform "Sized" (
    prepend apiSchemas = ["NodeGraphNodeAPI"]
)
{
    uniform float2 ui:nodegraph:node:size = (2, 1)
    custom uniform float2 ui:nodegraph:node:pos
}
)");
    struct Case {
        char const* path;
        UsdNodeGraphSizes sizes;
        bool positioned;
        float x, y, w, h;
        render::Color color;
        int order;
    };
    render::Color const base{0.2f, 0.25f, 0.34f, 1.0f};
    // With the stage graph's unit of 180 by 72, position (2, 3) becomes (360, 216); with the
    // material graph's 240 by 92 it becomes (480, 276). Size 0.1 would give 18 by 7.2, so the
    // minimum of 48 by 32 applies. Colour channels are clamped to 0..1: 1.5 becomes 1 and -0.2
    // becomes 0.
    Case const cases[] = {
        {"/Plain", kStageGraphSizes, false, 0, 0, 180, 72, base, 0},
        {"/Placed", kStageGraphSizes, true, 360, 216, 48, 32, {1, 0, 0.5f, 1}, -3},
        {"/Placed", kMaterialGraphSizes, true, 480, 276, 64, 48, {1, 0, 0.5f, 1}, -3},
        // A position attribute without a value moves nothing.
        {"/Sized", kStageGraphSizes, false, 0, 0, 360, 72, base, 0},
        {"/Sized", kMaterialGraphSizes, false, 0, 0, 480, 92, base, 0},
    };
    for (Case const& c : cases) {
        GraphNode node;
        ApplyUsdNodeGraphLayout(node, stage.GetPrimAtPath(pxr::SdfPath(c.path)), c.sizes);
        EXPECT_EQ(node.positioned, c.positioned) << c.path;
        EXPECT_FLOAT_EQ(node.position.x, c.x) << c.path;
        EXPECT_FLOAT_EQ(node.position.y, c.y) << c.path;
        EXPECT_FLOAT_EQ(node.size.x, c.w) << c.path;
        EXPECT_FLOAT_EQ(node.size.y, c.h) << c.path;
        EXPECT_FLOAT_EQ(node.color.r, c.color.r) << c.path;
        EXPECT_FLOAT_EQ(node.color.g, c.color.g) << c.path;
        EXPECT_FLOAT_EQ(node.color.b, c.color.b) << c.path;
        EXPECT_EQ(node.color.a, 1.0f);
        EXPECT_EQ(node.order, c.order) << c.path;
    }
}

} // namespace
} // namespace tavik::ui
