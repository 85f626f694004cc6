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

def _value(attribute, convert):
    value = attribute.Get()
    if value is None:
        return None
    try:
        return convert(value)
    except Exception:
        return None

def _node_graph_hierarchy(stage):
    api = UsdUI.NodeGraphNodeAPI
    paths, types = [], []
    rows, flags, pos, size, color, order, expansion = [], [], [], [], [], [], []
    for index, prim in enumerate(stage.Traverse()):
        paths.append(prim.GetPath())
        types.append(prim.GetTypeName())
        if not prim.HasAPI(api):
            continue
        ui = api(prim)
        bits = 0
        p = _value(ui.GetPosAttr(), lambda v: Gf.Vec2f(v) if isinstance(v, Gf.Vec2f) else None)
        s = _value(ui.GetSizeAttr(), lambda v: Gf.Vec2f(v) if isinstance(v, Gf.Vec2f) else None)
        c = _value(ui.GetDisplayColorAttr(), lambda v: Gf.Vec3f(v) if isinstance(v, Gf.Vec3f) else None)
        o = _value(ui.GetStackingOrderAttr(), lambda v: v if isinstance(v, int) else None)
        e = _value(ui.GetExpansionStateAttr(), lambda v: v if isinstance(v, str) else None)
        bits |= (1 if p is not None else 0) | (2 if s is not None else 0) | (4 if c is not None else 0)
        bits |= (8 if o is not None else 0) | (16 if e is not None else 0)
        rows.append(index)
        flags.append(bits)
        pos.append(p if p is not None else Gf.Vec2f())
        size.append(s if s is not None else Gf.Vec2f())
        color.append(c if c is not None else Gf.Vec3f())
        order.append(o if o is not None else 0)
        expansion.append(e if e is not None else "")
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
