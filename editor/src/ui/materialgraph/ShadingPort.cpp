/*
 * Turns a graph port reference into a port of a prim and lets that port be authored on demand.
 * ResolvePort combines two sources: the attribute on the prim and the ports its shader definition
 * declares. A port that is declared but not authored carries the declared type, which Create later
 * needs to author it.
 */
#include "ui/materialgraph/ShadingPort.h"

#include "ui/materialgraph/MaterialGraphBuild.h"
#include "usd/Error.h"
#include "usd/shade/MaterialNetwork.h"

#include <algorithm>

namespace tavik::ui::materialgraph {

bool ShadingPort::IsAuthored() const { return isInput ? input.IsDefined() : output.IsDefined(); }

// IsAuthored comes first so that an undefined attribute is not asked for its connections.
bool ShadingPort::HasConnectedSource() const { return IsAuthored() && Attribute().HasConnectedSource(); }

std::string ShadingPort::GetDisplayName() const
{
    return owner.GetPrim().GetName().GetString() + "." + (isInput ? "inputs:" : "outputs:") + name.GetString();
}

bool ShadingPort::Create()
{
    if (IsAuthored()) {
        return true;
    }
    if (!typeName) {
        return false;
    }
    try {
        if (isInput) {
            input = owner.CreateInput(name, typeName);
        } else {
            output = owner.CreateOutput(name, typeName);
        }
    } catch (const usd::Error&) {
        return false;
    }
    return IsAuthored();
}

const usd::shade::ShadingAttribute& ShadingPort::Attribute() const
{
    // Input and Output are different types; the cast gives both branches their common base, so the
    // reference binds to the member and not to a temporary.
    return isInput ? static_cast<const usd::shade::ShadingAttribute&>(input) : output;
}

std::optional<ShadingPort> ResolvePort(const usd::Stage& stage, const render::graph::GraphPortRef& ref)
{
    if (!stage || ref.nodeId.empty()) {
        return std::nullopt;
    }
    const pxr::SdfPath path = NodeIdToPrimPath(ref.nodeId);
    if (path.IsEmpty() || !path.IsPrimPath()) {
        return std::nullopt;
    }
    const usd::Prim prim = stage.GetPrimAtPath(path);
    if (!prim) {
        return std::nullopt;
    }
    ShadingPort port;
    port.owner = usd::shade::ConnectableAPI(prim);
    // The prefix is cut off by its length: "in:roughness" gives the input "roughness".
    if (ref.portId.starts_with("in:")) {
        port.name = pxr::TfToken(ref.portId.substr(3));
        port.isInput = true;
        port.input = port.owner.GetInput(port.name);
    } else if (ref.portId.starts_with("out:")) {
        port.name = pxr::TfToken(ref.portId.substr(4));
        port.isInput = false;
        port.output = port.owner.GetOutput(port.name);
    } else {
        return std::nullopt;
    }
    const bool authored = port.IsAuthored();
    // The authored type is set first, so the declared type below only fills a gap.
    if (authored) {
        port.typeName = port.Attribute().GetTypeName();
    }
    std::vector<usd::shade::NetworkPort> inputs, outputs;
    if (usd::shade::ReadDeclaredPorts(stage, path, &inputs, &outputs)) {
        const std::vector<usd::shade::NetworkPort>& declared = port.isInput ? inputs : outputs;
        const auto found = std::find_if(declared.begin(), declared.end(),
                                        [&](const usd::shade::NetworkPort& p) { return p.name == port.name; });
        if (found != declared.end()) {
            port.acceptsConnections = port.isInput ? found->connectable : true;
            if (!port.typeName) {
                port.typeName = found->typeName;
            }
        }
    }
    // Without a type Create could not author the port, so it counts as absent.
    if (!authored && !port.typeName) {
        return std::nullopt;
    }
    return port;
}

} // namespace tavik::ui::materialgraph
