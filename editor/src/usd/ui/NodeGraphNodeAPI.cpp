/*
 * Reads the node-editor hints of USD prims in two ways. For one prim, ReadNodeGraphNodeHints asks
 * the schema wrapper for each attribute and keeps the values that have the expected type. For a
 * whole stage, ReadNodeGraphHierarchy makes one call into the embedded Python helper, which
 * returns nine arrays, and rebuilds the same hint structs from them. A flat column has no way to
 * say "no value", so a bit mask per row carries that. The helper's hint order, the HintBits values
 * and the tuple indexes have to agree.
 */
#include "usd/ui/NodeGraphNodeAPI.h"

#include "usd/Conversions.h"
#include "usd/PythonBridge.h"

namespace tavik::usd::ui {

namespace bp = detail::bp;

namespace {

// Flag bits of one prim's hints as the helper returns them.
enum HintBits : int { kPos = 1, kSize = 2, kColor = 4, kOrder = 8, kExpansion = 16 };

// The position of an entry in _HINTS is its slot, and slot n reports through bit 1 << n: pos is
// slot 0 and bit 1, expansionState is slot 4 and bit 16. Reordering the list therefore means
// changing HintBits and the returned tuple too. Rows start out with the schema fallbacks and their
// bits, and authored hints then overwrite them. An authored value of the wrong type clears its
// bit, even where a fallback had set it.
constexpr char kNodeGraphSource[] = R"PY(
from pxr import Usd, UsdUI, Gf, Sdf, Vt

# The hints by attribute name, with the value type each must have, and what
# a prim without that hint gets in the flat columns.
_HINTS = [("ui:nodegraph:node:pos", Gf.Vec2f, Gf.Vec2f()), ("ui:nodegraph:node:size", Gf.Vec2f, Gf.Vec2f()),
          ("ui:nodegraph:node:displayColor", Gf.Vec3f, Gf.Vec3f()),
          ("ui:nodegraph:node:stackingOrder", int, 0), ("ui:nodegraph:node:expansionState", str, "")]
_SLOTS = {name: slot for slot, (name, _, _) in enumerate(_HINTS)}
_fallbacks = None

def _schema_fallbacks():
    # What Usd gives for an unauthored hint: the schema's fallback when it has
    # one of the right type.
    global _fallbacks
    if _fallbacks is None:
        definition = Usd.SchemaRegistry().FindAppliedAPIPrimDefinition("NodeGraphNodeAPI")
        _fallbacks = []
        for name, kind, empty in _HINTS:
            value = definition.GetAttributeFallbackValue(name) if definition else None
            _fallbacks.append(value if isinstance(value, kind) else None)
    return _fallbacks

def _node_graph_hierarchy(stage):
    # Unbound methods through map: looking a method up on each binding
    # object costs about as much as the call itself.
    prims = list(stage.Traverse())
    paths = Sdf.PathArray(list(map(Usd.Prim.GetPath, prims)))
    types = Vt.TokenArray(list(map(Usd.Prim.GetTypeName, prims)))
    # Membership in the applied list is HasAPI for a single-apply schema, at
    # a third of HasAPI's cost through the bindings.
    applied = "NodeGraphNodeAPI"
    rows = [index for index, schemas in enumerate(map(Usd.Prim.GetAppliedSchemas, prims)) if applied in schemas]
    fallbacks = _schema_fallbacks()
    fallback_bits = sum(1 << slot for slot, value in enumerate(fallbacks) if value is not None)
    columns = [[empty if value is None else value] * len(rows) for (_, _, empty), value in zip(_HINTS, fallbacks)]
    flags = [fallback_bits] * len(rows)
    names = frozenset(_SLOTS)
    get_attribute, get, authored_names = Usd.Prim.GetAttribute, Usd.Attribute.Get, Usd.Prim.GetAuthoredPropertyNames
    # Only the authored hints need a read, two calls each; Usd resolves it
    # (an authored spec without a value still gives the fallback).
    for row, index in enumerate(rows):
        prim = prims[index]
        for name in names.intersection(authored_names(prim)):
            slot = _SLOTS[name]
            _, kind, empty = _HINTS[slot]
            value = get(get_attribute(prim, name))
            if value is not None and isinstance(value, kind):
                columns[slot][row] = value
                flags[row] |= 1 << slot
            else:
                columns[slot][row] = empty
                flags[row] &= ~(1 << slot)
    pos, size, color, order, expansion = columns
    return (paths, types, Vt.IntArray(rows), Vt.IntArray(flags),
            Vt.Vec2fArray(pos), Vt.Vec2fArray(size), Vt.Vec3fArray(color), Vt.IntArray(order),
            Vt.TokenArray(expansion))
)PY";

// Gives the attribute's value as a T, or nullopt when the attribute is invalid, has no value or
// holds another type.
template <class T>
std::optional<T> ValueOf(const Attribute& attribute)
{
    pxr::VtValue value;
    // The order matters: Get is reached only on a valid attribute, and IsHolding has to pass first
    // because UncheckedGet does no type check of its own.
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
    // Each read stands alone, so a missing or mistyped attribute leaves just its own member empty.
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
        // An invalid stage gives an empty hierarchy before the helper is looked up or run.
        if (!stage)
            return out;
        const bp::object& helper =
            detail::HelperFrom(kNodeGraphSource, "<tavik-usd-node-graph>", "_node_graph_hierarchy");
        bp::object result = helper(detail::Arg(stage));
        // The indexes follow the helper's return tuple. Entries 0 and 1 have one element per
        // traversed prim, entries 2 to 8 one per prim with the API applied, so the two groups
        // usually differ in length.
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
            // The bits decide what is copied, since an absent hint still has a filler (zero or an
            // empty token) in its column. Flags of 9, for example, are 1 + 8: pos and
            // stackingOrder are set, and the other three stay nullopt.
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
            // Both vectors grow together, which keeps them parallel. With the API on the second
            // and fourth traversed prims, hintRows becomes {1, 3}. The indexes come from Python's
            // enumerate, so they are not negative and the cast keeps their value.
            out.hintRows.push_back(static_cast<std::size_t>(rows[i]));
            out.hints.push_back(std::move(h));
        }
        return out;
    });
}

} // namespace tavik::usd::ui
