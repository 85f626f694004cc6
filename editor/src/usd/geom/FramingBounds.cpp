/*
 * Computes the range in one call to a Python helper, so the walk over the prims happens inside
 * Python. A prim within an instancer's prototype gets the united world bounds of the instances
 * using it. A light is measured directly; for other prims the subtree is split around the lights
 * below it.
 */
#include "usd/geom/FramingBounds.h"

#include "usd/Conversions.h"
#include "usd/PythonBridge.h"

namespace tavik::usd::geom {

namespace bp = detail::bp;

namespace {

// An instance's id is its position in the prototype indices: with [0, 1, 0], prototype 0 has ids 0
// and 2. The light filter needs parents listed before children, as PrimRange does, to keep only
// topmost lights. Paths in holding have a light somewhere below and are descended; others are
// measured whole. With /S/A/Light and /S/B, /S and /S/A are descended, /S/B takes one bound call
// and the light adds nothing. A boundable is measured whole even with lights below it.
constexpr char kFramingSource[] = R"PY(
from itertools import repeat
from pxr import Gf, Sdf, Usd, UsdGeom, UsdLux

def _instancer_and_prototype(prim):
    # The nearest point instancer above `prim` whose prototypes hold it.
    child = prim
    parent = prim.GetParent()
    while parent and not parent.IsPseudoRoot():
        if parent.IsA(UsdGeom.PointInstancer):
            path = prim.GetPath()
            targets = UsdGeom.PointInstancer(parent).GetPrototypesRel().GetForwardedTargets()
            for index, target in enumerate(targets):
                if path.HasPrefix(target):
                    return UsdGeom.PointInstancer(parent), index
        child = parent
        parent = parent.GetParent()
    return None, -1

def _framing_range(prim, purposes):
    time = Usd.TimeCode.Default()
    cache = UsdGeom.BBoxCache(time, purposes, True, False)
    instancer, index = _instancer_and_prototype(prim)
    if instancer:
        indices = instancer.GetProtoIndicesAttr().Get(time) or []
        ids = [i for i, proto in enumerate(indices) if proto == index]
        result = Gf.Range3d()
        for box in cache.ComputePointInstanceWorldBounds(instancer, ids):
            result.UnionWith(box.ComputeAlignedRange())
        return result
    if prim.HasAPI(UsdLux.LightAPI):
        return cache.ComputeWorldBound(prim).ComputeAlignedRange()
    # Lights and what lies below them are left out; subtrees without lights
    # are measured whole, so the cache's work is shared.
    # The light test is mapped over the listed prims (no bound method per
    # prim); a light below another light is left to its ancestor.
    predicate = Usd.TraverseInstanceProxies(Usd.PrimDefaultPredicate)
    prims = list(Usd.PrimRange(prim, predicate))
    found = [each.GetPath() for each, lit in zip(prims, map(Usd.Prim.HasAPI, prims, repeat(UsdLux.LightAPI))) if lit]
    lights = set()
    for path in found:
        if not any(ancestor in lights for ancestor in path.GetParentPath().GetAncestorsRange()):
            lights.add(path)
    if not lights:
        return cache.ComputeWorldBound(prim).ComputeAlignedRange()
    holding = {Sdf.Path.absoluteRootPath}
    for path in lights:
        for ancestor in path.GetParentPath().GetAncestorsRange():
            holding.add(ancestor)
    def measure(each):
        path = each.GetPath()
        if path in lights:
            return Gf.Range3d()
        if path not in holding or (not each.IsPseudoRoot() and each.IsA(UsdGeom.Boundable)):
            return cache.ComputeWorldBound(each).ComputeAlignedRange()
        result = Gf.Range3d()
        for child in each.GetFilteredChildren(predicate):
            result.UnionWith(measure(child))
        return result
    return measure(prim)
)PY";

} // namespace

// Uniting with an empty range changes nothing, so a prototype without instances, or a group
// holding only lights, yields an empty range.
pxr::GfRange3d ComputeFramingRange(const Prim& prim, const std::vector<pxr::TfToken>& includedPurposes)
{
    return detail::Call("UsdGeom.ComputeFramingRange", [&] {
        const bp::object& helper = detail::HelperFrom(kFramingSource, "<tavik-usd-framing>", "_framing_range");
        return detail::Extract<pxr::GfRange3d>(helper(detail::Arg(prim), detail::Arg(includedPurposes)),
                                               "UsdGeom.ComputeFramingRange");
    });
}

} // namespace tavik::usd::geom
