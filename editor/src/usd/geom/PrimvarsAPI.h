#pragma once

#include "usd/SchemaBase.h"
#include "usd/geom/Primvar.h"

#include <vector>

namespace tavik::usd::geom {

// UsdGeomPrimvarsAPI: the primvars of any prim (a non-applied API: build it
// on a prim or a schema, nothing is authored by that). Lists come back
// whole, one trip each.
class PrimvarsAPI : public Schema<PrimvarsAPI, APISchemaBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdGeom", "PrimvarsAPI", SchemaKind::NonAppliedAPI};

    // `name` without the "primvars:" prefix; an invalid name throws Error
    // with OpenUSD's message. An empty interpolation or elementSize -1
    // leaves them unauthored.
    Primvar CreatePrimvar(const pxr::TfToken& name, const pxr::SdfValueTypeName& typeName,
                          const pxr::TfToken& interpolation = pxr::TfToken(), int elementSize = -1) const;
    bool RemovePrimvar(const pxr::TfToken& name) const;
    void BlockPrimvar(const pxr::TfToken& name) const;
    Primvar GetPrimvar(const pxr::TfToken& name) const;
    bool HasPrimvar(const pxr::TfToken& name) const;
    std::vector<Primvar> GetPrimvars() const;
    std::vector<Primvar> GetAuthoredPrimvars() const;
    std::vector<Primvar> GetPrimvarsWithValues() const;
    std::vector<Primvar> GetPrimvarsWithAuthoredValues() const;

    // Constant primvars inherited from ancestors are seen too.
    std::vector<Primvar> FindInheritablePrimvars() const;
    Primvar FindPrimvarWithInheritance(const pxr::TfToken& name) const;
    bool HasPossiblyInheritedPrimvar(const pxr::TfToken& name) const;
};

} // namespace tavik::usd::geom
