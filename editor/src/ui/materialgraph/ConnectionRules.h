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

// Whether edits to the prim are refused: an instance proxy or a prim of a
// prototype, or an edit target whose layer may not be edited.
bool IsUneditable(const usd::Stage& stage, const usd::Prim& prim);

} // namespace tavik::ui::materialgraph
