#pragma once

#include "ui/graph/GraphModel.h"
#include "ui/materialgraph/ShadingPort.h"
#include "usd/Stage.h"

#include <optional>
#include <string>

namespace tavik::ui::materialgraph {

// A connection request put in order: `target` receives the connection and is
// written, `source` is what it reads from.
struct ShadingConnection {
    ShadingPort target;
    ShadingPort source;
};

// Checks a link between two graph ports, given in either order, against the
// network: both resolve, different prims, an input/output pairing that
// nesting allows, a target that accepts connections, what USD allows, equal
// value types, no cycle, an editable target. On refusal `reason` holds the
// text of the first rule that failed.
std::optional<ShadingConnection> ResolveConnection(const usd::Stage& stage, const render::graph::GraphPortRef& a,
                                                   const render::graph::GraphPortRef& b, std::string& reason);

// Why edits to the prim are refused, named by `what` (a port's display name
// or a node id); empty when they are not. A missing prim, an instance proxy
// or a prim of a prototype: "<what> is part of an instance and cannot be
// edited"; an edit target whose layer may not be edited: "edit layer is
// read-only for <what>".
std::string EditRefusal(const usd::Stage& stage, const usd::Prim& prim, const std::string& what);

} // namespace tavik::ui::materialgraph
