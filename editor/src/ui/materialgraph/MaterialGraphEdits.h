#pragma once

#include "scene/UndoHistory.h"
#include "ui/graph/GraphModel.h"
#include "ui/materialgraph/MaterialGraphBuild.h"
#include "usd/Stage.h"

#include <functional>
#include <string>

// The material graph's edits of its network: connect, disconnect, node moves
// and expansion states, each one labelled undo step of the shared history.
// Refusals go to the application log as warnings prefixed by the operation
// ("Connect: ", ...); a refused or failed edit changes nothing.
namespace tavik::ui::materialgraph {

struct EditContext {
    usd::Stage stage;
    functions::Clipboard* history = nullptr; // without one, edits run directly
};

// Runs `edit` as one step labelled `label` (recorded only when it returns
// true). An access-layer error inside the edit is logged under `operation`
// and counts as false.
bool RecordEdit(const EditContext& context, const std::string& operation, std::string label,
                const std::function<bool()>& edit);

bool CanConnectPorts(const usd::Stage& stage, const render::graph::GraphPortRef& a,
                     const render::graph::GraphPortRef& b);

// "Connect <source> -> <target>": authors declared-only ports, then connects
// (replacing the target's connections). When USD refuses the connect or a
// port cannot be authored, what the step authored is taken back.
bool ConnectPorts(const EditContext& context, const render::graph::GraphPortRef& a,
                  const render::graph::GraphPortRef& b);

// "Disconnect <port>": removes every connection of the port; false when it
// has none.
bool DisconnectPort(const EditContext& context, const render::graph::GraphPortRef& port);

// "Move Node": writes, in UsdUI node units, the position of the moved node
// and of every node the layout placed, so that no other node moves on the
// rebuild. "#inputs" nodes' positions are kept in `inputsPositions` only, as
// no prim stores them; false (no step) when no position was written.
bool CommitNodeMove(const EditContext& context, const render::graph::GraphModel& model, const std::string& nodeId,
                    InputsNodePositions& inputsPositions);

// "Expand Node" / "Minimize Node" / "Collapse Node" on the node's prim (both
// boundary nodes of a container share the container's state).
bool SetNodeExpansion(const EditContext& context, const std::string& nodeId,
                      render::graph::GraphNodeExpansion expansion);

} // namespace tavik::ui::materialgraph
