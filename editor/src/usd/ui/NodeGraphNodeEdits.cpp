/*
 * Writes two node-editor hints of a prim, its position and its expansion state, by passing the
 * prim and the value to small embedded Python functions that apply the API and set the attribute.
 */
#include "usd/ui/NodeGraphNodeEdits.h"

#include "usd/Conversions.h"

namespace tavik::usd::ui {

namespace {

// CanApply is asked first, so a refusing prim gives None, which bool() turns into False. Apply
// runs before Set, so the API stays applied even when Set fails.
constexpr char kNodeGraphHelperSource[] = R"PY(
from pxr import UsdUI, Gf

def _applied(prim):
    if not UsdUI.NodeGraphNodeAPI.CanApply(prim):
        return None
    api = UsdUI.NodeGraphNodeAPI.Apply(prim)
    return api if api else None

def _set_position(prim, x, y):
    api = _applied(prim)
    return bool(api and api.CreatePosAttr().Set(Gf.Vec2f(x, y)))

def _set_expansion(prim, state):
    api = _applied(prim)
    return bool(api and api.CreateExpansionStateAttr().Set(state))
)PY";

const detail::bp::object& NodeGraphHelper(const char* name)
{
    return detail::HelperFrom(kNodeGraphHelperSource, "<tavik-usd-ui>", name);
}

} // namespace

bool SetNodeGraphNodePosition(const Prim& prim, const pxr::GfVec2f& position)
{
    return detail::Call("UsdUI.NodeGraphNodeAPI.CreatePosAttr", [&] {
        return bool(NodeGraphHelper("_set_position")(detail::Arg(prim), position[0], position[1]));
    });
}

bool SetNodeGraphNodeExpansionState(const Prim& prim, const pxr::TfToken& state)
{
    return detail::Call("UsdUI.NodeGraphNodeAPI.CreateExpansionStateAttr", [&] {
        return bool(NodeGraphHelper("_set_expansion")(detail::Arg(prim), state));
    });
}

} // namespace tavik::usd::ui
