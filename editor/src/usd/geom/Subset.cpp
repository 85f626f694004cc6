/*
 * Creates and queries geometry subsets through the static functions of the Python class
 * UsdGeom.Subset. The geometry or the subsets are arguments, so nothing here uses a handle of its
 * own. All but the family name query forward their arguments in order and convert the result; that
 * one unpacks a Python set by hand.
 */
#include "usd/geom/Subset.h"

#include "usd/Conversions.h"

#include <algorithm>

namespace tavik::usd::geom {

using detail::CallModule;
using pxr::TfToken;

Subset Subset::CreateGeomSubset(const Imageable& geom, const TfToken& subsetName, const TfToken& elementType,
                                const pxr::VtIntArray& indices, const TfToken& familyName, const TfToken& familyType)
{
    return CallModule<Subset>("UsdGeom", "Subset.CreateGeomSubset", geom, subsetName, elementType, indices, familyName,
                              familyType);
}
Subset Subset::CreateUniqueGeomSubset(const Imageable& geom, const TfToken& subsetName, const TfToken& elementType,
                                      const pxr::VtIntArray& indices, const TfToken& familyName,
                                      const TfToken& familyType)
{
    // The prim may end up with another name than `subsetName`, so take its path from the returned
    // handle.
    return CallModule<Subset>("UsdGeom", "Subset.CreateUniqueGeomSubset", geom, subsetName, elementType, indices,
                              familyName, familyType);
}
std::vector<Subset> Subset::GetAllGeomSubsets(const Imageable& geom)
{
    return CallModule<std::vector<Subset>>("UsdGeom", "Subset.GetAllGeomSubsets", geom);
}
// A default token leaves that criterion out, so with both defaults every subset of `geom` matches.
std::vector<Subset> Subset::GetGeomSubsets(const Imageable& geom, const TfToken& elementType, const TfToken& familyName)
{
    return CallModule<std::vector<Subset>>("UsdGeom", "Subset.GetGeomSubsets", geom, elementType, familyName);
}
std::vector<TfToken> Subset::GetAllGeomSubsetFamilyNames(const Imageable& geom)
{
    // The binding returns a set: sorted here so callers get a stable order.
    std::vector<TfToken> names = detail::Call("UsdGeom.Subset.GetAllGeomSubsetFamilyNames", [&] {
        // This `names` is the Python set and hides the outer vector, which is still being
        // initialised while the lambda runs.
        detail::bp::object names = detail::Module("UsdGeom").attr("Subset").attr("GetAllGeomSubsetFamilyNames")(
            detail::Arg(geom));
        // A set cannot be indexed, so it is copied into a list before the conversion.
        return detail::Result<std::vector<TfToken>>(detail::bp::list(names), "GetAllGeomSubsetFamilyNames");
    });
    // TfToken's operator< compares the strings, so the order is alphabetical and does not vary
    // between runs.
    std::sort(names.begin(), names.end());
    return names;
}
// The family type is authored on `geom`, not on a subset, so one call covers all subsets that
// share `familyName`.
bool Subset::SetFamilyType(const Imageable& geom, const TfToken& familyName, const TfToken& familyType)
{
    return CallModule<bool>("UsdGeom", "Subset.SetFamilyType", geom, familyName, familyType);
}
TfToken Subset::GetFamilyType(const Imageable& geom, const TfToken& familyName)
{
    return CallModule<TfToken>("UsdGeom", "Subset.GetFamilyType", geom, familyName);
}
// With 5 elements and subsets holding [0, 1] and [3], the result is [2, 4]. `elementCount` must
// match the geometry at `time`.
pxr::VtIntArray Subset::GetUnassignedIndices(const std::vector<Subset>& subsets, std::size_t elementCount,
                                             TimeCode time)
{
    return CallModule<pxr::VtIntArray>("UsdGeom", "Subset.GetUnassignedIndices", subsets, elementCount, time);
}

} // namespace tavik::usd::geom
