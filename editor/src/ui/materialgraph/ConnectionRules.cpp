/*
 * Decides whether two graph ports may be linked and which of them is written. ResolveConnection
 * looks both ports up on the stage, orders them into target and source by direction and nesting,
 * then runs its checks and stops at the first that fails, leaving a text for the user. The order
 * of the checks therefore decides which reason is shown. Nothing is written to the stage here; the
 * caller gets the ordered pair.
 */
#include "ui/materialgraph/ConnectionRules.h"

#include "usd/Error.h"
#include "usd/shade/MaterialNetwork.h"

#include <pxr/sdf/fileFormat.h>
#include <pxr/sdf/layer.h>

namespace tavik::ui::materialgraph {

namespace {

const pxr::TfToken kMaterial("Material");

// A contains B when B's path lies below A's (equal prims never get here).
bool Contains(const usd::Prim& a, const usd::Prim& b) { return b.GetPath().HasPrefix(a.GetPath()); }

std::string TypeText(const ShadingPort& port) { return port.typeName.GetAsToken().GetString(); }

// When a port is only declared, OpenUSD cannot be asked; these are its
// encapsulation rules for the four pairings.
bool DeclaredConnectionAllowed(const ShadingPort& target, const ShadingPort& source)
{
    const usd::Prim targetPrim = target.owner.GetPrim();
    const usd::Prim sourcePrim = source.owner.GetPrim();
    const pxr::SdfPath targetParent = targetPrim.GetPath().GetParentPath();
    const pxr::SdfPath sourceParent = sourcePrim.GetPath().GetParentPath();
    // An input may read an output of a sibling, or, if it belongs to a Material, an output of a
    // direct child.
    if (target.isInput && !source.isInput) {
        return targetParent == sourceParent ||
               (sourceParent == targetPrim.GetPath() && targetPrim.IsA(kMaterial));
    }
    // Only the direct parent counts. An input of /M/G/S may read an input of the container /M/G,
    // but not one of /M, although /M also contains it.
    if (target.isInput && source.isInput) {
        return targetParent == sourcePrim.GetPath() && source.owner.IsContainer();
    }
    if (!target.isInput && !source.isInput) {
        return target.owner.IsContainer() && sourceParent == targetPrim.GetPath();
    }
    // An output reading from an input is refused. ResolveConnection does not ask for it, because
    // it makes the input the target of a mixed pair.
    return false;
}

bool UsdAllows(const ShadingPort& target, const ShadingPort& source)
{
    // CanConnect works on attributes, so both ports must be authored; one merely declared port is
    // enough to fall back to the path rules.
    if (target.IsAuthored() && source.IsAuthored()) {
        return usd::shade::ConnectableAPI::CanConnect(target.Attribute(), source.Attribute());
    }
    return DeclaredConnectionAllowed(target, source);
}

} // namespace

std::string EditRefusal(const usd::Stage& stage, const usd::Prim& prim, const std::string& what)
{
    // The prim is tested before the layer, so a missing prim gets the instance text even when the
    // layer is read-only too.
    if (!prim || prim.IsInstanceProxy() || prim.IsInPrototype()) {
        return what + " is part of an instance and cannot be edited";
    }
    const pxr::SdfLayerHandle layer = stage.GetEditTarget().GetLayer();
    // A layer may permit edits while its file format does not support them, so both are asked.
    if (!layer || !layer->PermissionToEdit() || !layer->GetFileFormat() || !layer->GetFileFormat()->SupportsEditing()) {
        return "edit layer is read-only for " + what;
    }
    return {};
}

std::optional<ShadingConnection> ResolveConnection(const usd::Stage& stage, const render::graph::GraphPortRef& a,
                                                   const render::graph::GraphPortRef& b, std::string& reason)
{
    try {
        std::optional<ShadingPort> first = ResolvePort(stage, a);
        std::optional<ShadingPort> second = first ? ResolvePort(stage, b) : std::nullopt;
        if (!first || !second) {
            reason = "port no longer exists";
            return std::nullopt;
        }
        const usd::Prim firstPrim = first->owner.GetPrim();
        const usd::Prim secondPrim = second->owner.GetPrim();
        // This must come before the nesting test: HasPrefix is also true for equal paths, so a
        // prim would count as containing itself.
        if (firstPrim.GetPath() == secondPrim.GetPath()) {
            reason = "a node cannot connect to itself";
            return std::nullopt;
        }

        ShadingConnection c;
        if (first->isInput != second->isInput) {
            // The input becomes the target whichever port was given first.
            c = first->isInput ? ShadingConnection{*first, *second} : ShadingConnection{*second, *first};
        } else {
            const bool firstContainsSecond = Contains(firstPrim, secondPrim);
            if (!firstContainsSecond && !Contains(secondPrim, firstPrim)) {
                reason = first->isInput
                             ? "an input can only read from the input of the material or node graph that contains it"
                             : "two outputs can only be linked when one belongs to the material or node graph "
                               "containing the other";
                return std::nullopt;
            }
            // Inputs: the inner prim reads from the container's interface.
            // Outputs: the container's output exposes the inner one.
            const bool firstIsTarget = first->isInput ? !firstContainsSecond : firstContainsSecond;
            // Given inputs of /M and /M/S, the first contains the second, so /M/S becomes the
            // target and reads from /M. Given their outputs, /M becomes the target.
            c = firstIsTarget ? ShadingConnection{*first, *second} : ShadingConnection{*second, *first};
        }

        const std::string target = c.target.GetDisplayName();
        const std::string source = c.source.GetDisplayName();
        if (!c.target.acceptsConnections) {
            reason = target + " does not accept connections (shader definition)";
            return std::nullopt;
        }
        if (!UsdAllows(c.target, c.source)) {
            reason = "USD does not allow connecting " + target + " to " + source;
            return std::nullopt;
        }
        // Skipped when either type is unknown. The comparison uses the underlying value type, so
        // roles do not matter: color3f and float3 match.
        if (c.target.typeName && c.source.typeName && c.target.typeName.GetType() != c.source.typeName.GetType()) {
            reason = "type mismatch: " + target + " is " + TypeText(c.target) + ", " + source + " is " +
                     TypeText(c.source);
            return std::nullopt;
        }
        const usd::Prim targetPrim = c.target.owner.GetPrim();
        const usd::Prim sourcePrim = c.source.owner.GetPrim();
        // If B already reads from A, linking an input of A to an output of B is refused, because
        // walking upstream from the source B reaches the target A. Links that touch a container
        // skip this test.
        if (!c.target.owner.IsContainer() && !c.source.owner.IsContainer() &&
            usd::shade::UpstreamReaches(stage, sourcePrim.GetPath(), targetPrim.GetPath())) {
            reason = "connecting " + source + " to " + target + " would create a cycle";
            return std::nullopt;
        }
        // Only the target has to be editable, since the connection is written there and the source
        // is just read.
        if (std::string refusal = EditRefusal(stage, targetPrim, target); !refusal.empty()) {
            reason = std::move(refusal);
            return std::nullopt;
        }
        return c;
    } catch (const usd::Error&) {
        // The stage changed under the request (a prim went away mid-check).
        reason = "port no longer exists";
        return std::nullopt;
    }
}

} // namespace tavik::ui::materialgraph
