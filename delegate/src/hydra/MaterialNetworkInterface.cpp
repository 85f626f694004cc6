/*
 * Gives token-named access to a material network whose nodes are stored under SdfPath keys. Each
 * instance owns its network, so edits stay in it, and the public readers return copies that
 * callers can loop over while editing. Reading something that does not exist gives an empty
 * result. SetNodeType creates an unknown node and so has to come first when adding one; the other
 * node edits ignore it. Colour space and type name of a parameter are stored as extra parameters
 * beside it.
 */
#include "MaterialNetworkInterface.h"

#include <pxr/sdf/schema.h>

HDTAVIK_NAMESPACE_OPEN_SCOPE

namespace {

// Node names are the full path text, so this and NodeName undo each other: "/M/tex" goes to a path
// and back unchanged.
SdfPath NodePath(const TfToken& nodeName)
{
    return SdfPath(nodeName.GetString());
}

TfToken NodeName(const SdfPath& path)
{
    return TfToken(path.GetString());
}

} // namespace

// For "file" this gives "colorSpace:file". The prefix is what IsMetadataParameter uses to tell
// metadata from real parameters.
TfToken HdTavikColorSpaceParameterName(const TfToken& paramName)
{
    return TfToken(SdfFieldKeys->ColorSpace.GetString() + ":" + paramName.GetString());
}

TfToken HdTavikTypeNameParameterName(const TfToken& paramName)
{
    return TfToken("typeName:" + paramName.GetString());
}

// Both arguments are taken by value and moved in, so later edits do not reach a network the caller
// passed as a copy.
HdTavikMaterialNetworkInterface::HdTavikMaterialNetworkInterface(SdfPath materialPrimPath,
                                                                 HdTavikMaterialInput network)
    : _materialPrimPath(std::move(materialPrimPath)), _network(std::move(network))
{
}

VtValue HdTavikMaterialNetworkInterface::GetMaterialConfigValue(const TfToken& key) const
{
    const auto it = _network.config.find(key);
    return it == _network.config.end() ? VtValue() : it->second;
}

// The pointer leads into _network and is null for an unknown name; use it within the call and do
// not keep it across edits of the node map.
const HdTavikNetworkNode* HdTavikMaterialNetworkInterface::_FindNode(const TfToken& nodeName) const
{
    const auto it = _network.nodes.find(NodePath(nodeName));
    return it == _network.nodes.end() ? nullptr : &it->second;
}

HdTavikNetworkNode* HdTavikMaterialNetworkInterface::_FindNode(const TfToken& nodeName)
{
    const auto it = _network.nodes.find(NodePath(nodeName));
    return it == _network.nodes.end() ? nullptr : &it->second;
}

TfTokenVector HdTavikMaterialNetworkInterface::GetNodeNames() const
{
    TfTokenVector names;
    names.reserve(_network.nodes.size());
    for (const auto& [path, node] : _network.nodes) {
        names.push_back(NodeName(path));
    }
    return names;
}

// An empty token can mean an unknown node or one without a type; DocumentBuilder relies on this to
// detect dangling connections.
TfToken HdTavikMaterialNetworkInterface::GetNodeType(const TfToken& nodeName) const
{
    const HdTavikNetworkNode* node = _FindNode(nodeName);
    return node ? node->nodeTypeId : TfToken();
}

// Metadata entries are listed too, so callers have to filter out the prefixed names.
TfTokenVector HdTavikMaterialNetworkInterface::GetAuthoredNodeParameterNames(const TfToken& nodeName) const
{
    TfTokenVector names;
    if (const HdTavikNetworkNode* node = _FindNode(nodeName)) {
        for (const auto& [name, value] : node->parameters) {
            names.push_back(name);
        }
    }
    return names;
}

VtValue HdTavikMaterialNetworkInterface::GetNodeParameterValue(const TfToken& nodeName,
                                                               const TfToken& paramName) const
{
    const HdTavikNetworkNode* node = _FindNode(nodeName);
    if (!node) {
        return {};
    }
    const auto it = node->parameters.find(paramName);
    return it == node->parameters.end() ? VtValue() : it->second;
}

// Collects the value and its two metadata entries. Metadata counts only if it holds a TfToken; a
// std::string there leaves the field empty.
HdTavikMaterialNetworkInterface::NodeParamData HdTavikMaterialNetworkInterface::GetNodeParameterData(
    const TfToken& nodeName, const TfToken& paramName) const
{
    NodeParamData data;
    data.value = GetNodeParameterValue(nodeName, paramName);
    const VtValue colorSpace = GetNodeParameterValue(nodeName, HdTavikColorSpaceParameterName(paramName));
    if (colorSpace.IsHolding<TfToken>()) {
        data.colorSpace = colorSpace.UncheckedGet<TfToken>();
    }
    const VtValue typeName = GetNodeParameterValue(nodeName, HdTavikTypeNameParameterName(paramName));
    if (typeName.IsHolding<TfToken>()) {
        data.typeName = typeName.UncheckedGet<TfToken>();
    }
    return data;
}

TfTokenVector HdTavikMaterialNetworkInterface::GetNodeInputConnectionNames(const TfToken& nodeName) const
{
    TfTokenVector names;
    if (const HdTavikNetworkNode* node = _FindNode(nodeName)) {
        for (const auto& [name, connections] : node->inputConnections) {
            names.push_back(name);
        }
    }
    return names;
}

HdTavikMaterialNetworkInterface::InputConnectionVector HdTavikMaterialNetworkInterface::GetNodeInputConnection(
    const TfToken& nodeName, const TfToken& inputName) const
{
    InputConnectionVector result;
    const HdTavikNetworkNode* node = _FindNode(nodeName);
    if (!node) {
        return result;
    }
    const auto it = node->inputConnections.find(inputName);
    if (it == node->inputConnections.end()) {
        return result;
    }
    for (const HdTavikNetworkConnection& connection : it->second) {
        result.push_back({NodeName(connection.upstreamNode), connection.upstreamOutputName});
    }
    return result;
}

// The flag tells a missing terminal (false, with an empty connection) from one that is present.
HdTavikMaterialNetworkInterface::InputConnectionResult HdTavikMaterialNetworkInterface::GetTerminalConnection(
    const TfToken& terminalName) const
{
    const auto it = _network.terminals.find(terminalName);
    if (it == _network.terminals.end()) {
        return {false, {}};
    }
    return {true, {NodeName(it->second.upstreamNode), it->second.upstreamOutputName}};
}

// Connections and terminals that name the node stay; GetNodeType then returns empty for it, and
// the gathering in DocumentBuilder skips it with a warning.
void HdTavikMaterialNetworkInterface::DeleteNode(const TfToken& nodeName)
{
    _network.nodes.erase(NodePath(nodeName));
}

void HdTavikMaterialNetworkInterface::SetNodeType(const TfToken& nodeName, const TfToken& nodeType)
{
    _network.nodes[NodePath(nodeName)].nodeTypeId = nodeType;
}

// Leaves the colour space and type name entries alone; SetNodeParameterData replaces all three
// together.
void HdTavikMaterialNetworkInterface::SetNodeParameterValue(const TfToken& nodeName, const TfToken& paramName,
                                                            const VtValue& value)
{
    if (HdTavikNetworkNode* node = _FindNode(nodeName)) {
        node->parameters[paramName] = value;
    }
}

void HdTavikMaterialNetworkInterface::SetNodeParameterData(const TfToken& nodeName, const TfToken& paramName,
                                                           const NodeParamData& data)
{
    HdTavikNetworkNode* node = _FindNode(nodeName);
    if (!node) {
        return;
    }
    node->parameters[paramName] = data.value;
    const std::pair<TfToken, TfToken> metadata[] = {
        {HdTavikColorSpaceParameterName(paramName), data.colorSpace},
        {HdTavikTypeNameParameterName(paramName), data.typeName},
    };
    // An empty token erases the entry, so no stale metadata stays behind; HdTavikMatchDefinitions
    // clears an authored type name this way.
    for (const auto& [name, token] : metadata) {
        if (token.IsEmpty()) {
            node->parameters.erase(name);
        } else {
            node->parameters[name] = VtValue(token);
        }
    }
}

// Removes this one name; metadata of the parameter keeps its own entries, which _AddNodeInputs
// passes over.
void HdTavikMaterialNetworkInterface::DeleteNodeParameter(const TfToken& nodeName, const TfToken& paramName)
{
    if (HdTavikNetworkNode* node = _FindNode(nodeName)) {
        node->parameters.erase(paramName);
    }
}

// Replaces the whole list. An empty list keeps the input, which GetNodeInputConnectionNames still
// returns; DeleteNodeInputConnection removes the name as well.
void HdTavikMaterialNetworkInterface::SetNodeInputConnection(const TfToken& nodeName, const TfToken& inputName,
                                                             const InputConnectionVector& connections)
{
    HdTavikNetworkNode* node = _FindNode(nodeName);
    if (!node) {
        return;
    }
    std::vector<HdTavikNetworkConnection>& stored = node->inputConnections[inputName];
    stored.clear();
    for (const InputConnection& connection : connections) {
        stored.push_back({NodePath(connection.upstreamNodeName), connection.upstreamOutputName});
    }
}

void HdTavikMaterialNetworkInterface::DeleteNodeInputConnection(const TfToken& nodeName, const TfToken& inputName)
{
    if (HdTavikNetworkNode* node = _FindNode(nodeName)) {
        node->inputConnections.erase(inputName);
    }
}

// Adds or replaces the terminal without checking that the upstream node exists.
void HdTavikMaterialNetworkInterface::SetTerminalConnection(const TfToken& terminalName,
                                                            const InputConnection& connection)
{
    _network.terminals[terminalName] = {NodePath(connection.upstreamNodeName), connection.upstreamOutputName};
}

void HdTavikMaterialNetworkInterface::DeleteTerminal(const TfToken& terminalName)
{
    _network.terminals.erase(terminalName);
}

HDTAVIK_NAMESPACE_CLOSE_SCOPE
