/*
 * Turns a material network into a MaterialX document in steps that share one mutable network
 * interface. Preparation renames node types to nodedef names, which definition matching then looks
 * up directly in the library, so matching first would miss nodes that still have USD names.
 * Building reads the edited network through DocumentBuilder, which gathers the nodes upstream of
 * the terminal, creates them, wires them and then adds the terminal. The sRGB texture nodes found
 * by preparation are applied to the finished document, matched by the MaterialX name derived from
 * the Hydra path.
 */
#include "MaterialNetwork.h"

#include "MtlxNames.h"

#include "MaterialLibrary.h"

#include <MaterialXCore/Exception.h>

#include <pxr/tf/diagnostic.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/schema.h>

#include <map>
#include <unordered_map>

HDTAVIK_NAMESPACE_OPEN_SCOPE

namespace mx = MaterialX;

namespace {

using Connection = HdTavikMaterialNetworkInterface::InputConnection;

// Hydra node type to MaterialX nodedef name.
const std::unordered_map<std::string, std::string>& NodeTypeMap()
{
    // Several readers share a nodedef: normal, point and vector primvars are all read as vector3.
    // A type absent here is taken to be a nodedef name already. Built once on first use and only
    // read afterwards, so parallel conversions can share it.
    static const std::unordered_map<std::string, std::string> map = {
        {"UsdPreviewSurface", "ND_UsdPreviewSurface_surfaceshader"},
        {"UsdUVTexture", "ND_UsdUVTexture_23"},
        {"UsdTransform2d", "ND_UsdTransform2d"},
        {"UsdPrimvarReader_float", "ND_UsdPrimvarReader_float"},
        {"UsdPrimvarReader_float2", "ND_UsdPrimvarReader_vector2"},
        {"UsdPrimvarReader_float3", "ND_UsdPrimvarReader_vector3"},
        {"UsdPrimvarReader_float4", "ND_UsdPrimvarReader_vector4"},
        {"UsdPrimvarReader_normal", "ND_UsdPrimvarReader_vector3"},
        {"UsdPrimvarReader_point", "ND_UsdPrimvarReader_vector3"},
        {"UsdPrimvarReader_vector", "ND_UsdPrimvarReader_vector3"},
        {"UsdPrimvarReader_int", "ND_UsdPrimvarReader_integer"},
        {"UsdPrimvarReader_string", "ND_UsdPrimvarReader_string"},
        {"UsdPrimvarReader_matrix", "ND_UsdPrimvarReader_matrix44"},
    };
    return map;
}

// USD value type name to MaterialX type.
const std::unordered_map<std::string, std::string>& ValueTypeMap()
{
    static const std::unordered_map<std::string, std::string> map = {
        {"bool", "boolean"},        {"int", "integer"},           {"intarray", "integerarray"},
        {"float", "float"},         {"floatarray", "floatarray"}, {"color3f", "color3"},
        {"color3fArray", "color3array"}, {"color4f", "color4"},   {"color4fArray", "color4array"},
        {"float2", "vector2"},      {"float2Array", "vector2array"}, {"float3", "vector3"},
        {"float3Array", "vector3array"}, {"float4", "vector4"},   {"float4Array", "vector4array"},
        {"matrix3d", "matrix33"},   {"matrix4d", "matrix44"},     {"asset", "filename"},
        {"string", "string"},       {"stringArray", "stringarray"},
    };
    return map;
}

const TfToken& UsdUVTextureType()
{
    static const TfToken token("UsdUVTexture");
    return token;
}

// The nodedef name a Hydra node type stands for; MaterialX names map to
// themselves.
std::string NodeDefName(const TfToken& type)
{
    const auto it = NodeTypeMap().find(type.GetString());
    return it == NodeTypeMap().end() ? type.GetString() : it->second;
}

// Null when there is no library, when the name is not found, or when the child of that name is not
// a nodedef. Callers test the result and not the library.
mx::NodeDefPtr LibraryNodeDef(const mx::ConstDocumentPtr& library, const std::string& name)
{
    return library ? library->getChildOfType<mx::NodeDef>(name) : nullptr;
}

bool IsLamaNode(const mx::NodeDefPtr& nodeDef)
{
    const std::string& node = nodeDef->getNodeString();
    return node.size() > 3 && node.starts_with("Lama");
}

// The category given to a document node. A nodedef for node "mix" in namespace "studio" gives
// "studio:mix".
std::string QualifiedNodeString(const mx::NodeDefPtr& nodeDef)
{
    if (nodeDef->hasAttribute(mx::Element::NAMESPACE_ATTRIBUTE)) {
        return nodeDef->getNamespace() + ":" + nodeDef->getNodeString();
    }
    return nodeDef->getNodeString();
}

// Metadata sits beside the parameters under prefixed names: "colorSpace:file" and "typeName:file"
// describe "file". GetNodeParameterData folds them into the parameter they describe, so they must
// not become inputs of their own.
bool IsMetadataParameter(const TfToken& name)
{
    static const std::string colorSpace = SdfFieldKeys->ColorSpace.GetString() + ":";
    return name.GetString().starts_with(colorSpace) || name.GetString().starts_with("typeName:");
}

// One BuildDocument call.
class DocumentBuilder {
public:
    DocumentBuilder(const HdTavikMaterialNetworkInterface& network, const vynengine::material::MaterialLibrary& library)
        : _network(network), _library(library.document)
    {
    }

    // Call once per builder: _nodes is filled here and not cleared. The network is held by
    // reference and must outlive the call.
    mx::DocumentPtr Build(const TfToken& terminalNode);

private:
    struct Built {
        mx::NodePtr node;
        mx::NodeDefPtr nodeDef;
    };

    std::vector<TfToken> _Gather(const TfToken& terminalNode) const;
    mx::NodeDefPtr _FindNodeDef(const TfToken& type);
    void _AddNodeInputs(const TfToken& hydraNode, const mx::NodeDefPtr& nodeDef, const mx::NodePtr& node) const;
    void _ConnectNodeInputs(const TfToken& hydraNode, const mx::NodePtr& node) const;

    const HdTavikMaterialNetworkInterface& _network;
    const mx::DocumentPtr _library;
    mx::DocumentPtr _document;
    std::map<std::string, Built> _nodes; // by Hydra node name
};

// Depth-first walk with an explicit stack. The terminal starts out as visited, so it is left out
// of the result and a cycle leading back to it ends there; Build adds it separately. With a
// terminal fed by A and B, and B fed by C, the result is A, B, C.
std::vector<TfToken> DocumentBuilder::_Gather(const TfToken& terminalNode) const
{
    std::set<TfToken> visited{terminalNode};
    std::vector<TfToken> stack{terminalNode};
    std::vector<TfToken> discovered;
    while (!stack.empty()) {
        const TfToken name = stack.back();
        stack.pop_back();
        for (const TfToken& input : _network.GetNodeInputConnectionNames(name)) {
            for (const Connection& connection : _network.GetNodeInputConnection(name, input)) {
                const TfToken& upstream = connection.upstreamNodeName;
                if (_network.GetNodeType(upstream).IsEmpty()) {
                    TF_WARN("Could not find the connected Node '%s'", upstream.GetText());
                    continue;
                }
                // The insert result keeps a node shared by several inputs from being listed twice,
                // which would make addNode meet a taken name.
                if (visited.insert(upstream).second) {
                    discovered.push_back(upstream);
                    stack.push_back(upstream);
                }
            }
        }
    }
    return discovered;
}

mx::NodeDefPtr DocumentBuilder::_FindNodeDef(const TfToken& type)
{
    // TODO(hydra): OpenUSD's own MaterialX library lookup (nodedefs the
    // delegate's library lacks, imported into the document) is not available
    // without its imaging library; only the delegate's library is searched.
    return LibraryNodeDef(_library, NodeDefName(type));
}

// Writes the authored parameters as typed value inputs. The type comes from the typeName metadata
// if present ("color3f" becomes "color3"), otherwise from the nodedef's declaration, otherwise it
// is "string". A typeName missing from ValueTypeMap also gives "string", without asking the
// nodedef. nodeDef may be null, as it is for a terminal of unknown type.
void DocumentBuilder::_AddNodeInputs(const TfToken& hydraNode, const mx::NodeDefPtr& nodeDef,
                                     const mx::NodePtr& node) const
{
    for (const TfToken& name : _network.GetAuthoredNodeParameterNames(hydraNode)) {
        if (IsMetadataParameter(name)) {
            continue;
        }
        const HdTavikMaterialNetworkInterface::NodeParamData data = _network.GetNodeParameterData(hydraNode, name);
        std::string type;
        if (!data.typeName.IsEmpty()) {
            const auto it = ValueTypeMap().find(data.typeName.GetString());
            type = it == ValueTypeMap().end() ? std::string() : it->second;
        } else if (nodeDef) {
            if (const mx::InputPtr input = nodeDef->getActiveInput(name.GetString())) {
                type = input->getType();
            }
        }
        // For the terminal the connections are made first, so the input may already exist; it is
        // reused because MaterialX refuses a second child of the same name.
        mx::InputPtr input = node->getInput(name.GetString());
        if (!input) {
            input = node->addInput(name.GetString());
        }
        input->setType(type.empty() ? mx::STRING_TYPE_STRING : type);
        input->setValueString(HdTavikMtlxValueString(data.value));
        if (!data.colorSpace.IsEmpty()) {
            input->setColorSpace(data.colorSpace.GetString());
        }
    }
}

// Runs once the upstream nodes are in _nodes, because links can point to them in any order. A
// single-output upstream is linked by node name alone; a multi-output one also needs the output
// name, which its nodedef must declare. Several connections of one input write to the same
// element, so a later usable one replaces the node set before.
void DocumentBuilder::_ConnectNodeInputs(const TfToken& hydraNode, const mx::NodePtr& node) const
{
    for (const TfToken& inputName : _network.GetNodeInputConnectionNames(hydraNode)) {
        for (const Connection& connection : _network.GetNodeInputConnection(hydraNode, inputName)) {
            const auto upstream = _nodes.find(connection.upstreamNodeName.GetString());
            // Absent when the gathering dropped it or Build found no usable nodedef; the
            // connection is then skipped.
            if (upstream == _nodes.end()) {
                continue;
            }
            const mx::NodePtr& upstreamNode = upstream->second.node;
            mx::InputPtr input = node->getInput(inputName.GetString());
            if (upstreamNode->getType() != mx::MULTI_OUTPUT_TYPE_STRING) {
                if (!input) {
                    input = node->addInput(inputName.GetString(), upstreamNode->getType());
                }
                input->setConnectedNode(upstreamNode);
                continue;
            }
            const mx::OutputPtr output =
                upstream->second.nodeDef
                    ? upstream->second.nodeDef->getChildOfType<mx::Output>(connection.upstreamOutputName.GetString())
                    : nullptr;
            if (!output) {
                continue;
            }
            if (!input) {
                input = node->addInput(inputName.GetString(), output->getType());
            }
            input->setConnectedNode(upstreamNode);
            input->setOutputString(output->getName());
        }
    }
}

// Order matters: upstream nodes with their values, then the links between them, then the terminal,
// whose links need those nodes. The library is attached first so that nodedef lookups on new nodes
// can resolve.
mx::DocumentPtr DocumentBuilder::Build(const TfToken& terminalNode)
{
    _document = mx::createDocument();
    _document->setDataLibrary(_library);
    const VtValue version = _network.GetMaterialConfigValue(TfToken("mtlx:version"));
    _document->setVersionString(version.IsHolding<std::string>() ? version.UncheckedGet<std::string>() : "1.38");

    for (const TfToken& name : _Gather(terminalNode)) {
        const TfToken type = _network.GetNodeType(name);
        mx::NodeDefPtr nodeDef = _FindNodeDef(type);
        bool standIn = false;
        if (!nodeDef) {
            TF_WARN("NodeDef not found for Node '%s'", type.GetText());
            // An unknown type gets the category and type of ND_surface, so it stays in the graph
            // and can be linked. Without ND_surface in the library the node is left out, and
            // connections to it are skipped later.
            nodeDef = LibraryNodeDef(_library, "ND_surface");
            standIn = true;
            if (!nodeDef) {
                continue;
            }
        }
        // MaterialX refuses a taken name: two Hydra nodes of one MaterialX
        // name end the build.
        const mx::NodePtr node = _document->addNode(QualifiedNodeString(nodeDef),
                                                    HdTavikMtlxNameFromPath(SdfPath(name.GetString())),
                                                    nodeDef->getType());
        if (node->getNodeDef(mx::EMPTY_STRING, false)) {
            node->setNodeDefString(standIn ? type.GetString() : nodeDef->getName());
        }
        _AddNodeInputs(name, nodeDef, node);
        _nodes.emplace(name.GetString(), Built{node, nodeDef});
    }
    for (const auto& [name, built] : _nodes) {
        _ConnectNodeInputs(TfToken(name), built.node);
    }

    const TfToken terminalType = _network.GetNodeType(terminalNode);
    const mx::NodeDefPtr terminalDef = _FindNodeDef(terminalType);
    std::string type = mx::SURFACE_SHADER_TYPE_STRING;
    if (terminalDef) {
        type = terminalDef->getType();
    } else {
        TF_WARN("Unsupported terminal node type '%s' cannot find the associated NodeDef.", terminalType.GetText());
    }
    const std::string materialName = _network.GetMaterialPrimPath().GetName();
    // A terminal that is itself a material takes the prim's name, and no further material node is
    // added. createValidChildName gives way to upstream nodes that already hold a name, so the
    // terminal and material do not clash with them.
    const std::string baseName = type == mx::MATERIAL_TYPE_STRING ? materialName : HdTavikMtlxTerminalName(type);
    const mx::NodePtr terminal = _document->addNode(terminalDef ? QualifiedNodeString(terminalDef) : std::string(),
                                                    _document->createValidChildName(baseName), type);
    if (type != mx::MATERIAL_TYPE_STRING) {
        _document->addMaterialNode(_document->createValidChildName(materialName), terminal);
    }
    _ConnectNodeInputs(terminalNode, terminal);
    _AddNodeInputs(terminalNode, terminalDef, terminal);

    try {
        // MaterialX errors are caught for this call only; those raised while adding nodes leave
        // Build.
        _document->upgradeVersion();
    } catch (const mx::Exception&) {
        // An old document that cannot be upgraded is still used as it is.
    }
    return _document;
}

} // namespace

std::string HdTavikTokenOrStringValue(const VtValue& value)
{
    if (value.IsHolding<TfToken>()) {
        return value.UncheckedGet<TfToken>().GetString();
    }
    if (value.IsHolding<std::string>()) {
        return value.UncheckedGet<std::string>();
    }
    return {};
}

// Works in two passes because the texture handling recognises nodes by their Hydra type
// "UsdUVTexture", which the second pass replaces. The returned Hydra node names stay valid, as
// only node types are renamed.
std::set<TfToken> HdTavikPrepareNetwork(HdTavikMaterialNetworkInterface& network, const TfToken& surfaceNode)
{
    std::set<TfToken> colorFed;
    // Only direct connections count: a texture reaching diffuseColor through another node is not
    // in this set.
    for (const char* input : {"diffuseColor", "emissiveColor", "specularColor"}) {
        for (const Connection& connection : network.GetNodeInputConnection(surfaceNode, TfToken(input))) {
            colorFed.insert(connection.upstreamNodeName);
        }
    }
    static const TfToken wrapS("wrapS"), wrapT("wrapT"), sourceColorSpace("sourceColorSpace"), periodic("periodic");

    std::set<TfToken> srgbTextureNodes;
    const TfTokenVector nodes = network.GetNodeNames();
    for (const TfToken& node : nodes) {
        for (const TfToken& name : network.GetAuthoredNodeParameterNames(node)) {
            const VtValue value = network.GetNodeParameterValue(node, name);
            if (value.IsEmpty()) {
                network.DeleteNodeParameter(node, name);
            } else if (value.IsHolding<SdfAssetPath>()) {
                const std::string& resolved = value.UncheckedGet<SdfAssetPath>().GetResolvedPath();
                if (!resolved.empty()) {
                    // The resolved file becomes the authored path of a new SdfAssetPath, whose own
                    // resolved path is empty. Unresolved assets keep what was authored.
                    network.SetNodeParameterValue(node, name, VtValue(SdfAssetPath(resolved)));
                }
            }
        }
        if (network.GetNodeType(node) != UsdUVTextureType()) {
            continue;
        }
        for (const TfToken& wrap : {wrapS, wrapT}) {
            const std::string mode = HdTavikTokenOrStringValue(network.GetNodeParameterValue(node, wrap));
            if (mode == "repeat" || mode == "useMetadata") {
                network.SetNodeParameterValue(node, wrap, VtValue(periodic));
            }
        }
        const std::string colorSpace =
            HdTavikTokenOrStringValue(network.GetNodeParameterValue(node, sourceColorSpace));
        // An explicit "sRGB" is enough by itself; "auto" or no value counts only for a texture
        // that feeds a colour input. So "auto" into diffuseColor is marked, "auto" into roughness
        // alone is not, and neither is "raw".
        if (colorSpace == "sRGB" || ((colorSpace == "auto" || colorSpace.empty()) && colorFed.count(node))) {
            srgbTextureNodes.insert(node);
        }
        // Removed after being read; from here on the returned set carries the decision.
        network.DeleteNodeParameter(node, sourceColorSpace);
    }
    for (const TfToken& node : nodes) {
        const auto it = NodeTypeMap().find(network.GetNodeType(node).GetString());
        if (it != NodeTypeMap().end()) {
            network.SetNodeType(node, TfToken(it->second));
        }
    }
    return srgbTextureNodes;
}

// Expects nodedef names as node types, as left by HdTavikPrepareNetwork; a node whose type is not
// in the library is left untouched. The names are taken once up front, so conversion nodes
// inserted on the way are not visited themselves.
void HdTavikMatchDefinitions(HdTavikMaterialNetworkInterface& network, const mx::ConstDocumentPtr& libraryDocument)
{
    for (const TfToken& node : network.GetNodeNames()) {
        const mx::NodeDefPtr nodeDef = LibraryNodeDef(libraryDocument, network.GetNodeType(node).GetString());
        if (!nodeDef) {
            continue;
        }
        for (const TfToken& name : network.GetAuthoredNodeParameterNames(node)) {
            // Names with a colon include the metadata entries, which GetNodeParameterData still
            // needs later.
            if (name.GetString().find(':') != std::string::npos) {
                continue;
            }
            if (nodeDef->getActiveInput(name.GetString())) {
                HdTavikMaterialNetworkInterface::NodeParamData data = network.GetNodeParameterData(node, name);
                // Clearing the authored type makes _AddNodeInputs use the type that the nodedef
                // declares for this input.
                if (!data.typeName.IsEmpty()) {
                    data.typeName = TfToken();
                    network.SetNodeParameterData(node, name, data);
                }
                continue;
            }
            if (IsLamaNode(nodeDef)) {
                TF_WARN("HdTavik: %s ignores unsupported %s input '%s'", node.GetText(),
                        nodeDef->getNodeString().c_str(), name.GetText());
            }
            network.DeleteNodeParameter(node, name);
        }
        for (const TfToken& inputName : network.GetNodeInputConnectionNames(node)) {
            const mx::InputPtr input = nodeDef->getActiveInput(inputName.GetString());
            if (!input) {
                if (IsLamaNode(nodeDef)) {
                    TF_WARN("HdTavik: %s ignores unsupported %s input '%s'", node.GetText(),
                            nodeDef->getNodeString().c_str(), inputName.GetText());
                }
                network.DeleteNodeInputConnection(node, inputName);
                continue;
            }
            const std::string& inputType = input->getType();
            HdTavikMaterialNetworkInterface::InputConnectionVector connections =
                network.GetNodeInputConnection(node, inputName);
            bool rerouted = false;
            for (Connection& connection : connections) {
                const mx::NodeDefPtr upstreamDef =
                    LibraryNodeDef(libraryDocument, network.GetNodeType(connection.upstreamNodeName).GetString());
                const mx::OutputPtr output =
                    upstreamDef ? upstreamDef->getActiveOutput(connection.upstreamOutputName.GetString()) : nullptr;
                // An output that cannot be looked up, or a type pair without a conversion nodedef,
                // leaves the connection as it was.
                if (!output || output->getType() == inputType) {
                    continue;
                }
                const std::string convertName = "ND_convert_" + output->getType() + "_" + inputType;
                if (!LibraryNodeDef(libraryDocument, convertName)) {
                    continue;
                }
                // Built from upstream node, output and target type: "/M/tex" with color3 output
                // "rgb" into a vector3 input gives "/M/tex_rgb_to_vector3" of type
                // "ND_convert_color3_vector3". Inputs that need the same conversion therefore
                // share one node.
                const TfToken convertNode(connection.upstreamNodeName.GetString() + "_" +
                                          connection.upstreamOutputName.GetString() + "_to_" + inputType);
                // The type goes first because SetNodeType creates the node, while
                // SetNodeInputConnection ignores an unknown one. The old connection must be stored
                // on the converter before it is overwritten below.
                network.SetNodeType(convertNode, TfToken(convertName));
                network.SetNodeInputConnection(convertNode, TfToken("in"), {connection});
                connection = {convertNode, TfToken("out")};
                rerouted = true;
            }
            if (rerouted) {
                // The connections are a copy, so the rerouting takes effect only when written
                // back.
                network.SetNodeInputConnection(node, inputName, connections);
            }
        }
    }
}

mx::DocumentPtr HdTavikBuildDocument(const HdTavikMaterialNetworkInterface& network, const TfToken& terminalNode,
                                     const vynengine::material::MaterialLibrary& library)
{
    return DocumentBuilder(network, library).Build(terminalNode);
}

// Uses the same path-to-name function as Build, or the names would not meet. A texture outside the
// terminal's upstream graph has no node in the document and is skipped. A colour space already set
// on "file" is replaced.
void HdTavikMarkSrgbTextures(const mx::DocumentPtr& document, const std::set<TfToken>& srgbTextureNodes)
{
    std::set<std::string> names;
    for (const TfToken& node : srgbTextureNodes) {
        names.insert(HdTavikMtlxNameFromPath(SdfPath(node.GetString())));
    }
    for (mx::ElementPtr element : document->traverseTree()) {
        const mx::NodePtr node = element->asA<mx::Node>();
        if (!node || !names.count(node->getName())) {
            continue;
        }
        if (const mx::InputPtr file = node->getInput("file")) {
            file->setColorSpace("srgb_texture");
        }
    }
}

HDTAVIK_NAMESPACE_CLOSE_SCOPE
