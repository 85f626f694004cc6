/*
 * Lists the prims below a set of roots, with type names and state bits, by running one Python
 * helper that walks the stage. The C++ side hands over the roots and the open and closed paths,
 * then unpacks three parallel arrays. The walk keeps a stack of child iterators and pushes a
 * prim's children only after the prim itself is recorded, which gives the pre-order.
 */
#include "usd/geom/PrimStates.h"

#include "usd/Conversions.h"
#include "usd/PythonBridge.h"

namespace tavik::usd::geom {

namespace bp = detail::bp;

namespace {

// An explicit stack instead of recursion: hierarchies may be deeper than
// Python's recursion limit.
constexpr char kListedPrimsSource[] = R"PY(
from pxr import Sdf, Usd, UsdGeom, Vt

def _listed_prims(stage, roots, opened, closed):
    predicate = Usd.PrimAllPrimsPredicate
    opened, closed = set(opened), set(closed)
    invisible = UsdGeom.Tokens.invisible
    imageable_types = {}
    paths, type_names, states = [], [], []
    for root in roots:
        parent = stage.GetPseudoRoot() if root == Sdf.Path.absoluteRootPath else stage.GetPrimAtPath(root)
        if not parent:
            continue
        stack = [iter(parent.GetFilteredChildren(predicate))]
        while stack:
            prim = next(stack[-1], None)
            if prim is None:
                stack.pop()
                continue
            path = prim.GetPath()
            type_name = prim.GetTypeName()
            bits = 1 if prim.IsActive() else 0
            imageable = imageable_types.get(type_name)
            if imageable is None:
                imageable = imageable_types[type_name] = prim.IsA(UsdGeom.Imageable)
            if imageable:
                bits |= 2
                if prim.GetAttribute("visibility").Get() != invisible:
                    bits |= 4
            # Even a closed prim's children are fetched, for the
            # has-children bit alone: an empty list costs less than a range
            # that stops at the first child, and most listed prims are leaves.
            children = prim.GetFilteredChildren(predicate)
            if children:
                bits |= 8
            paths.append(path)
            type_names.append(type_name)
            states.append(bits)
            if children and (path in opened or (path.pathElementCount == 1 and path not in closed)):
                stack.append(iter(children))
    return (Sdf.PathArray(paths), Vt.TokenArray(type_names), Vt.IntArray(states))
)PY";

} // namespace

// With the absolute root path as root and an active, visible, imageable /A that has a child /A/B,
// /A gets 1 + 2 + 4 + 8 = 15. Its path has one element, so /A/B follows unless /A is in `closed`;
// a path in both sets counts as open. Roots are walked independently, so asking for the root path
// and /A together can list /A/B twice.
ListedPrims ReadListedPrims(const Stage& stage, const pxr::VtArray<pxr::SdfPath>& roots,
                            const pxr::VtArray<pxr::SdfPath>& opened, const pxr::VtArray<pxr::SdfPath>& closed)
{
    return detail::Call("UsdGeom.ReadListedPrims", [&] {
        // The function name must match the `def` in the source string, and the literal bits there
        // must match PrimStateBits; the compiler checks neither.
        const bp::object& helper =
            detail::HelperFrom(kListedPrimsSource, "<tavik-usd-listed-prims>", "_listed_prims");
        const bp::object result = helper(detail::Arg(stage), roots, opened, closed);
        ListedPrims out;
        // The helper appends to its three lists together, so one index means the same prim in all
        // three arrays.
        out.paths = detail::Extract<pxr::VtArray<pxr::SdfPath>>(result[0], "UsdGeom.ReadListedPrims");
        out.typeNames = detail::Extract<pxr::VtArray<pxr::TfToken>>(result[1], "UsdGeom.ReadListedPrims");
        out.states = detail::Extract<pxr::VtArray<int>>(result[2], "UsdGeom.ReadListedPrims");
        return out;
    });
}

} // namespace tavik::usd::geom
