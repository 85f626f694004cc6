/*
 * Turns the material network bound to a selected prim into a graph model of nodes, ports and
 * edges. BuildMaterialGraph reads the network once and hands each connectable to a Builder, which
 * adds its node and follows its connections upstream, so sources outside the material's subtree
 * appear too. A plain shader becomes one node, while a container is split into an "#inputs" and an
 * "#outputs" node. Edges refer to nodes and ports by string ids, so these must be built the same
 * way wherever they are used. Edge colours, node expansion and layout follow once the model is
 * complete.
 */
#include "ui/materialgraph/MaterialGraphBuild.h"

#include "ui/graph/GraphLayout.h"
#include "ui/graphs/UsdNodeGraphLayout.h"
#include "ui/materialgraph/ValueText.h"
#include "usd/shade/MaterialNetwork.h"

#include <array>
#include <unordered_set>

namespace tavik::ui::materialgraph {

namespace {

using render::Color;
using render::graph::GraphEdge;
using render::graph::GraphModel;
using render::graph::GraphNode;
using render::graph::GraphNodeExpansion;
using render::graph::GraphPort;
using render::graph::GraphPortSide;
using usd::shade::AttributeType;
using usd::shade::ConnectionSourceInfo;
using usd::shade::NetworkConnectable;
using usd::shade::NetworkPort;
using Kind = NetworkConnectable::Kind;

// Size of a node whose prim has no node graph hints; ApplyHints may replace it.
constexpr float kNodeWidth = 240.0f;
constexpr float kNodeHeight = 92.0f;
const pxr::TfToken kMinimized("minimized");
const pxr::TfToken kClosed("closed");

std::string KindText(const NetworkConnectable& c)
{
    switch (c.kind) {
    case Kind::Material:
        return "Material";
    case Kind::NodeGraph:
        return "NodeGraph";
    case Kind::Shader:
        return c.shaderId.IsEmpty() ? "Shader" : "Shader " + c.shaderId.GetString();
    case Kind::Other:
        break;
    }
    // Reached for Other and for a value outside the enum, as the remaining kinds return above.
    return "Connectable";
}

Color KindColor(const NetworkConnectable& c)
{
    switch (c.kind) {
    case Kind::Material:
        return {0.25f, 0.22f, 0.34f, 1.0f};
    case Kind::Shader:
        return {0.2f, 0.29f, 0.33f, 1.0f};
    // Node graphs and other connectables share this colour.
    default:
        return {0.24f, 0.26f, 0.34f, 1.0f};
    }
}

GraphPort Row(const NetworkPort& port, bool isInput, std::string kind, std::string valueText, GraphPortSide side,
              bool authored, bool bothSides)
{
    GraphPort row;
    // The direction is part of the id, so an input and an output of the same name stay apart.
    row.id = isInput ? InputPortId(port.name) : OutputPortId(port.name);
    row.name = port.name.GetString();
    row.kind = std::move(kind);
    row.typeName = port.typeName.GetAsToken().GetString();
    row.valueText = std::move(valueText);
    row.side = side;
    // False marks a port that the shader definition declares but the prim does not author.
    row.authored = authored;
    row.bothSides = bothSides;
    return row;
}

// One build over one network read; `visited` holds the path strings of the
// connectables added so far, so each appears once however many edges reach it.
class Builder {
public:
    // Keeps references to all four arguments, so they must outlive the builder.
    Builder(const usd::Stage& stage, const usd::shade::MaterialNetwork& network,
            const InputsNodePositions& inputsPositions, GraphModel& model)
        : _stage(stage), _network(network), _inputsPositions(inputsPositions), _model(model)
    {
    }

    // Adds one connectable and, through AddConnections and AddSource, whatever it reads from. Safe
    // to call again for the same path, since later calls return early.
    void AddConnectable(const pxr::SdfPath& path)
    {
        const NetworkConnectable* c = _network.Find(path);
        if (c == nullptr) {
            return; // no valid prim
        }
        const std::string id = path.GetString();
        // Marked as visited before its connections are followed, which is what ends the recursion
        // when a network contains a loop.
        if (!_visited.insert(id).second) {
            return;
        }
        if (c->isContainer) {
            AddBoundaryNodes(*c);
        } else {
            GraphNode node = MakeNode(*c, id, c->name, KindText(*c));
            AddPorts(node, *c);
            ApplyHints(node, *c);
            _model.nodes.push_back(std::move(node));
        }
        // Runs for a connectable once, so its incoming edges are not added twice.
        AddConnections(*c);
    }

private:
    GraphNode MakeNode(const NetworkConnectable& c, std::string id, std::string title, std::string subtitle) const
    {
        GraphNode node;
        node.id = std::move(id);
        node.title = std::move(title);
        node.subtitle = std::move(subtitle);
        node.size = {kNodeWidth, kNodeHeight};
        node.color = KindColor(c);
        return node;
    }

    void ApplyHints(GraphNode& node, const NetworkConnectable& c) const
    {
        if (!c.hasNodeGraphHints) {
            return;
        }
        // Overrides the size and colour set by MakeNode where the prim has such hints, so it must
        // run after it.
        ApplyUsdNodeGraphLayout(node, _stage.GetPrimAtPath(c.path), kMaterialGraphSizes);
        // Any other state leaves the node's expansion as it was.
        if (c.expansionState == kMinimized) {
            node.expansion = GraphNodeExpansion::Minimized;
        } else if (c.expansionState == kClosed) {
            node.expansion = GraphNodeExpansion::Closed;
        }
    }

    static void AddPorts(GraphNode& node, const NetworkConnectable& c)
    {
        // Names of ports that already have an authored row. The declared lists may repeat them,
        // and a second row would carry the same port id.
        std::unordered_set<pxr::TfToken, pxr::TfToken::HashFunctor> authored;
        for (const NetworkPort& input : c.inputs) {
            node.ports.push_back(Row(input, true, "in", AttributeDisplayText(input.value, input.typeName),
                                     GraphPortSide::Left, true, false));
            authored.insert(input.name);
        }
        for (const NetworkPort& input : c.declaredInputs) {
            // Declared inputs that cannot be connected get no row; authored inputs are shown
            // either way.
            if (input.connectable && !authored.count(input.name)) {
                node.ports.push_back(
                    Row(input, true, "in", ValueDisplayText(input.value), GraphPortSide::Left, false, false));
            }
        }
        // Without this, an authored input would hide a declared output of the same name.
        authored.clear();
        for (const NetworkPort& output : c.outputs) {
            node.ports.push_back(Row(output, false, "out", AttributeDisplayText(output.value, output.typeName),
                                     GraphPortSide::Right, true, false));
            authored.insert(output.name);
        }
        for (const NetworkPort& output : c.declaredOutputs) {
            if (!authored.count(output.name)) {
                node.ports.push_back(Row(output, false, "out", "", GraphPortSide::Right, false, false));
            }
        }
    }

    GraphNode MakeBoundaryNode(const NetworkConnectable& c, const char* suffix, const char* word) const
    {
        // For a node graph G at /M/G, suffix "#inputs" and word "inputs" give the id
        // "/M/G#inputs", the title "G (inputs)" and the subtitle "NodeGraph inputs".
        return MakeNode(c, c.path.GetString() + suffix, c.name + " (" + word + ")", KindText(c) + " " + word);
    }

    void AddBoundaryNodes(const NetworkConnectable& c)
    {
        // A material's interface is used from inside, so its inputs sit on the right of their node
        // and feed the shaders. A node graph's ports are linked from outside and from inside, so
        // they keep the usual side and are marked as usable on both.
        const bool isMaterial = c.kind == Kind::Material;
        // A container without authored inputs gets no "#inputs" node, while the "#outputs" node
        // below is added even when it has no rows.
        if (!c.inputs.empty()) {
            GraphNode node = MakeBoundaryNode(c, "#inputs", "inputs");
            for (const NetworkPort& input : c.inputs) {
                node.ports.push_back(Row(input, true, "", AttributeDisplayText(input.value, input.typeName),
                                         isMaterial ? GraphPortSide::Right : GraphPortSide::Left, true, !isMaterial));
            }
            ApplyHints(node, c);
            // The container's own position belongs to its "#outputs" node.
            const auto stored = _inputsPositions.find(node.id);
            // Replaces the position ApplyHints took from the prim; otherwise both boundary nodes
            // would land on the same spot. Without a stored position the node is marked as not
            // positioned.
            node.position = stored != _inputsPositions.end() ? stored->second : render::graph::GraphPoint{};
            node.positioned = stored != _inputsPositions.end();
            _model.nodes.push_back(std::move(node));
        }
        GraphNode node = MakeBoundaryNode(c, "#outputs", "outputs");
        for (const NetworkPort& output : c.outputs) {
            node.ports.push_back(Row(output, false, "", AttributeDisplayText(output.value, output.typeName),
                                     isMaterial ? GraphPortSide::Left : GraphPortSide::Right, true, !isMaterial));
        }
        // This node keeps the prim's own position hint.
        ApplyHints(node, c);
        _model.nodes.push_back(std::move(node));
    }

    void AddConnections(const NetworkConnectable& c)
    {
        const std::string path = c.path.GetString();
        // A container's inputs and outputs live on separate nodes, so an edge into /M/G ends at
        // "/M/G#inputs" or "/M/G#outputs"; a shader uses its plain path for both.
        const std::string inputsNode = c.isContainer ? path + "#inputs" : path;
        const std::string outputsNode = c.isContainer ? path + "#outputs" : path;
        // The network's vectors stay put while connectables are added to the
        // model, so the ports can be walked by reference.
        for (const NetworkPort& input : c.inputs) {
            for (const ConnectionSourceInfo& source : input.sources) {
                AddSource(source, inputsNode, InputPortId(input.name));
            }
        }
        for (const NetworkPort& output : c.outputs) {
            for (const ConnectionSourceInfo& source : output.sources) {
                AddSource(source, outputsNode, OutputPortId(output.name));
            }
        }
    }

    void AddSource(const ConnectionSourceInfo& source, const std::string& toNode, const std::string& toPort)
    {
        // A source the network does not list gets neither a node nor an edge, so no edge starts at
        // a missing node.
        const NetworkConnectable* from = _network.Find(source.sourcePrimPath);
        if (from == nullptr) {
            return;
        }
        // May recurse through the whole upstream network before the edge itself is added. The
        // arguments stay valid, as they refer to the network and to the caller's strings, not to
        // the model.
        AddConnectable(source.sourcePrimPath);
        std::string fromNode = source.sourcePrimPath.GetString();
        // Reading a container's input means reading its interface from inside; its outputs are
        // read from the other node.
        if (from->isContainer) {
            fromNode += source.sourceType == AttributeType::Input ? "#inputs" : "#outputs";
        }
        std::string fromPort;
        if (source.sourceType == AttributeType::Input) {
            fromPort = InputPortId(source.sourceName);
        } else if (source.sourceType == AttributeType::Output) {
            fromPort = OutputPortId(source.sourceName);
        } else {
            // The source node has been added by now, but a source that is neither input nor output
            // gets no edge.
            return;
        }
        GraphEdge edge;
        // Linking output rgb of /M/Tex to input color of /M/Surf gives
        // "/M/Tex:out:rgb->/M/Surf:in:color". It is built before the moves below, which leave
        // fromNode and fromPort unusable.
        edge.id = fromNode + ":" + fromPort + "->" + toNode + ":" + toPort;
        edge.fromNode = std::move(fromNode);
        edge.fromPort = std::move(fromPort);
        edge.toNode = toNode;
        edge.toPort = toPort;
        // A starting colour; ColourEdges replaces it when the build ends.
        edge.color = {0.62f, 0.7f, 0.86f, 1.0f};
        _model.edges.push_back(std::move(edge));
    }

    const usd::Stage& _stage;
    const usd::shade::MaterialNetwork& _network;
    const InputsNodePositions& _inputsPositions;
    GraphModel& _model;
    std::unordered_set<std::string> _visited;
};

// Gives edges that leave the same port the same colour, so a fan-out reads as one signal.
void ColourEdges(GraphModel& model)
{
    std::unordered_map<std::string, std::size_t> sources;
    for (GraphEdge& edge : model.edges) {
        // The size is read before the insertion, so a new source port gets the next free index and
        // a known one keeps its own. Edges from ports A, B, A get the indexes 0, 1, 0.
        const auto [entry, added] = sources.emplace(edge.fromNode + "\n" + edge.fromPort, sources.size());
        edge.color = EdgePaletteColor(entry->second);
    }
}

} // namespace

std::string InputPortId(const pxr::TfToken& name) { return "in:" + name.GetString(); }

std::string OutputPortId(const pxr::TfToken& name) { return "out:" + name.GetString(); }

// Maps a node id back to its prim: "/M/G#inputs" and "/M/G#outputs" both give /M/G. An id without
// '#' is used whole, because substr accepts npos as a length, and an empty id gives the empty
// path.
pxr::SdfPath NodeIdToPrimPath(const std::string& nodeId)
{
    const std::string path = nodeId.substr(0, nodeId.find('#'));
    return path.empty() ? pxr::SdfPath() : pxr::SdfPath(path);
}

Color EdgePaletteColor(std::size_t index)
{
    static constexpr std::array<Color, 12> kPalette = {{
        {0.4f, 0.7f, 1.0f, 1.0f},
        {1.0f, 0.62f, 0.3f, 1.0f},
        {0.45f, 0.85f, 0.5f, 1.0f},
        {0.95f, 0.45f, 0.62f, 1.0f},
        {0.95f, 0.85f, 0.35f, 1.0f},
        {0.74f, 0.6f, 1.0f, 1.0f},
        {0.35f, 0.85f, 0.85f, 1.0f},
        {0.98f, 0.4f, 0.35f, 1.0f},
        {0.7f, 0.9f, 0.3f, 1.0f},
        {0.92f, 0.56f, 0.92f, 1.0f},
        {0.8f, 0.68f, 0.5f, 1.0f},
        {0.55f, 0.62f, 0.98f, 1.0f},
    }};
    // Wraps around after 12 colours, so index 12 looks like index 0 and larger graphs repeat
    // colours.
    return kPalette[index % kPalette.size()];
}

// Returns the text to show in place of a graph, or nothing on success. The early returns leave the
// model untouched. On success nodes and edges are appended to it, so the caller passes in an empty
// model to get this material alone.
std::optional<std::string> BuildMaterialGraph(const usd::Stage& stage, const pxr::SdfPath& selected,
                                              const InputsNodePositions& inputsPositions,
                                              render::graph::GraphModel& model)
{
    if (!stage || selected.IsEmpty()) {
        return std::string(kNoSelectedObject);
    }
    const usd::shade::MaterialNetwork network = usd::shade::ReadBoundMaterialNetwork(stage, selected);
    if (!network.primFound) {
        return std::string(kNoSelectedObject);
    }
    if (network.materialPath.IsEmpty()) {
        return std::string(kNoMaterialBound);
    }
    Builder builder(stage, network, inputsPositions, model);
    // The material first, then every shader and node graph below it in
    // stage order (the network lists them so).
    for (std::size_t i = 0; i < network.subtreeCount; ++i) {
        // Connectables listed after the subtree are added only if some connection reaches them.
        // One already reached through an earlier edge is skipped here by the visited set.
        builder.AddConnectable(network.connectables[i].path);
    }
    // These steps need every node and edge in place, so they follow the loop; the layout runs
    // last.
    ColourEdges(model);
    render::graph::ApplyNodeExpansion(model);
    render::graph::GraphLayout::ApplyLayeredLayout(model);
    return std::nullopt;
}

} // namespace tavik::ui::materialgraph
