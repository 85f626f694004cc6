// The stage graph on small stages: nodes, edges and layout from the
// hierarchy, UsdUI hints, the selection both ways, the empty texts.
#include "scene/StageSelection.h"
#include "ui/graphs/StageGraphPanel.h"
#include "ui/graphs/tests/GraphPanelFixtures.h"
#include "ui/panels/PanelRegistry.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using render::graph::GraphNode;
using render::graph::GraphPoint;
using test::Frame;

// Prims for the cases of what the graph shows. Off and its child stay out because Off is inactive,
// OverOnly because nothing defines it, and Abstract because it is a class. Inst is an instance of
// Proto, so Child gets a node under /Proto but none under Inst. Pinned has no type and carries its
// own position and size. That leaves eight nodes under two roots.
constexpr char kStage[] = R"(#usda 1.0
def Xform "World"
{
    def Mesh "Cube"
    {
    }

    def Xform "Group"
    {
        def Sphere "Ball"
        {
        }
    }

    def Xform "Off" (
        active = false
    )
    {
        def Mesh "Hidden"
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

    def "Pinned" (
        prepend apiSchemas = ["NodeGraphNodeAPI"]
    )
    {
        uniform float2 ui:nodegraph:node:pos = (4, -1)
        uniform float2 ui:nodegraph:node:size = (0.1, 2)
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

// Sets the stage before the frame, so the model is built from it; without an argument the panel
// gets a handle that holds no stage.
std::unique_ptr<StageGraphPanel> MakeStageGraph(usd::Stage const& stage = usd::Stage())
{
    auto panel = test::MakeGraphPanel<StageGraphPanel>(schema::Tokens()->StageGraphPanel, 800, 600);
    panel->SetStage(stage);
    Frame(*panel);
    return panel;
}

pxr::VtValue PanelProperty(Panel const& panel, char const* name) { return panel.GetProperty(pxr::TfToken(name)); }

// The middle of a node in panel pixels under the current view. The node is looked up in the
// panel's model, not on the stage, so a removed prim is still found until the next rebuild.
GraphPoint CentreOf(StageGraphPanel const& panel, std::string const& id)
{
    GraphNode const* node = panel.GetGraphModel().FindNode(id);
    EXPECT_NE(node, nullptr) << id;
    // ASSERT_NE needs a function that returns void, so a missing node is reported by EXPECT_NE and
    // has to be caught here before it is dereferenced.
    if (!node)
        return {};
    return panel.GetGraphInteraction().GraphToLocal(
        {node->position.x + node->size.x / 2, node->position.y + node->size.y / 2});
}

TEST(StageGraphPanel, TheRegistryOffersIt)
{
    std::unique_ptr<Panel> panel = CreatePanel(schema::Tokens()->StageGraphPanel);
    ASSERT_NE(dynamic_cast<StageGraphPanel*>(panel.get()), nullptr);
    EXPECT_EQ(panel->GetPanelType(), schema::Tokens()->StageGraphPanel);
}

TEST(StageGraphPanel, EmptyTextsWithoutStageAndForAStageWithNothingShown)
{
    auto panel = MakeStageGraph();
    EXPECT_EQ(PanelProperty(*panel, "isEmpty"), pxr::VtValue(true));
    EXPECT_EQ(PanelProperty(*panel, "emptyMessage"), pxr::VtValue(std::string("No stage loaded")));
    test::ClickAt(*panel, 300, 300); // nothing to select, nothing happens

    // There are prims, but an inactive one and a class give no nodes, and the text differs from
    // the one for no stage.
    panel->SetStage(test::GraphStage("#usda 1.0\ndef Xform \"Off\" (\n    active = false\n)\n{\n}\nclass \"C\"\n{\n}\n"));
    Frame(*panel);
    EXPECT_EQ(PanelProperty(*panel, "isEmpty"), pxr::VtValue(true));
    EXPECT_EQ(PanelProperty(*panel, "emptyMessage"), pxr::VtValue(std::string("Empty stage")));
}

TEST(StageGraphPanel, OneNodePerShownPrimAsAnIndentedTree)
{
    auto panel = MakeStageGraph(test::GraphStage(kStage));
    auto const& model = panel->GetGraphModel();
    struct Expected {
        char const* id;
        char const* title;
        char const* subtitle;
        float x, y;
    };
    // x is 260 per level below the root and y is 112 per row in depth-first order: Ball is at
    // level 2 in row 3, so (520, 336). Pinned sits at its authored (4, -1) times the default size
    // 180 x 72, which is (720, -72), yet still uses up row 5: Proto follows in row 6 at 672.
    Expected const expected[] = {
        {"/World", "World", "Xform", 0, 0},          {"/World/Cube", "Cube", "Mesh", 260, 112},
        {"/World/Group", "Group", "Xform", 260, 224}, {"/World/Group/Ball", "Ball", "Sphere", 520, 336},
        {"/World/Inst", "Inst", "Xform", 260, 448},   {"/World/Pinned", "Pinned", "", 720, -72},
        {"/Proto", "Proto", "Xform", 0, 672},         {"/Proto/Child", "Child", "Xform", 260, 784},
    };
    // Must stop here on a mismatch, as the loop and the indexes below read the model by these
    // positions.
    ASSERT_EQ(model.nodes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        GraphNode const& n = model.nodes[i];
        EXPECT_EQ(n.id, expected[i].id);
        EXPECT_EQ(n.title, expected[i].title);
        EXPECT_EQ(n.subtitle, expected[i].subtitle);
        EXPECT_EQ(n.position.x, expected[i].x) << n.id;
        EXPECT_EQ(n.position.y, expected[i].y) << n.id;
        EXPECT_TRUE(n.ports.empty());
    }
    GraphNode const& pinned = model.nodes[5];
    EXPECT_TRUE(pinned.positioned);
    EXPECT_EQ(pinned.size.x, 48.0f) << "0.1 x 180 raised to the minimum";
    EXPECT_EQ(pinned.size.y, 144.0f);
    EXPECT_EQ(model.nodes[1].size.x, 180.0f);
    EXPECT_EQ(model.nodes[1].size.y, 72.0f);

    // One edge per child, right after the child, from its parent; roots have none.
    std::vector<std::string> edges;
    for (auto const& e : model.edges) {
        edges.push_back(e.id);
        EXPECT_TRUE(e.fromPort.empty() && e.toPort.empty());
        EXPECT_EQ(e.toNode + ":parent", e.id);
        EXPECT_EQ(e.color.b, 0.56f);
    }
    // Eight nodes less the two roots give six edges.
    EXPECT_EQ(edges, (std::vector<std::string>{"/World/Cube:parent", "/World/Group:parent", "/World/Group/Ball:parent",
                                               "/World/Inst:parent", "/World/Pinned:parent", "/Proto/Child:parent"}));
    EXPECT_EQ(model.edges[2].fromNode, "/World/Group");
}

TEST(StageGraphPanel, ClicksSetTheStageSelectionAndTheGraphFollowsIt)
{
    usd::Stage const stage = test::GraphStage(kStage);
    auto panel = MakeStageGraph(stage);
    GraphPoint const cube = CentreOf(*panel, "/World/Cube");
    test::ClickAt(*panel, cube.x, cube.y);
    EXPECT_EQ(scene::GetStageSelectedPrimPaths(stage), std::vector<pxr::SdfPath>{pxr::SdfPath("/World/Cube")});
    EXPECT_FALSE(panel->TakeStageEdited()) << "selecting is not an edit";
    Frame(*panel);
    EXPECT_EQ(panel->GetSelectedNodeId(), "/World/Cube");

    // Selected elsewhere (the outline, the viewport): the node is drawn selected.
    scene::SetStageSelectedPrimPaths(stage, {pxr::SdfPath("/World/Group/Ball"), pxr::SdfPath("/World")});
    Frame(*panel);
    EXPECT_EQ(panel->GetSelectedNodeId(), "/World/Group/Ball") << "the primary one";

    // A free spot: Ball covers x 520 to 700 but starts at y 336.
    GraphPoint const empty = panel->GetGraphInteraction().GraphToLocal({600, 250});
    test::ClickAt(*panel, empty.x, empty.y);
    EXPECT_TRUE(scene::GetStageSelectedPrimPaths(stage).empty());

    // A stale node (its prim removed since the last rebuild) clears the selection.
    scene::SetStageSelectedPrimPath(stage, pxr::SdfPath("/World"));
    // The panel is not told, so its model keeps Group and the click below lands on a node without
    // a prim. World was selected first to make the clearing visible.
    stage.RemovePrim(pxr::SdfPath("/World/Group"));
    GraphPoint const group = CentreOf(*panel, "/World/Group");
    test::ClickAt(*panel, group.x, group.y);
    EXPECT_TRUE(scene::GetStageSelectedPrimPaths(stage).empty());
    panel->OnStageContentsChanged();
    Frame(*panel);
    EXPECT_EQ(panel->GetGraphModel().FindNode("/World/Group"), nullptr);
    // Ball went with its parent, so eight nodes become six.
    EXPECT_EQ(panel->GetGraphModel().nodes.size(), 6u);

    // Nodes cannot be moved: a drag selects and leaves the node in place.
    GraphPoint const cubeNow = CentreOf(*panel, "/World/Cube");
    test::MoveTo(*panel, cubeNow.x, cubeNow.y);
    test::Press(*panel);
    // Well past the three pixels that start a move where moves are allowed.
    test::MoveTo(*panel, cubeNow.x + 50, cubeNow.y + 50);
    test::Release(*panel);
    EXPECT_EQ(panel->GetGraphModel().FindNode("/World/Cube")->position.x, 260.0f);
    EXPECT_FALSE(panel->TakeStageEdited());
}

TEST(StageGraphPanel, SearchMatchesPrimNamesAndAnswersWithPaths)
{
    auto panel = MakeStageGraph(test::GraphStage(kStage));
    panel->OpenSearch();
    for (char c : std::string("ball"))
        panel->DispatchChar(static_cast<unsigned>(c));
    Frame(*panel);
    // The lower case text finds Ball, and the match is then known by the prim's path, not by its
    // name.
    ASSERT_EQ(panel->GetSearch().MatchCount(), 1u);
    EXPECT_TRUE(panel->IsSearchMatch("/World/Group/Ball"));
    EXPECT_FALSE(panel->IsSearchMatch("/World/Group")) << "paths are not searched, names are";
}

} // namespace
} // namespace tavik::ui
