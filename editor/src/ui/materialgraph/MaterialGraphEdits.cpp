/*
 * Checks and carries out changes to a shading network: port connections, node positions and node
 * expansion states. Connecting, disconnecting and setting an expansion are resolved and checked
 * against the stage first and only then reach RecordEdit; a node move checks each prim inside its
 * step, because it may write several. RecordEdit is the one way to the undo history and turns an
 * access-layer error into a logged false, so authoring belongs inside the callable passed to it.
 */
#include "ui/materialgraph/MaterialGraphEdits.h"

#include "logging/Logger.h"
#include "ui/materialgraph/ConnectionRules.h"
#include "usd/Error.h"
#include "usd/ui/NodeGraphNodeAPI.h"

namespace tavik::ui::materialgraph {

namespace {

using logging::LogLevel;
using logging::Logger;
using render::graph::GraphNodeExpansion;
using render::graph::GraphPortRef;

// Stored positions are in these units, model positions are not: CommitNodeMove writes a node at
// (480, 184) as (2, 2).
constexpr float kUnitWidth = 240.0f; // the material graph's node unit
constexpr float kUnitHeight = 92.0f;

void Warn(const std::string& text) { Logger::Log(text, LogLevel::Warning); }

// Takes back the ports a failed connect authored.
void RemoveCreated(const std::vector<const ShadingPort*>& created)
{
    // Each port has its own try block, so a failure to remove one still leaves the other its turn.
    for (const ShadingPort* port : created) {
        try {
            if (port->IsAuthored()) {
                port->owner.GetPrim().RemoveProperty(port->Attribute().GetFullName());
            }
        } catch (const usd::Error& error) {
            Warn(std::string("Connect: could not take back ") + port->GetDisplayName() + ": " + error.what());
        }
    }
}

// Authors both ends before connecting and remembers only those it authored itself. With an
// authored target and a declared-only source, `created` ends up holding just the source, so a
// refused connect removes that one and leaves the target in place.
bool Connect(ShadingPort& target, ShadingPort& source)
{
    std::vector<const ShadingPort*> created;
    for (ShadingPort* port : {&target, &source}) {
        // Read before Create, which makes it true; read afterwards, every port would seem to have
        // existed before and nothing would be taken back.
        const bool authored = port->IsAuthored();
        if (!port->Create()) {
            RemoveCreated(created);
            Warn("Connect: could not create " + target.GetDisplayName() + " or " + source.GetDisplayName());
            return false;
        }
        if (!authored) {
            created.push_back(port);
        }
    }
    bool connected = false;
    try {
        connected = target.Attribute().ConnectToSource(source.Attribute());
    } catch (const usd::Error&) {
        // A throw counts as a plain refusal, so the clean-up below still runs.
        connected = false;
    }
    if (!connected) {
        RemoveCreated(created);
        Warn("Connect: USD does not allow connecting " + target.GetDisplayName() + " to " + source.GetDisplayName());
    }
    return connected;
}

const char* ExpansionLabel(GraphNodeExpansion expansion)
{
    switch (expansion) {
    case GraphNodeExpansion::Minimized:
        return "Minimize Node";
    case GraphNodeExpansion::Closed:
        return "Collapse Node";
    default:
        return "Expand Node";
    }
}

// Every state but Minimized and Closed becomes "open", matching the default of ExpansionLabel; a
// new state needs a case in both.
pxr::TfToken ExpansionToken(GraphNodeExpansion expansion)
{
    switch (expansion) {
    case GraphNodeExpansion::Minimized:
        return pxr::TfToken("minimized");
    case GraphNodeExpansion::Closed:
        return pxr::TfToken("closed");
    default:
        return pxr::TfToken("open");
    }
}

// UsdUI's node hints of the prim, applied when it takes them; invalid when
// it does not.
usd::ui::NodeGraphNodeAPI AppliedHints(const usd::Prim& prim)
{
    // Apply itself writes to the prim's apiSchemas metadata, so this must be called inside the
    // recorded edit, not ahead of it.
    return usd::ui::NodeGraphNodeAPI::CanApply(prim) ? usd::ui::NodeGraphNodeAPI::Apply(prim)
                                                     : usd::ui::NodeGraphNodeAPI();
}

// The prim a node id names, or an invalid prim.
usd::Prim NodePrim(const usd::Stage& stage, const std::string& nodeId)
{
    const pxr::SdfPath path = NodeIdToPrimPath(nodeId);
    return path.IsEmpty() || !path.IsPrimPath() ? usd::Prim() : stage.GetPrimAtPath(path);
}

} // namespace

bool RecordEdit(const EditContext& context, const std::string& operation, std::string label,
                const std::function<bool()>& edit)
{
    // Only usd::Error is caught here; other exceptions pass on. The lambda refers to this
    // function's parameters, so the history has to run it before Record returns.
    const std::function<bool()> guarded = [&] {
        try {
            return edit();
        } catch (const usd::Error& error) {
            Warn(operation + ": " + error.what());
            return false;
        }
    };
    return context.history ? context.history->Record(std::move(label), guarded) : guarded();
}

bool CanConnectPorts(const usd::Stage& stage, const GraphPortRef& a, const GraphPortRef& b)
{
    // Applies the same rules as ConnectPorts but drops the reason, so merely asking does not log a
    // refusal here.
    std::string reason;
    return ResolveConnection(stage, a, b, reason).has_value();
}

bool ConnectPorts(const EditContext& context, const GraphPortRef& a, const GraphPortRef& b)
{
    std::string reason;
    std::optional<ShadingConnection> connection = ResolveConnection(context.stage, a, b, reason);
    if (!connection) {
        Warn("Connect: " + reason);
        return false;
    }
    const std::string label =
        "Connect " + connection->source.GetDisplayName() + " -> " + connection->target.GetDisplayName();
    return RecordEdit(context, "Connect", label, [&] { return Connect(connection->target, connection->source); });
}

bool DisconnectPort(const EditContext& context, const GraphPortRef& ref)
{
    std::optional<ShadingPort> port;
    // Resolving and checking happen outside RecordEdit, so they need their own catch for
    // access-layer errors.
    try {
        port = ResolvePort(context.stage, ref);
        if (!port || !port->HasConnectedSource()) {
            return false;
        }
        if (const std::string refusal = EditRefusal(context.stage, port->owner.GetPrim(), port->GetDisplayName());
            !refusal.empty()) {
            Warn("Disconnect: " + refusal);
            return false;
        }
    } catch (const usd::Error& error) {
        Warn(std::string("Disconnect: ") + error.what());
        return false;
    }
    return RecordEdit(context, "Disconnect", "Disconnect " + port->GetDisplayName(), [&] {
        // An invalid input as the source means no particular source: all connections go, not just
        // one.
        return port->Attribute().DisconnectSource(usd::shade::Input());
    });
}

bool CommitNodeMove(const EditContext& context, const render::graph::GraphModel& model, const std::string& nodeId,
                    InputsNodePositions& inputsPositions)
{
    if (!context.stage || model.FindNode(nodeId) == nullptr) {
        return false;
    }
    // The nodes the layout placed are written with the moved one: left to
    // the layout, they would jump around the moved node on the rebuild.
    return RecordEdit(context, "Move Node", "Move Node", [&] {
        bool written = false;
        for (const render::graph::GraphNode& node : model.nodes) {
            const bool moved = node.id == nodeId;
            if (!moved && node.positioned) {
                continue;
            }
            if (node.id.ends_with("#inputs")) {
                inputsPositions[node.id] = node.position; // no prim stores it
                continue;
            }
            // For an "#outputs" node this is the container prim, so the container's stored
            // position is that of its outputs node.
            const usd::Prim prim = NodePrim(context.stage, node.id);
            // A refusal is logged for the moved node alone; the other nodes are only written along
            // with it and are skipped silently, without failing the step.
            if (const std::string refusal = EditRefusal(context.stage, prim, node.id); !refusal.empty()) {
                if (moved) {
                    Warn("Move Node: " + refusal);
                }
                continue;
            }
            const usd::ui::NodeGraphNodeAPI hints = AppliedHints(prim);
            if (hints && hints.CreatePosAttr().Set(
                             pxr::GfVec2f(node.position.x / kUnitWidth, node.position.y / kUnitHeight))) {
                written = true;
            }
        }
        return written;
    });
}

bool SetNodeExpansion(const EditContext& context, const std::string& nodeId, GraphNodeExpansion expansion)
{
    if (!context.stage) {
        return false;
    }
    usd::Prim prim;
    try {
        prim = NodePrim(context.stage, nodeId);
        if (!prim) {
            return false;
        }
        if (const std::string refusal = EditRefusal(context.stage, prim, nodeId); !refusal.empty()) {
            // The prefix is the operation's name whatever state was asked for; only the step's
            // label follows `expansion`.
            Warn("Expand Node: " + refusal);
            return false;
        }
    } catch (const usd::Error& error) {
        Warn(std::string("Expand Node: ") + error.what());
        return false;
    }
    return RecordEdit(context, "Expand Node", ExpansionLabel(expansion), [&] {
        const usd::ui::NodeGraphNodeAPI hints = AppliedHints(prim);
        return hints && hints.CreateExpansionStateAttr().Set(ExpansionToken(expansion));
    });
}

} // namespace tavik::ui::materialgraph
