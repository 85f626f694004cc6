#pragma once
// The delegate's editable view of one material network, shaped like
// OpenUSD's HdMaterialNetwork2 and its network interface (whose imaging
// library is not available here). The network is the entry's
// HdTavikMaterialInput as the scene feed fills it from UsdShade (nodes
// HdTavikNetworkNode, connections HdTavikNetworkConnection; a parameter's
// colour space and USD type name travel as extra parameters named
// "colorSpace:<name>" and "typeName:<name>"). The material conversion wraps
// a copy in an HdTavikMaterialNetworkInterface and edits only that copy, so
// the scene's network is never changed. Node names are the nodes' path texts.
// Not thread-safe: one interface belongs to one conversion.

#include "PxrNamespace.h"

#include "hdTavik/Entry.h"

#include <pxr/tf/token.h>
#include <pxr/vt/value.h>
#include <pxr/sdf/path.h>

#include <map>
#include <utility>
#include <vector>

HDTAVIK_NAMESPACE_OPEN_SCOPE

class HdTavikMaterialNetworkInterface final {
public:
    struct NodeParamData {
        VtValue value;
        TfToken colorSpace;
        TfToken typeName;
    };
    struct InputConnection {
        TfToken upstreamNodeName;
        TfToken upstreamOutputName;

        bool operator==(const InputConnection&) const = default;
    };
    using InputConnectionVector = std::vector<InputConnection>;
    using InputConnectionResult = std::pair<bool, InputConnection>;

    HdTavikMaterialNetworkInterface(SdfPath materialPrimPath, HdTavikMaterialInput network);

    const SdfPath& GetMaterialPrimPath() const { return _materialPrimPath; }
    VtValue GetMaterialConfigValue(const TfToken& key) const;
    const HdTavikMaterialInput& GetNetwork() const { return _network; }

    // Nodes in path order.
    TfTokenVector GetNodeNames() const;
    // Empty for a node the network does not have.
    TfToken GetNodeType(const TfToken& nodeName) const;
    TfTokenVector GetAuthoredNodeParameterNames(const TfToken& nodeName) const;
    VtValue GetNodeParameterValue(const TfToken& nodeName, const TfToken& paramName) const;
    NodeParamData GetNodeParameterData(const TfToken& nodeName, const TfToken& paramName) const;
    TfTokenVector GetNodeInputConnectionNames(const TfToken& nodeName) const;
    InputConnectionVector GetNodeInputConnection(const TfToken& nodeName, const TfToken& inputName) const;
    InputConnectionResult GetTerminalConnection(const TfToken& terminalName) const;

    void DeleteNode(const TfToken& nodeName);
    // Also creates the node when the network has none of that name.
    void SetNodeType(const TfToken& nodeName, const TfToken& nodeType);
    void SetNodeParameterValue(const TfToken& nodeName, const TfToken& paramName, const VtValue& value);
    // Stores the value and replaces (or removes, when empty) its colour
    // space and type name.
    void SetNodeParameterData(const TfToken& nodeName, const TfToken& paramName, const NodeParamData& data);
    void DeleteNodeParameter(const TfToken& nodeName, const TfToken& paramName);
    void SetNodeInputConnection(const TfToken& nodeName, const TfToken& inputName,
                                const InputConnectionVector& connections);
    void DeleteNodeInputConnection(const TfToken& nodeName, const TfToken& inputName);
    void SetTerminalConnection(const TfToken& terminalName, const InputConnection& connection);
    void DeleteTerminal(const TfToken& terminalName);

private:
    const HdTavikNetworkNode* _FindNode(const TfToken& nodeName) const;
    HdTavikNetworkNode* _FindNode(const TfToken& nodeName);

    SdfPath _materialPrimPath;
    HdTavikMaterialInput _network;
};

// The metadata parameter names of `paramName`.
TfToken HdTavikColorSpaceParameterName(const TfToken& paramName);
TfToken HdTavikTypeNameParameterName(const TfToken& paramName);

HDTAVIK_NAMESPACE_CLOSE_SCOPE
