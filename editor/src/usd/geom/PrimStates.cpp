#include "usd/geom/PrimStates.h"

#include "usd/Conversions.h"
#include "usd/PythonBridge.h"

namespace tavik::usd::geom {

namespace bp = detail::bp;

namespace {

constexpr char kPrimStatesSource[] = R"PY(
from pxr import Usd, UsdGeom, Vt

def _prim_states(stage, paths):
    get_prim = stage.GetPrimAtPath
    invisible = UsdGeom.Tokens.invisible
    out = []
    for path in paths:
        prim = get_prim(path)
        if not prim:
            out.append(0)
            continue
        bits = 1 if prim.IsActive() else 0
        if prim.IsA(UsdGeom.Imageable):
            bits |= 2
            if UsdGeom.Imageable(prim).GetVisibilityAttr().Get() != invisible:
                bits |= 4
        out.append(bits)
    return Vt.IntArray(out)
)PY";

} // namespace

pxr::VtArray<int> ReadPrimStates(const Stage& stage, const pxr::VtArray<pxr::SdfPath>& paths)
{
    return detail::Call("UsdGeom.ReadPrimStates", [&] {
        const bp::object& helper = detail::HelperFrom(kPrimStatesSource, "<tavik-usd-prim-states>", "_prim_states");
        return detail::Extract<pxr::VtArray<int>>(helper(detail::Arg(stage), paths), "UsdGeom.ReadPrimStates");
    });
}

} // namespace tavik::usd::geom
