#pragma once

#include "ui/graph/GraphModel.h"
#include "usd/Stage.h"
#include "usd/shade/ConnectableAPI.h"

#include <pxr/sdf/valueTypeName.h>
#include <pxr/tf/token.h>

#include <optional>
#include <string>

namespace tavik::ui::materialgraph {

// One port of a material network, resolved from a graph port: an input or
// output of a connectable prim, authored or only declared by the prim's
// shader definition. Ports of boundary nodes are the container's own.
struct ShadingPort {
    usd::shade::ConnectableAPI owner;
    pxr::TfToken name; // base name
    bool isInput = true;
    // The attribute's type when authored, else the declared one.
    pxr::SdfValueTypeName typeName;
    // False only for an input its shader definition marks not connectable.
    bool acceptsConnections = true;
    usd::shade::Input input;
    usd::shade::Output output;

    bool IsAuthored() const;
    bool HasConnectedSource() const;
    // "Surface.inputs:roughness"
    std::string GetDisplayName() const;
    // Authors a declared-only port with its declared type on the owner; true
    // at once when authored, false without a type or when USD refuses.
    bool Create();
    // The input or output, whichever the port is.
    const usd::shade::ShadingAttribute& Attribute() const;
};

// The port a graph port names in the stage now; none when the node's prim
// or the port is gone, or the port is neither authored nor declared with a
// type.
std::optional<ShadingPort> ResolvePort(const usd::Stage& stage, const render::graph::GraphPortRef& ref);

} // namespace tavik::ui::materialgraph
