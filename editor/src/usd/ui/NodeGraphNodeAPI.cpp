#include "usd/ui/NodeGraphNodeAPI.h"

#include "usd/Conversions.h"
#include "usd/PythonBridge.h"

namespace tavik::usd::ui {

namespace bp = detail::bp;

namespace {

// Flag bits of one prim's hints as the helper returns them.
enum HintBits : int { kPos = 1, kSize = 2, kColor = 4, kOrder = 8, kExpansion = 16 };

constexpr char kNodeGraphSource[] = R"PY(
from pxr import Usd, UsdUI, Gf, Sdf, Vt

# The hints by attribute name, with the value type each must have; the
# schema's fallbacks stand in for what a prim does not author.
_NAMESPACE = "ui:nodegraph:node"
_HINTS = [("ui:nodegraph:node:pos", Gf.Vec2f), ("ui:nodegraph:node:size", Gf.Vec2f),
          ("ui:nodegraph:node:displayColor", Gf.Vec3f), ("ui:nodegraph:node:stackingOrder", int),
          ("ui:nodegraph:node:expansionState", str)]
_SLOTS = {name: slot for slot, (name, _) in enumerate(_HINTS)}
_fallbacks = None

def _schema_fallbacks():
    global _fallbacks
    if _fallbacks is None:
        definition = Usd.SchemaRegistry().FindAppliedAPIPrimDefinition("NodeGraphNodeAPI")
        _fallbacks = [definition.GetAttributeFallbackValue(name) if definition else None for name, _ in _HINTS]
    return _fallbacks

def _node_graph_hierarchy(stage):
    # Membership in the applied list is HasAPI for a single-apply schema, at
    # a third of HasAPI's cost through the bindings.
    applied = "NodeGraphNodeAPI"
    fallbacks = _schema_fallbacks()
    paths, types = [], []
    rows, flags, pos, size, color, order, expansion = [], [], [], [], [], [], []
    for index, prim in enumerate(stage.Traverse()):
        paths.append(prim.GetPath())
        types.append(prim.GetTypeName())
        if applied not in prim.GetAppliedSchemas():
            continue
        # Only the authored hints need a read: two calls per hint instead of
        # a schema object and five attribute reads per prim.
        values = list(fallbacks)
        for attribute in prim.GetAuthoredPropertiesInNamespace(_NAMESPACE):
            slot = _SLOTS.get(attribute.GetName())
            if slot is not None and isinstance(attribute, Usd.Attribute):
                values[slot] = attribute.Get()
        bits = 0
        for slot, (_, kind) in enumerate(_HINTS):
            if values[slot] is not None and isinstance(values[slot], kind):
                bits |= 1 << slot
        rows.append(index)
        flags.append(bits)
        pos.append(values[0] if bits & 1 else Gf.Vec2f())
        size.append(values[1] if bits & 2 else Gf.Vec2f())
        color.append(values[2] if bits & 4 else Gf.Vec3f())
        order.append(values[3] if bits & 8 else 0)
        expansion.append(values[4] if bits & 16 else "")
    return (Sdf.PathArray(paths), Vt.TokenArray(types), Vt.IntArray(rows), Vt.IntArray(flags),
            Vt.Vec2fArray(pos), Vt.Vec2fArray(size), Vt.Vec3fArray(color), Vt.IntArray(order),
            Vt.TokenArray(expansion))
)PY";

template <class T>
std::optional<T> ValueOf(const Attribute& attribute)
{
    pxr::VtValue value;
    if (!attribute || !attribute.Get(&value) || !value.IsHolding<T>())
        return std::nullopt;
    return value.UncheckedGet<T>();
}

} // namespace

NodeGraphNodeHints ReadNodeGraphNodeHints(const NodeGraphNodeAPI& api)
{
    NodeGraphNodeHints hints;
    if (!api)
        return hints;
    hints.pos = ValueOf<pxr::GfVec2f>(api.GetPosAttr());
    hints.size = ValueOf<pxr::GfVec2f>(api.GetSizeAttr());
    hints.displayColor = ValueOf<pxr::GfVec3f>(api.GetDisplayColorAttr());
    hints.stackingOrder = ValueOf<int>(api.GetStackingOrderAttr());
    hints.expansionState = ValueOf<pxr::TfToken>(api.GetExpansionStateAttr());
    return hints;
}

NodeGraphHierarchy ReadNodeGraphHierarchy(const Stage& stage)
{
    return detail::Call("UsdUI.ReadNodeGraphHierarchy", [&] {
        constexpr const char* what = "UsdUI.ReadNodeGraphHierarchy";
        NodeGraphHierarchy out;
        if (!stage)
            return out;
        const bp::object& helper =
            detail::HelperFrom(kNodeGraphSource, "<tavik-usd-node-graph>", "_node_graph_hierarchy");
        bp::object result = helper(detail::Arg(stage));
        out.paths = detail::Extract<pxr::VtArray<pxr::SdfPath>>(result[0], what);
        out.typeNames = detail::Extract<pxr::VtArray<pxr::TfToken>>(result[1], what);
        auto const rows = detail::Extract<pxr::VtArray<int>>(result[2], what);
        auto const flags = detail::Extract<pxr::VtArray<int>>(result[3], what);
        auto const pos = detail::Extract<pxr::VtArray<pxr::GfVec2f>>(result[4], what);
        auto const size = detail::Extract<pxr::VtArray<pxr::GfVec2f>>(result[5], what);
        auto const color = detail::Extract<pxr::VtArray<pxr::GfVec3f>>(result[6], what);
        auto const order = detail::Extract<pxr::VtArray<int>>(result[7], what);
        auto const expansion = detail::Extract<pxr::VtArray<pxr::TfToken>>(result[8], what);
        out.hintRows.reserve(rows.size());
        out.hints.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            NodeGraphNodeHints h;
            int const bits = flags[i];
            if (bits & kPos)
                h.pos = pos[i];
            if (bits & kSize)
                h.size = size[i];
            if (bits & kColor)
                h.displayColor = color[i];
            if (bits & kOrder)
                h.stackingOrder = order[i];
            if (bits & kExpansion)
                h.expansionState = expansion[i];
            out.hintRows.push_back(static_cast<std::size_t>(rows[i]));
            out.hints.push_back(std::move(h));
        }
        return out;
    });
}

} // namespace tavik::usd::ui
