// The material graph built from fixture networks: nodes, boundary nodes,
// authored and declared ports with their value texts, edges and colours.
#include "ui/materialgraph/MaterialGraphBuild.h"
#include "ui/materialgraph/ValueText.h"
#include "ui/materialgraph/tests/MaterialGraphTestSupport.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec3d.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/types.h>

#include <gtest/gtest.h>

namespace tavik::ui::materialgraph {
namespace {

using render::graph::GraphEdge;
using render::graph::GraphModel;
using render::graph::GraphNode;
using render::graph::GraphNodeExpansion;
using render::graph::GraphPort;
using render::graph::GraphPortSide;
using test::FixtureStage;

// Builds into a fresh model and returns it by value, so a test can keep it const. Callers that do
// not care about the outcome text leave message null.
GraphModel Build(const usd::Stage& stage, const char* path, std::optional<std::string>* message = nullptr,
                 const InputsNodePositions& positions = {})
{
    GraphModel model;
    // An empty result means a graph was built; otherwise it holds the text that says why there is
    // none. It is copied out even when empty, so a message left from an earlier call is
    // overwritten.
    std::optional<std::string> result = BuildMaterialGraph(stage, pxr::SdfPath(path), positions, model);
    if (message != nullptr) {
        *message = result;
    }
    return model;
}

// Keeps the model's order, which lets a test pin the order of the nodes and not just which ones
// exist.
std::vector<std::string> NodeIds(const GraphModel& model)
{
    std::vector<std::string> ids;
    for (const GraphNode& node : model.nodes) ids.push_back(node.id);
    return ids;
}

// Gives null both for a missing node and for a missing port. The pointer goes into the model's own
// port list, so it is good only while that model lives and the list is unchanged.
const GraphPort* FindPort(const GraphModel& model, const std::string& node, const std::string& port)
{
    const GraphNode* found = model.FindNode(node);
    if (found == nullptr) return nullptr;
    const auto index = found->FindPortIndex(port);
    return index ? &found->ports[*index] : nullptr;
}

// Edge ids read "fromNode:fromPort->toNode:toPort", and the port ids carry their own "in:" or
// "out:" prefix. The tests spell out whole ids, so a change to that format breaks them.
const GraphEdge* FindEdge(const GraphModel& model, const std::string& id)
{
    for (const GraphEdge& edge : model.edges)
        if (edge.id == id) return &edge;
    return nullptr;
}

// Compares exactly, alpha included. That suits colours copied from constants; a computed colour
// could differ in the last bit.
bool SameColor(const render::Color& a, const render::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(MaterialGraphBuild, EmptyOutcomesSayWhy)
{
    FixtureStage fixture("preview.usda");
    std::optional<std::string> message;
    struct Row {
        const char* path;
        const char* message;
    };
    // An empty path and a path without a prim share one text, while a prim that exists but has no
    // material gets the other.
    for (const Row& row : {Row{"", kNoSelectedObject}, Row{"/World/Missing", kNoSelectedObject},
                           Row{"/World/Bare", kNoMaterialBound},
                           // A material is not its own binding.
                           Row{"/World/Looks/Preview", kNoMaterialBound}}) {
        SCOPED_TRACE(row.path);
        EXPECT_TRUE(Build(fixture.stage, row.path, &message).Empty());
        EXPECT_EQ(message, std::optional<std::string>(row.message));
    }
    // A default-constructed stage has no prims, so even a path that is valid in the fixture counts
    // as no selection.
    EXPECT_TRUE(Build(usd::Stage(), "/World/Mesh", &message).Empty());
    EXPECT_EQ(message, std::optional<std::string>(kNoSelectedObject));
}

TEST(MaterialGraphBuild, PreviewSurfaceNetwork)
{
    FixtureStage fixture("preview.usda");
    std::optional<std::string> message;
    const GraphModel model = Build(fixture.stage, "/World/Mesh", &message);
    EXPECT_FALSE(message.has_value());
    // The material's boundary nodes, then the connectables in the order its
    // connections reach them, then the rest of the material's shaders.
    EXPECT_EQ(NodeIds(model), (std::vector<std::string>{
                                  "/World/Looks/Preview#inputs", "/World/Looks/Preview#outputs",
                                  "/World/Looks/Preview/Surface", "/World/Looks/Preview/Texture",
                                  "/World/Looks/Preview/Reader", "/World/Looks/Preview/Spare"}));

    // A material's inputs feed the network inside it, so their anchors are on the right, facing
    // the nodes that read them. Its outputs are read from the inside and have theirs on the left.
    const GraphNode& inputs = *model.FindNode("/World/Looks/Preview#inputs");
    EXPECT_EQ(inputs.title, "Preview (inputs)");
    EXPECT_EQ(inputs.subtitle, "Material inputs");
    EXPECT_TRUE(SameColor(inputs.color, {0.25f, 0.22f, 0.34f, 1.0f}));
    ASSERT_EQ(inputs.ports.size(), 1u);
    EXPECT_EQ(inputs.ports[0].id, "in:tint");
    // Boundary rows carry no kind, whereas the shader rows below have "in".
    EXPECT_EQ(inputs.ports[0].kind, "");
    EXPECT_EQ(inputs.ports[0].valueText, "1, 0.5, 0.25");
    EXPECT_EQ(inputs.ports[0].side, GraphPortSide::Right);
    EXPECT_FALSE(inputs.ports[0].bothSides);
    const GraphNode& outputs = *model.FindNode("/World/Looks/Preview#outputs");
    EXPECT_EQ(outputs.title, "Preview (outputs)");
    ASSERT_EQ(outputs.ports.size(), 1u);
    EXPECT_EQ(outputs.ports[0].id, "out:surface");
    EXPECT_EQ(outputs.ports[0].side, GraphPortSide::Left);

    const GraphNode& surface = *model.FindNode("/World/Looks/Preview/Surface");
    EXPECT_EQ(surface.title, "Surface");
    EXPECT_EQ(surface.subtitle, "Shader UsdPreviewSurface");
    EXPECT_TRUE(SameColor(surface.color, {0.2f, 0.29f, 0.33f, 1.0f}));
    // Authored inputs first, then the definition's other inputs (dimmed),
    // then outputs the same way.
    ASSERT_GE(surface.ports.size(), 5u);
    // Position in the list is part of the contract: rows 0 to 2 are authored inputs in this
    // fixture, and declared ones may only follow.
    EXPECT_EQ(surface.ports[0].id, "in:diffuseColor");
    EXPECT_EQ(surface.ports[2].id, "in:roughness");
    EXPECT_TRUE(surface.ports[2].authored);
    EXPECT_EQ(surface.ports[2].valueText, "0.4");
    EXPECT_EQ(surface.ports[2].typeName, "float");
    EXPECT_EQ(surface.ports[2].kind, "in");
    EXPECT_EQ(surface.ports[0].valueText, ""); // connected, no value of its own
    // The stage holds no metallic value, so the "0" comes from the shader definition and the row
    // is marked as not authored.
    const GraphPort* metallic = FindPort(model, surface.id, "in:metallic");
    ASSERT_NE(metallic, nullptr);
    EXPECT_FALSE(metallic->authored);
    EXPECT_EQ(metallic->valueText, "0");
    EXPECT_EQ(metallic->typeName, "float");
    // Both pointers lie in surface.ports, so their difference is the row index.
    EXPECT_EQ(FindPort(model, surface.id, "in:roughness") - surface.ports.data(), 2);
    const GraphPort* displacement = FindPort(model, surface.id, "out:displacement");
    ASSERT_NE(displacement, nullptr);
    EXPECT_FALSE(displacement->authored);
    EXPECT_EQ(displacement->side, GraphPortSide::Right);
    EXPECT_EQ(surface.ports.back().id, "out:displacement");
    // The authored surface output comes ahead of the declared displacement output, which closes
    // the list.
    EXPECT_LT(FindPort(model, surface.id, "out:surface") - surface.ports.data(),
              displacement - surface.ports.data());

    EXPECT_EQ(FindPort(model, "/World/Looks/Preview/Texture", "in:file")->valueText, "wood.png");

    // The surface terminal ends on the boundary node, not on the material prim, so the target id
    // contains "#outputs".
    const GraphEdge* terminal = FindEdge(
        model, "/World/Looks/Preview/Surface:out:surface->/World/Looks/Preview#outputs:out:surface");
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->fromNode, "/World/Looks/Preview/Surface");
    EXPECT_EQ(terminal->toPort, "out:surface");
    // A material input is the source here, which is why both ends of the edge have the "in:"
    // prefix.
    EXPECT_NE(FindEdge(model, "/World/Looks/Preview#inputs:in:tint->/World/Looks/Preview/Surface:in:emissiveColor"),
              nullptr);
    // Both edges leaving Texture's rgb share a colour; the first source met
    // takes the palette's first colour.
    const GraphEdge* toSurface =
        FindEdge(model, "/World/Looks/Preview/Texture:out:rgb->/World/Looks/Preview/Surface:in:diffuseColor");
    // Spare is not reached from the material's outputs, yet its incoming edge is drawn like the
    // others.
    const GraphEdge* toSpare =
        FindEdge(model, "/World/Looks/Preview/Texture:out:rgb->/World/Looks/Preview/Spare:in:specularColor");
    ASSERT_NE(toSurface, nullptr);
    ASSERT_NE(toSpare, nullptr);
    EXPECT_TRUE(SameColor(toSurface->color, toSpare->color));
    EXPECT_TRUE(SameColor(model.edges.front().color, EdgePaletteColor(0)));
    // Index 12 gives the colour of index 0 again while index 11 does not, which fits a palette
    // that repeats after twelve entries.
    EXPECT_TRUE(SameColor(EdgePaletteColor(12), EdgePaletteColor(0)));
    EXPECT_FALSE(SameColor(EdgePaletteColor(11), EdgePaletteColor(0)));
}

TEST(MaterialGraphBuild, UsdUiHintsAndStoredInputsPositions)
{
    FixtureStage fixture("preview.usda");
    // Positions are keyed by node id, "#inputs" suffix included, so an id that differs in any
    // character would not be found.
    const GraphModel model = Build(fixture.stage, "/World/Mesh", nullptr,
                                   {{"/World/Looks/Preview#inputs", render::graph::GraphPoint{10, 20}}});
    const GraphNode& spare = *model.FindNode("/World/Looks/Preview/Spare");
    EXPECT_TRUE(spare.positioned);
    // The stage stores positions in node units of 240 by 92: the stored (1, 2) becomes 1 * 240 =
    // 240 and 2 * 92 = 184.
    EXPECT_EQ(spare.position.x, 240.0f);
    EXPECT_EQ(spare.position.y, 184.0f);
    // Minimized: only the row that takes part in an edge stays.
    EXPECT_EQ(spare.expansion, GraphNodeExpansion::Minimized);
    ASSERT_EQ(spare.ports.size(), 1u);
    EXPECT_EQ(spare.ports[0].id, "in:specularColor");
    // Rows left out by the minimized state are counted, so the graph can still tell that the node
    // has more ports.
    EXPECT_GT(spare.hiddenPortCount, 10u);

    // This position comes from the map passed to Build, not from the stage, and is taken as it is
    // without unit scaling.
    const GraphNode& inputs = *model.FindNode("/World/Looks/Preview#inputs");
    EXPECT_TRUE(inputs.positioned);
    EXPECT_EQ(inputs.position.x, 10.0f);
    EXPECT_EQ(inputs.position.y, 20.0f);
    // Surface has neither a stored hint nor an entry in the map, so its place is left to the
    // layout.
    EXPECT_FALSE(model.FindNode("/World/Looks/Preview/Surface")->positioned);
}

TEST(MaterialGraphBuild, StandardSurfaceThroughNodeGraphs)
{
    FixtureStage fixture("mx_graph.usda");
    const GraphModel model = Build(fixture.stage, "/World/Mesh");
    const std::string graph = "/World/Looks/Mx/Graph";

    const GraphNode& surface = *model.FindNode("/World/Looks/Mx/Surface");
    // The subtitle shows the full definition id, with no shortening of the MaterialX name.
    EXPECT_EQ(surface.subtitle, "Shader ND_standard_surface_surfaceshader");
    // base_color authored, the 41 other inputs of the definition declared,
    // then the output.
    ASSERT_EQ(surface.ports.size(), 43u);
    EXPECT_EQ(surface.ports[0].id, "in:base_color");
    EXPECT_TRUE(surface.ports[0].authored);
    // "base" stands behind "base_color" because authored rows come before declared ones.
    EXPECT_EQ(surface.ports[1].id, "in:base");
    EXPECT_FALSE(surface.ports[1].authored);
    EXPECT_EQ(surface.ports[1].valueText, "1"); // the definition's default
    // One authored input, 41 declared ones and one output make 43 rows, so the output has index
    // 42.
    EXPECT_EQ(surface.ports[42].id, "out:out");

    // A node graph's boundary rows have anchors on both sides.
    const GraphNode& graphInputs = *model.FindNode(graph + "#inputs");
    EXPECT_EQ(graphInputs.subtitle, "NodeGraph inputs");
    ASSERT_EQ(graphInputs.ports.size(), 1u);
    // The side here is the opposite of a material's inputs: a node graph's input is fed from
    // outside on the left, and the second anchor serves the nodes inside that read it.
    EXPECT_EQ(graphInputs.ports[0].side, GraphPortSide::Left);
    EXPECT_TRUE(graphInputs.ports[0].bothSides);
    EXPECT_EQ(graphInputs.ports[0].valueText, "2");
    const GraphNode& graphOutputs = *model.FindNode(graph + "#outputs");
    ASSERT_EQ(graphOutputs.ports.size(), 1u);
    EXPECT_EQ(graphOutputs.ports[0].side, GraphPortSide::Right);
    EXPECT_TRUE(graphOutputs.ports[0].bothSides);
    // The colour passes through the boundary in two edges, Image to the graph's output and that
    // output to Surface, rather than in one direct edge.
    EXPECT_NE(FindEdge(model, graph + "#outputs:out:color->/World/Looks/Mx/Surface:in:base_color"), nullptr);
    EXPECT_NE(FindEdge(model, graph + "/Image:out:out->" + graph + "#outputs:out:color"), nullptr);
    EXPECT_NE(FindEdge(model, graph + "#inputs:in:scale->" + graph + "/Scale:in:in1"), nullptr);

    // Uniform inputs of the definition are not offered for connections.
    const std::string image = graph + "/Image";
    EXPECT_NE(FindPort(model, image, "in:file"), nullptr);
    EXPECT_NE(FindPort(model, image, "in:texcoord"), nullptr);
    // The two checks above show that Image's definition was found, so this port is missing because
    // it is left out, not because the lookup failed.
    EXPECT_EQ(FindPort(model, image, "in:filtertype"), nullptr);

    // Nested graphs: their shaders are there too, with their boundary ports;
    // an unknown id shows its authored ports only.
    EXPECT_NE(FindEdge(model, graph + "/Inner#inputs:in:amount->" + graph + "/Inner/Unknown:in:amount"), nullptr);
    EXPECT_NE(FindEdge(model, graph + "/Inner/Unknown:out:out->" + graph + "/Inner#outputs:out:value"), nullptr);
    // Just the authored input and output: with no definition for the id there are no declared
    // ports to add.
    EXPECT_EQ(model.FindNode(graph + "/Inner/Unknown")->ports.size(), 2u);
    // A graph without inputs has no "#inputs" node, one without outputs an
    // empty "#outputs" node.
    EXPECT_EQ(model.FindNode(graph + "/Empty#inputs"), nullptr);
    ASSERT_NE(model.FindNode(graph + "/Empty#outputs"), nullptr);
    EXPECT_TRUE(model.FindNode(graph + "/Empty#outputs")->ports.empty());
    // The rule for graphs without inputs holds for a material as well.
    EXPECT_EQ(model.FindNode("/World/Looks/Mx#inputs"), nullptr);
}

TEST(MaterialGraphBuild, MaterialReferencedFromAMaterialXDocument)
{
    FixtureStage fixture("mtlx_reference.usda");
    std::optional<std::string> message;
    const GraphModel model = Build(fixture.stage, "/World/Mesh", &message);
    // The streamed text is evaluated only when the assertion fails, and then message has a value,
    // so dereferencing it is fine.
    ASSERT_FALSE(message.has_value()) << *message;
    ASSERT_NE(model.FindNode("/World/Looks/Wood#outputs"), nullptr);
    // Each comparison adds 0 or 1. Exactly one match shows that the referenced surface is present
    // and not listed twice.
    std::size_t surfaces = 0;
    for (const GraphNode& node : model.nodes)
        surfaces += node.subtitle == "Shader ND_standard_surface_surfaceshader";
    EXPECT_EQ(surfaces, 1u);
    // The node graph the surface reads from, wherever the document put it.
    bool readsGraph = false;
    // Matched by port names alone, so the test does not depend on the prim paths that the
    // MaterialX import chooses.
    for (const GraphEdge& edge : model.edges)
        readsGraph = readsGraph || (edge.fromPort == "out:base_out" && edge.toPort == "in:base_color");
    EXPECT_TRUE(readsGraph);
}

TEST(MaterialGraphValueText, ValuesAsTheGraphWritesThem)
{
    struct Row {
        pxr::VtValue value;
        const char* text;
    };
    // The double vector stands for the types without a text of their own: it is not converted to
    // its float counterpart, so it gives "" just like the empty value in the last row.
    const Row rows[] = {
        {pxr::VtValue(true), "true"},
        {pxr::VtValue(-3), "-3"},
        {pxr::VtValue(0.1f), "0.1"},
        {pxr::VtValue(1.0 / 3.0), "0.333333"},
        {pxr::VtValue(std::string("st")), "st"},
        {pxr::VtValue(pxr::TfToken("raw")), "raw"},
        {pxr::VtValue(pxr::GfVec2f(1, 2.5f)), "1, 2.5"},
        {pxr::VtValue(pxr::GfVec4f(0, 0.25f, 1, 1)), "0, 0.25, 1, 1"},
        {pxr::VtValue(pxr::SdfAssetPath("tex/wood.png")), "tex/wood.png"},
        {pxr::VtValue(pxr::GfVec3d(1, 2, 3)), ""},
        {pxr::VtValue(), ""},
    };
    // The value itself is streamed into the failure message, since the expected text alone would
    // not tell the two "" rows apart.
    for (const Row& row : rows) {
        EXPECT_EQ(ValueDisplayText(row.value), row.text) << row.value;
    }
    // An authored value of a type without text shows its type name.
    EXPECT_EQ(AttributeDisplayText(pxr::VtValue(pxr::VtFloatArray{1, 2}), pxr::SdfValueTypeNames->FloatArray),
              "float[]");
    // No value wins over the type name: this gives "" and not "float".
    EXPECT_EQ(AttributeDisplayText(pxr::VtValue(), pxr::SdfValueTypeNames->Float), "");
    // The value has a text of its own, so the type name is not used.
    EXPECT_EQ(AttributeDisplayText(pxr::VtValue(0.5f), pxr::SdfValueTypeNames->Float), "0.5");
}

} // namespace
} // namespace tavik::ui::materialgraph
