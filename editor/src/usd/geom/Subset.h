#pragma once

#include "usd/geom/Imageable.h"

#include <pxr/vt/types.h>

#include <vector>

namespace tavik::usd::geom {

// UsdGeomSubset: a named set of a geometry's elements (faces, points, ...)
// as a child prim; subsets of one family name partition or cover the
// geometry as the family type says.
class Subset : public Schema<Subset, Typed> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "Subset", SchemaKind::ConcreteTyped};

    TAVIK_USD_SCHEMA_ATTRIBUTE(ElementType)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Indices)
    TAVIK_USD_SCHEMA_ATTRIBUTE(FamilyName)

    // Defines the child subset `subsetName` of `geom` (or reuses it) with
    // these indices; CreateUniqueGeomSubset picks a new name instead.
    static Subset CreateGeomSubset(const Imageable& geom, const pxr::TfToken& subsetName,
                                   const pxr::TfToken& elementType, const pxr::VtIntArray& indices,
                                   const pxr::TfToken& familyName = pxr::TfToken(),
                                   const pxr::TfToken& familyType = pxr::TfToken());
    static Subset CreateUniqueGeomSubset(const Imageable& geom, const pxr::TfToken& subsetName,
                                         const pxr::TfToken& elementType, const pxr::VtIntArray& indices,
                                         const pxr::TfToken& familyName = pxr::TfToken(),
                                         const pxr::TfToken& familyType = pxr::TfToken());
    static std::vector<Subset> GetAllGeomSubsets(const Imageable& geom);
    static std::vector<Subset> GetGeomSubsets(const Imageable& geom, const pxr::TfToken& elementType = pxr::TfToken(),
                                              const pxr::TfToken& familyName = pxr::TfToken());
    static std::vector<pxr::TfToken> GetAllGeomSubsetFamilyNames(const Imageable& geom);
    static bool SetFamilyType(const Imageable& geom, const pxr::TfToken& familyName, const pxr::TfToken& familyType);
    static pxr::TfToken GetFamilyType(const Imageable& geom, const pxr::TfToken& familyName);
    // The elements of [0, elementCount) no subset holds.
    static pxr::VtIntArray GetUnassignedIndices(const std::vector<Subset>& subsets, std::size_t elementCount,
                                                TimeCode time = TimeCode::EarliestTime());
};

} // namespace tavik::usd::geom
