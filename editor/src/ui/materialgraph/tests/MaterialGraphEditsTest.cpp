// The material graph's edits: the connection rules with their texts, and
// connect, disconnect, move and expansion as undo steps checked against the
// layer's text.
#include "scene/UndoHistory.h"
#include "scripting/PythonHost.h"
#include "ui/materialgraph/MaterialGraphBuild.h"
#include "ui/materialgraph/ConnectionRules.h"
#include "ui/materialgraph/MaterialGraphEdits.h"
#include "ui/materialgraph/tests/MaterialGraphTestSupport.h"
#include "usd/StageCache.h"
#include "usd/shade/ConnectableAPI.h"
#include "usd/ui/NodeGraphNodeAPI.h"

#include <pxr/sdf/layer.h>

#include <gtest/gtest.h>

namespace tavik::ui::materialgraph {
namespace {

using render::graph::GraphModel;
using render::graph::GraphNodeExpansion;
using render::graph::GraphPortRef;
using test::FixtureStage;
using test::Port;

// Node ids are these prim paths plus a child such as "/Surface", or plus "#inputs" or "#outputs"
// for a boundary node, which has no prim of its own.
const std::string kPreview = "/World/Looks/Preview";
const std::string kGraph = "/World/Looks/Mx/Graph";

// A fixture with the shared undo history attached, as the workspace gives it.
struct Editing {
    // The members are built in the order they are declared, so the stage exists before the
    // constructor body hands it to the history.
    explicit Editing(const std::string& fixture) : stage(fixture), history(15)
    {
        history.SetStage(stage.stage);
        // The context points at this object's own history, so an Editing must stay where it was
        // built; in a copy the pointer would still lead to the first one's history.
        context = EditContext{stage.stage, &history};
        // Taken before any edit. Tests compare against it to show that an undo or a refused edit
        // left the root layer's text exactly as it was.
        original = stage.RootText();
    }

    FixtureStage stage;
    functions::Clipboard history;
    EditContext context;
    std::string original;
};

// Folds the result and the reason into one string, so a table row can state either outcome in a
// single column. The reason is read only when the connection is refused.
std::string Refusal(const usd::Stage& stage, const GraphPortRef& a, const GraphPortRef& b)
{
    std::string reason;
    return ResolveConnection(stage, a, b, reason) ? std::string("accepted") : reason;
}

TEST(MaterialGraphRules, EachRuleRefusesWithItsText)
{
    FixtureStage preview("preview.usda");
    FixtureStage mx("mx_graph.usda");
    // The stage is held by pointer because the rows draw on two fixtures; both outlive the table.
    struct Row {
        const usd::Stage* stage;
        GraphPortRef a, b;
        std::string reason;
    };
    // The ends are given in mixed order, since a connection may be dragged from either side.
    // Several rows pass one rule to reach a later one: Graph contains Scale, so linking their two
    // outputs is allowed as such and is then refused for color3f against float.
    const Row rows[] = {
        {&preview.stage, Port(kPreview + "/Gone", "in:x"), Port(kPreview + "/Surface", "in:roughness"),
         "port no longer exists"},
        {&preview.stage, Port(kPreview + "/Surface", "in:noSuchInput"), Port(kPreview + "/Texture", "out:rgb"),
         "port no longer exists"},
        {&preview.stage, Port(kPreview + "#inputs", "in:tint"), Port(kPreview + "#outputs", "out:surface"),
         "a node cannot connect to itself"},
        {&preview.stage, Port(kPreview + "/Surface", "in:roughness"), Port(kPreview + "/Spare", "in:roughness"),
         "an input can only read from the input of the material or node graph that contains it"},
        {&preview.stage, Port(kPreview + "/Surface", "out:surface"), Port(kPreview + "/Spare", "out:surface"),
         "two outputs can only be linked when one belongs to the material or node graph containing the other"},
        {&mx.stage, Port(kGraph + "/Image", "in:filtertype"), Port(kGraph + "/Scale", "out:out"),
         "Image.inputs:filtertype does not accept connections (shader definition)"},
        // Both authored: OpenUSD's encapsulation check; declared: the rules'.
        {&mx.stage, Port("/World/Looks/Mx/Surface", "in:base_color"), Port(kGraph + "/Image", "out:out"),
         "USD does not allow connecting Surface.inputs:base_color to Image.outputs:out"},
        {&mx.stage, Port("/World/Looks/Mx/Surface", "in:coat_color"), Port(kGraph + "/Image", "out:out"),
         "USD does not allow connecting Surface.inputs:coat_color to Image.outputs:out"},
        {&preview.stage, Port(kPreview + "/Spare", "in:roughness"), Port(kPreview + "/Texture", "out:rgb"),
         "type mismatch: Spare.inputs:roughness is float, Texture.outputs:rgb is float3"},
        // Scale feeds Scale2, Scale2 feeds Scale3: directly and through a third.
        {&mx.stage, Port(kGraph + "/Scale", "in:in2"), Port(kGraph + "/Scale2", "out:out"),
         "connecting Scale2.outputs:out to Scale.inputs:in2 would create a cycle"},
        {&mx.stage, Port(kGraph + "/Scale3", "out:out"), Port(kGraph + "/Scale", "in:in2"),
         "connecting Scale3.outputs:out to Scale.inputs:in2 would create a cycle"},
        // Accepted: roles do not matter (color3f reads float3), either order.
        {&preview.stage, Port(kPreview + "/Texture", "out:rgb"), Port(kPreview + "/Spare", "in:diffuseColor"),
         "accepted"},
        // A shader right under the material reads the material's interface.
        {&preview.stage, Port(kPreview + "#inputs", "in:tint"), Port(kPreview + "/Spare", "in:diffuseColor"),
         "accepted"},
        {&mx.stage, Port(kGraph + "#inputs", "in:scale"), Port(kGraph + "/Scale2", "in:in2"), "accepted"},
        {&mx.stage, Port(kGraph + "#outputs", "out:color"), Port(kGraph + "/Scale", "out:out"),
         "type mismatch: Graph.outputs:color is color3f, Scale.outputs:out is float"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a.nodeId + " " + row.a.portId + " / " + row.b.nodeId + " " + row.b.portId);
        EXPECT_EQ(Refusal(*row.stage, row.a, row.b), row.reason);
        // The yes-or-no check must agree with the reasoned one on each row, or a drag could offer
        // a connection that the edit then refuses.
        EXPECT_EQ(CanConnectPorts(*row.stage, row.a, row.b), row.reason == "accepted");
    }
}

TEST(MaterialGraphRules, InstanceProxiesCannotBeEdited)
{
    // Built in memory because the case needs just one instance. Prims below an instanceable prim
    // are instance proxies: they can be read at their paths, but nothing can be authored on them.
    usd::Stage stage = usd::Stage::CreateInMemory();
    pxr::SdfLayerHandle layer = stage.GetRootLayer();
    layer->ImportFromString(R"(#usda 1.0
def Material "Proto" {
    def Shader "A" {
        uniform token info:id = "ND_multiply_float"
        float outputs:out
    }
    def Shader "B" {
        uniform token info:id = "ND_multiply_float"
        float inputs:in1 = 1
        float outputs:out
    }
}
def "Instance" (
    instanceable = true
    prepend references = </Proto>
)
{
}
)");
    testing::LogRecorder log;
    // Both ports exist, are floats and form no cycle, so the instance is the only thing left to
    // refuse.
    EXPECT_EQ(Refusal(stage, Port("/Instance/B", "in:in1"), Port("/Instance/A", "out:out")),
              "B.inputs:in1 is part of an instance and cannot be edited");
    const EditContext context{stage, nullptr};
    EXPECT_FALSE(SetNodeExpansion(context, "/Instance/B", GraphNodeExpansion::Closed));
    // The prefix names the action, not the state asked for: a request to close the node is still
    // reported under "Expand Node".
    EXPECT_EQ(test::Warnings(log),
              std::vector<std::string>{"Expand Node: /Instance/B is part of an instance and cannot be edited"});
    // Nothing is bound to a material here, so there is no graph to build. A model holding just the
    // node to be moved is enough for the commit.
    GraphModel model;
    render::graph::GraphNode node;
    node.id = "/Instance/B";
    model.nodes.push_back(node);
    InputsNodePositions positions;
    EXPECT_FALSE(CommitNodeMove(context, model, "/Instance/B", positions));
    // Only the new warning is expected, not the earlier one too, so each call to Warnings covers
    // what was logged since the call before. Checks therefore have to follow their edit directly.
    EXPECT_EQ(test::Warnings(log),
              std::vector<std::string>{"Move Node: /Instance/B is part of an instance and cannot be edited"});
}

TEST(MaterialGraphRules, ALayerThatMayNotBeEditedIsRefusedToo)
{
    Editing editing("preview.usda");
    // Locked only after Editing has read the original text, so the comparison at the end covers
    // all four refused edits.
    editing.stage.stage.GetRootLayer()->SetPermissionToEdit(false);
    testing::LogRecorder log;
    EXPECT_FALSE(ConnectPorts(editing.context, Port(kPreview + "/Texture", "out:rgb"),
                              Port(kPreview + "/Spare", "in:diffuseColor")));
    EXPECT_EQ(test::Warnings(log),
              std::vector<std::string>{"Connect: edit layer is read-only for Spare.inputs:diffuseColor"});
    // This input is connected in the fixture, so there is something to remove and the refusal
    // comes from the locked layer.
    EXPECT_FALSE(DisconnectPort(editing.context, Port(kPreview + "/Surface", "in:diffuseColor")));
    EXPECT_EQ(test::Warnings(log),
              std::vector<std::string>{"Disconnect: edit layer is read-only for Surface.inputs:diffuseColor"});
    std::string const surface = kPreview + "/Surface";
    EXPECT_FALSE(SetNodeExpansion(editing.context, surface, GraphNodeExpansion::Closed));
    EXPECT_EQ(test::Warnings(log), std::vector<std::string>{"Expand Node: edit layer is read-only for " + surface});
    // One hand-made node will do, as the refusal concerns the prim behind its id and not the rest
    // of the graph.
    GraphModel model;
    render::graph::GraphNode node;
    node.id = surface;
    model.nodes.push_back(node);
    InputsNodePositions positions;
    EXPECT_FALSE(CommitNodeMove(editing.context, model, surface, positions));
    EXPECT_EQ(test::Warnings(log), std::vector<std::string>{"Move Node: edit layer is read-only for " + surface});
    editing.stage.stage.GetRootLayer()->SetPermissionToEdit(true);
    EXPECT_EQ(editing.stage.RootText(), editing.original);
    // A refused edit must not leave an empty step behind, which would make the user's next undo
    // appear to do nothing.
    EXPECT_FALSE(editing.history.CanUndo());
}

TEST(MaterialGraphEdits, ConnectADeclaredInputAuthorsAndConnectsInOneStep)
{
    Editing editing("preview.usda");
    const GraphPortRef texture = Port(kPreview + "/Texture", "out:rgb");
    // Spare's diffuseColor is only declared by its definition, so connecting has to author the
    // attribute before it can hold the connection.
    const GraphPortRef spare = Port(kPreview + "/Spare", "in:diffuseColor");
    // Dropped on either end: the same edit and label.
    ASSERT_TRUE(ConnectPorts(editing.context, spare, texture));
    // The label runs from source to target although the call named the target first.
    EXPECT_EQ(editing.history.GetUndoLabels(),
              std::vector<std::string>{"Connect Texture.outputs:rgb -> Spare.inputs:diffuseColor"});
    // Kept so that the redo can be compared with the whole layer text and not just with the
    // connected line.
    const std::string connected = editing.stage.RootText();
    // The new attribute takes its type, color3f, from the definition of the reading shader, not
    // float3 from the texture's output.
    EXPECT_NE(connected.find("color3f inputs:diffuseColor.connect = </World/Looks/Preview/Texture.outputs:rgb>"),
              std::string::npos);

    ASSERT_TRUE(editing.history.Undo());
    EXPECT_EQ(editing.stage.RootText(), editing.original); // the authored input goes too
    ASSERT_TRUE(editing.history.Redo());
    EXPECT_EQ(editing.stage.RootText(), connected);

    ASSERT_TRUE(ConnectPorts(editing.context, texture, spare)); // again: nothing changes, no new step
    // The repeated call still reports success, because the ports are connected as asked, but it
    // adds nothing to undo.
    EXPECT_EQ(editing.history.GetUndoLabels().size(), 1u);
}

TEST(MaterialGraphEdits, ConnectReplacesTheTargetsConnection)
{
    // In this fixture emissiveColor already reads the material's tint input, so there is a
    // connection to replace.
    Editing editing("preview.usda");
    ASSERT_TRUE(ConnectPorts(editing.context, Port(kPreview + "/Texture", "out:rgb"),
                             Port(kPreview + "/Surface", "in:emissiveColor")));
    // Read back through the shading API rather than from a rebuilt graph, so the test sees what
    // the stage holds. A connection that was added instead of replaced would show up as a second
    // source.
    const std::vector<usd::shade::ConnectionSourceInfo> sources =
        usd::shade::ConnectableAPI(editing.stage.stage.GetPrimAtPath(pxr::SdfPath(kPreview + "/Surface")))
            .GetInput(pxr::TfToken("emissiveColor"))
            .GetConnectedSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].sourcePrimPath, pxr::SdfPath(kPreview + "/Texture"));
}

TEST(MaterialGraphEdits, AConnectThatCannotBeAuthoredLeavesNothingBehind)
{
    // The graph's Broken shader makes the second of two authoring steps fail after the first has
    // succeeded.
    Editing editing("mx_graph.usda");
    testing::LogRecorder log;
    // Broken's output is declared, but a relationship holds its name, so it
    // cannot be authored; Scale's declared input was authored first.
    EXPECT_FALSE(ConnectPorts(editing.context, Port(kGraph + "/Scale", "in:in2"), Port(kGraph + "/Broken", "out:out")));
    // The warning names both ports, since creating either one may be what failed.
    EXPECT_EQ(test::Warnings(log),
              std::vector<std::string>{"Connect: could not create Scale.inputs:in2 or Broken.outputs:out"});
    // Equal text shows that Scale's freshly authored input was taken back along with the failed
    // connection.
    EXPECT_EQ(editing.stage.RootText(), editing.original);
    EXPECT_FALSE(editing.history.CanUndo());
}

TEST(MaterialGraphEdits, AConnectUsdRefusesTakesBackThePortsItAuthored)
{
    Editing editing("referenced_shader.usda");
    // Edits go into the library the shader is referenced from; USD cannot
    // map the material's own input there, so it refuses the connection
    // after the shader's declared input was authored in the library.
    const usd::StageCache cache = usd::utils::StageCache::Get();
    // The cache is how Python gets at this very stage: the id crosses over as a plain integer in
    // the script, and the script looks the stage up by it.
    const usd::StageCache::Id id = cache.Insert(editing.stage.stage);
    // The first child of the prim index's root node is the reference arc. An edit target made from
    // that node maps paths on the stage to paths in the library, and setting it from Python
    // changes the same stage object that C++ holds.
    const scripting::RunResult run = scripting::PythonHost::Get().Run(
        "from pxr import Usd, UsdUtils\n"
        "stage = UsdUtils.StageCache.Get().Find(Usd.StageCache.Id.FromLongInt(" + std::to_string(id.ToLongInt()) + "))\n"
        "node = stage.GetPrimAtPath('/World/Looks/Mat/Surface').GetPrimIndex().rootNode.children[0]\n"
        "stage.SetEditTarget(Usd.EditTarget(node.layerStack.layers[0], node))\n",
        "reference_target.py");
    // The output may be empty even on failure, so it is checked before its last line is read.
    ASSERT_TRUE(run.ok) << (run.output.empty() ? "" : run.output.back().text);
    const pxr::SdfLayerHandle library = editing.stage.stage.GetEditTarget().GetLayer();
    // Guards the setup: if the edit target were still the root layer, the connection could be
    // authored there and the test would not reach the refusal it is about.
    ASSERT_NE(library, editing.stage.stage.GetRootLayer());
    // The library needs a snapshot of its own, because Editing keeps the text of the root layer
    // only.
    std::string before;
    library->ExportToString(&before);

    testing::LogRecorder log;
    EXPECT_FALSE(ConnectPorts(editing.context, Port("/World/Looks/Mat/Surface", "in:diffuseColor"),
                              Port("/World/Looks/Mat#inputs", "in:tint")));
    EXPECT_EQ(test::Warnings(log), std::vector<std::string>{"Connect: USD does not allow connecting "
                                                            "Surface.inputs:diffuseColor to Mat.inputs:tint"});
    std::string after;
    library->ExportToString(&after);
    // The shader's input was authored here before USD refused, so equal text proves that it was
    // removed again.
    EXPECT_EQ(after, before);
    EXPECT_EQ(editing.stage.RootText(), editing.original);
    EXPECT_FALSE(editing.history.CanUndo());
    // The cache is shared by the whole process and keeps its stages alive, so the entry is removed
    // to let this one go with the fixture.
    cache.Erase(id);
}

TEST(MaterialGraphEdits, RefusedConnectLogsTheReason)
{
    Editing editing("preview.usda");
    testing::LogRecorder log;
    EXPECT_FALSE(ConnectPorts(editing.context, Port(kPreview + "/Surface", "in:roughness"),
                              Port(kPreview + "/Spare", "in:roughness")));
    // The rule's text is passed on word for word, with only the action's name in front.
    EXPECT_EQ(test::Warnings(log), std::vector<std::string>{"Connect: an input can only read from the input of the "
                                                            "material or node graph that contains it"});
    EXPECT_FALSE(editing.history.CanUndo());
}

TEST(MaterialGraphEdits, DisconnectRemovesEveryConnectionOfThePort)
{
    Editing editing("preview.usda");
    testing::LogRecorder log;
    // Roughness has a value but no connection. That gives false without a warning, because having
    // nothing to remove is not an error.
    EXPECT_FALSE(DisconnectPort(editing.context, Port(kPreview + "/Surface", "in:roughness"))); // none to remove
    EXPECT_TRUE(test::Warnings(log).empty());
    EXPECT_FALSE(editing.history.CanUndo());

    ASSERT_TRUE(DisconnectPort(editing.context, Port(kPreview + "/Surface", "in:diffuseColor")));
    EXPECT_EQ(editing.history.GetUndoLabels(), std::vector<std::string>{"Disconnect Surface.inputs:diffuseColor"});
    const std::string disconnected = editing.stage.RootText();
    GraphModel model;
    // Rebuilt from the stage to show that the edge is gone from the graph too, not only from the
    // layer. Any node's diffuseColor would fail the check, which works because Spare's edge goes
    // to specularColor.
    BuildMaterialGraph(editing.stage.stage, pxr::SdfPath("/World/Mesh"), {}, model);
    for (const auto& edge : model.edges) EXPECT_NE(edge.toPort, "in:diffuseColor");

    ASSERT_TRUE(editing.history.Undo());
    EXPECT_EQ(editing.stage.RootText(), editing.original);
    ASSERT_TRUE(editing.history.Redo());
    EXPECT_EQ(editing.stage.RootText(), disconnected);
}

// The UsdUI position a prim holds, or none.
std::optional<pxr::GfVec2f> StoredPosition(const usd::Stage& stage, const std::string& path)
{
    const usd::Prim prim = stage.GetPrimAtPath(pxr::SdfPath(path));
    // Checked first, so a prim that was never given a position reads as none and not as a default
    // one.
    if (!prim.HasAPI(pxr::TfToken("NodeGraphNodeAPI"))) {
        return std::nullopt;
    }
    return usd::ui::ReadNodeGraphNodeHints(usd::ui::NodeGraphNodeAPI(prim)).pos;
}

TEST(MaterialGraphEdits, AMoveWritesTheMovedNodeAndEveryNodeTheLayoutPlaced)
{
    Editing editing("preview.usda");
    GraphModel model;
    BuildMaterialGraph(editing.stage.stage, pxr::SdfPath("/World/Mesh"), {}, model);
    // A copy, because the next line moves a node in the model itself and the layout's own
    // positions are needed for comparison later.
    const GraphModel laidOut = model;
    // In node units of 240 by 92 this is 480 / 240 = 2 and 184 / 92 = 2, the (2, 2) expected
    // below.
    model.FindNode(kPreview + "/Surface")->position = {480.0f, 184.0f};
    InputsNodePositions positions;
    ASSERT_TRUE(CommitNodeMove(editing.context, model, kPreview + "/Surface", positions));
    EXPECT_EQ(editing.history.GetUndoLabels(), std::vector<std::string>{"Move Node"});
    const std::string moved = editing.stage.RootText();
    EXPECT_EQ(StoredPosition(editing.stage.stage, kPreview + "/Surface"), pxr::GfVec2f(2, 2));
    // Placed by the layout: written where it put them, in node units.
    for (const char* id : {"/Texture", "/Reader", "#outputs"}) {
        SCOPED_TRACE(id);
        const std::string nodeId = kPreview + id;
        const render::graph::GraphPoint at = laidOut.FindNode(nodeId)->position;
        // The outputs node has no prim, so its position is stored on the material itself.
        const std::optional<pxr::GfVec2f> stored =
            StoredPosition(editing.stage.stage, id[0] == '#' ? kPreview : nodeId);
        ASSERT_TRUE(stored.has_value());
        // Scaled back from node units to compare with the layout. The division on writing may
        // round, hence the tolerant comparison.
        EXPECT_FLOAT_EQ((*stored)[0] * 240.0f, at.x);
        EXPECT_FLOAT_EQ((*stored)[1] * 92.0f, at.y);
    }
    // Placed by the document: left as it was; the material's interface is
    // kept by the panel.
    EXPECT_NE(moved.find("uniform float2 ui:nodegraph:node:pos = (1, 2)"), std::string::npos);
    // The material prim's one stored position belongs to its outputs node, so the inputs node's
    // place goes into this map. The count is asserted first because operator[] would quietly add a
    // missing entry.
    ASSERT_EQ(positions.count(kPreview + "#inputs"), 1u);
    EXPECT_EQ(positions[kPreview + "#inputs"].y, laidOut.FindNode(kPreview + "#inputs")->position.y);

    ASSERT_TRUE(editing.history.Undo()); // one step takes every position back
    EXPECT_EQ(editing.stage.RootText(), editing.original);
    ASSERT_TRUE(editing.history.Redo());
    EXPECT_EQ(editing.stage.RootText(), moved);
}

TEST(MaterialGraphEdits, MovingAnInputsNodeIsKeptInMemoryOnly)
{
    Editing editing("preview.usda");
    GraphModel model;
    BuildMaterialGraph(editing.stage.stage, pxr::SdfPath("/World/Mesh"), {}, model);
    // Every other node placed by the document: nothing to write, no step.
    for (render::graph::GraphNode& node : model.nodes) {
        // A commit writes the nodes that the layout placed, so marking them as positioned leaves
        // it nothing to author.
        node.positioned = true;
    }
    model.FindNode(kPreview + "#inputs")->position = {-300.0f, 50.0f};
    InputsNodePositions positions;
    // False means that nothing was written to the stage; the new position is still handed back in
    // the map, as checked below.
    EXPECT_FALSE(CommitNodeMove(editing.context, model, kPreview + "#inputs", positions));
    EXPECT_FALSE(editing.history.CanUndo());
    EXPECT_EQ(editing.stage.RootText(), editing.original);
    ASSERT_EQ(positions.count(kPreview + "#inputs"), 1u);
    EXPECT_EQ(positions[kPreview + "#inputs"].x, -300.0f);

    model.Clear();
    // Passing the map back in is what makes the move last: without it the rebuilt graph would
    // place the node by layout again.
    BuildMaterialGraph(editing.stage.stage, pxr::SdfPath("/World/Mesh"), positions, model);
    EXPECT_TRUE(model.FindNode(kPreview + "#inputs")->positioned);
    EXPECT_EQ(model.FindNode(kPreview + "#inputs")->position.y, 50.0f);

    // With nodes the layout placed, they are written in a step of its own.
    ASSERT_TRUE(CommitNodeMove(editing.context, model, kPreview + "#inputs", positions));
    // The rebuild also dropped the flags set by hand above, so Texture counts as placed by the
    // layout once more and is written with this commit.
    EXPECT_EQ(editing.history.GetUndoLabels(), std::vector<std::string>{"Move Node"});
    EXPECT_TRUE(StoredPosition(editing.stage.stage, kPreview + "/Texture").has_value());
}

TEST(MaterialGraphEdits, ExpansionIsOneStepPerStateAndSharedByBoundaryNodes)
{
    Editing editing("preview.usda");
    // The label is what the undo menu would show, the token is what the layer stores; "Collapse
    // Node" goes with "closed".
    struct Row {
        GraphNodeExpansion state;
        const char* label;
        const char* token;
    };
    for (const Row& row : {Row{GraphNodeExpansion::Closed, "Collapse Node", "closed"},
                           Row{GraphNodeExpansion::Minimized, "Minimize Node", "minimized"},
                           Row{GraphNodeExpansion::Open, "Expand Node", "open"}}) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(SetNodeExpansion(editing.context, kPreview + "#inputs", row.state));
        // The newest step comes first in the list, so front() is the one just made.
        EXPECT_EQ(editing.history.GetUndoLabels().front(), row.label);
        EXPECT_NE(editing.stage.RootText().find(std::string("ui:nodegraph:node:expansionState = \"") + row.token),
                  std::string::npos);
    }
    // Three steps are on the stack: closed, minimized, open. Taking back two of them leaves the
    // first, closed.
    ASSERT_TRUE(editing.history.Undo());
    ASSERT_TRUE(editing.history.Undo());
    GraphModel model;
    BuildMaterialGraph(editing.stage.stage, pxr::SdfPath("/World/Mesh"), {}, model);
    EXPECT_EQ(model.FindNode(kPreview + "#inputs")->expansion, GraphNodeExpansion::Closed);
    // Only the inputs node was changed, but both boundary nodes read the state from the one
    // material prim and so change together.
    EXPECT_EQ(model.FindNode(kPreview + "#outputs")->expansion, GraphNodeExpansion::Closed);
    ASSERT_TRUE(editing.history.Undo());
    EXPECT_EQ(editing.stage.RootText(), editing.original);

    // An id without a prim behind it is turned down with false.
    EXPECT_FALSE(SetNodeExpansion(editing.context, kPreview + "/Gone", GraphNodeExpansion::Closed));
}

TEST(MaterialGraphEdits, WithoutAnUndoHistoryEditsStillApply)
{
    FixtureStage fixture("preview.usda");
    // The history is optional in an edit context; null means that the edits are made without being
    // recorded.
    const EditContext context{fixture.stage, nullptr};
    EXPECT_TRUE(ConnectPorts(context, Port(kPreview + "/Texture", "out:rgb"), Port(kPreview + "/Spare", "in:diffuseColor")));
    // Relies on the connection made just before, since this port is not connected in the fixture
    // and would give false.
    EXPECT_TRUE(DisconnectPort(context, Port(kPreview + "/Spare", "in:diffuseColor")));
    EXPECT_TRUE(SetNodeExpansion(context, kPreview + "/Surface", GraphNodeExpansion::Closed));
}

} // namespace
} // namespace tavik::ui::materialgraph
