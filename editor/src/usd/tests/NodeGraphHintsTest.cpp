// UsdUI's node-graph hints through the access layer: the schema's
// accessors, the per-prim hint record, and the one-trip hierarchy read.
#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"
#include "usd/ui/NodeGraphNodeAPI.h"

#include <pxr/sdf/layer.h>

#include <gtest/gtest.h>

namespace tavik::usd::ui {
namespace {

using pxr::SdfPath;

// Parses usda text into an anonymous layer and opens a stage on it, so the tests touch no files.
// The check is an EXPECT because a gtest ASSERT returns without a value and cannot be used in a
// function that returns a Stage.
Stage StageFrom(const char* text)
{
    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous(".usda");
    EXPECT_TRUE(layer->ImportFromString(text));
    return Stage::Open(layer);
}

// Each child of /World stands for one rule of the traversal or the hint reader: inactive, only an
// over, an instance, values of the wrong type, and hints without the API. The row numbers expected
// below depend on the order of these prims, so add new ones with care.
constexpr char kHierarchy[] = R"(#usda 1.0
def Xform "World"
{
    def Mesh "Cube" (
        prepend apiSchemas = ["NodeGraphNodeAPI"]
    )
    {
        uniform float2 ui:nodegraph:node:pos = (2, 3)
        uniform float2 ui:nodegraph:node:size = (0.5, 1)
        uniform color3f ui:nodegraph:node:displayColor = (1, 0.5, 0)
        uniform int ui:nodegraph:node:stackingOrder = -3
        uniform token ui:nodegraph:node:expansionState = "minimized"
    }

    def Scope "Off" (
        active = false
    )
    {
        def Xform "Hidden"
        {
        }
    }

    over "OverOnly"
    {
    }

    def Xform "Inst" (
        instanceable = true
        prepend references = </Proto>
    )
    {
    }

    def "Untyped" (
        prepend apiSchemas = ["NodeGraphNodeAPI"]
    )
    {
        uniform double2 ui:nodegraph:node:pos = (1, 1)
        uniform string ui:nodegraph:node:size = "x"
        uniform int ui:nodegraph:node:stackingOrder.timeSamples = {
            1: 4,
        }
    }

    def Xform "Loose"
    {
        uniform float2 ui:nodegraph:node:pos = (5, 5)
    }
}

class "Abstract"
{
}

def Xform "Proto"
{
    def Xform "Child"
    {
    }
}
)";

TEST(NodeGraphHints, HierarchyIsThePreOrderOfTheDefaultPredicateWithHints)
{
    Stage stage = StageFrom(kHierarchy);
    NodeGraphHierarchy const tree = ReadNodeGraphHierarchy(stage);
    std::vector<std::string> paths;
    for (SdfPath const& p : tree.paths)
        paths.push_back(p.GetString());
    // /World/Off is inactive and takes /World/Off/Hidden with it, /World/OverOnly has no def, and
    // /Abstract is a class. /World/Inst is listed, but the traversal does not descend into an
    // instance, so there is no /World/Inst/Child.
    EXPECT_EQ(paths, (std::vector<std::string>{"/World", "/World/Cube", "/World/Inst", "/World/Untyped", "/World/Loose",
                                               "/Proto", "/Proto/Child"}));
    ASSERT_EQ(tree.typeNames.size(), tree.paths.size());
    EXPECT_EQ(tree.typeNames[1], pxr::TfToken("Mesh"));
    // A prim defined without a type still has a row, with an empty type name, which keeps the two
    // arrays parallel.
    EXPECT_EQ(tree.typeNames[3], pxr::TfToken());

    // /World/Loose authors a position without the API: no hints.
    ASSERT_EQ(tree.hintRows, (std::vector<std::size_t>{1, 3}));
    // `hints` is packed and `hintRows` maps it back: entry 0 belongs to row 1, /World/Cube, and
    // entry 1 to row 3, /World/Untyped.
    NodeGraphNodeHints const& cube = tree.hints[0];
    ASSERT_TRUE(cube.pos && cube.size && cube.displayColor && cube.stackingOrder && cube.expansionState);
    EXPECT_EQ(*cube.pos, pxr::GfVec2f(2, 3));
    EXPECT_EQ(*cube.size, pxr::GfVec2f(0.5f, 1));
    EXPECT_EQ(*cube.displayColor, pxr::GfVec3f(1, 0.5f, 0));
    EXPECT_EQ(*cube.stackingOrder, -3);
    EXPECT_EQ(*cube.expansionState, pxr::TfToken("minimized"));
    // A value of the wrong type is no value; the schema's fallbacks still count.
    NodeGraphNodeHints const& untyped = tree.hints[1];
    // The position is authored as double2 where the schema has float2. It is dropped, not
    // converted.
    EXPECT_FALSE(untyped.pos);
    EXPECT_FALSE(untyped.size);
    EXPECT_FALSE(untyped.displayColor);
    EXPECT_FALSE(untyped.stackingOrder) << "time samples only: no value at the default time";

    EXPECT_TRUE(ReadNodeGraphHierarchy(Stage()).paths.empty()) << "no stage, no prims";
}

// Reads single prims through the schema object, in three states: API applied in the layer, not
// applied, and applied during the test.
TEST(NodeGraphHints, OnePrimReadsTheSameValuesThroughTheSchema)
{
    Stage stage = StageFrom(kHierarchy);
    NodeGraphNodeAPI const api(stage.GetPrimAtPath(SdfPath("/World/Cube")));
    ASSERT_TRUE(api);
    NodeGraphNodeHints const hints = ReadNodeGraphNodeHints(api);
    EXPECT_EQ(hints.pos, pxr::GfVec2f(2, 3));
    EXPECT_EQ(hints.stackingOrder, -3);
    EXPECT_EQ(hints.expansionState, pxr::TfToken("minimized"));
    EXPECT_EQ(ReadNodeGraphNodeHints(NodeGraphNodeAPI::Get(stage, SdfPath("/World/Cube"))).size, hints.size);

    NodeGraphNodeAPI const none(stage.GetPrimAtPath(SdfPath("/World")));
    EXPECT_FALSE(none) << "not applied";
    // Reading from an invalid API object gives an empty record and does not throw.
    EXPECT_FALSE(ReadNodeGraphNodeHints(none).pos);

    // Applied now, with only a position authored: the rest stays unset.
    Prim world = stage.GetPrimAtPath(SdfPath("/World"));
    NodeGraphNodeAPI applied = NodeGraphNodeAPI::Apply(world);
    ASSERT_TRUE(applied);
    applied.CreatePosAttr(pxr::VtValue(pxr::GfVec2f(-1, 4)));
    NodeGraphNodeHints const fresh = ReadNodeGraphNodeHints(applied);
    EXPECT_EQ(fresh.pos, pxr::GfVec2f(-1, 4));
    EXPECT_FALSE(fresh.size);
    EXPECT_FALSE(fresh.displayColor);
    // /World is row 0 and now carries the API, so it comes ahead of the rows 1 and 3 found before.
    // The hierarchy is read anew from the stage.
    EXPECT_EQ(ReadNodeGraphHierarchy(stage).hintRows.front(), 0u);
}

} // namespace
} // namespace tavik::usd::ui
