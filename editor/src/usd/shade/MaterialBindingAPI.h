#pragma once

#include "usd/SchemaBase.h"
#include "usd/geom/Subset.h"
#include "usd/geom/Tokens.h"
#include "usd/shade/Material.h"
#include "usd/shade/Tokens.h"

#include "usd/PythonObject.h"
#include <pxr/vt/types.h>

#include <vector>

namespace tavik::usd::shade {

// UsdShadeMaterialBindingAPI: direct material bindings of a prim per
// material purpose, their strength, and the resolution of the bound
// material through ancestors and subsets. Binding authors on the prim, so
// the prim needs the API applied first (Apply).
// TODO(usd): collection-based bindings (Bind with a collection,
// GetCollectionBindings) wait for a UsdCollectionAPI handle in the layer.
class MaterialBindingAPI : public Schema<MaterialBindingAPI, APISchemaBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdShade", "MaterialBindingAPI", SchemaKind::SingleApplyAPI};

    // One direct binding as authored (UsdShadeMaterialBindingAPI::DirectBinding).
    class DirectBinding {
    public:
        DirectBinding() = default;
        explicit DirectBinding(PythonObject object) : _object(std::move(object)) {}

        Material GetMaterial() const;
        pxr::SdfPath GetMaterialPath() const;
        Relationship GetBindingRel() const;
        pxr::TfToken GetMaterialPurpose() const;

        const PythonObject& GetPythonObject() const { return _object; }

    private:
        PythonObject _object;
    };

    Relationship GetDirectBindingRel(const pxr::TfToken& materialPurpose = Tokens->allPurpose) const;
    DirectBinding GetDirectBinding(const pxr::TfToken& materialPurpose = Tokens->allPurpose) const;

    // Authors the binding relationship; Tokens->fallbackStrength writes no
    // strength (weakerThanDescendants applies).
    bool Bind(const Material& material, const pxr::TfToken& bindingStrength = Tokens->fallbackStrength,
              const pxr::TfToken& materialPurpose = Tokens->allPurpose) const;
    bool UnbindDirectBinding(const pxr::TfToken& materialPurpose = Tokens->allPurpose) const;
    bool UnbindAllBindings() const;

    static pxr::TfToken GetMaterialBindingStrength(const Relationship& bindingRel);
    static bool SetMaterialBindingStrength(const Relationship& bindingRel, const pxr::TfToken& bindingStrength);
    static std::vector<pxr::TfToken> GetMaterialPurposes();

    // The material that wins for this prim and purpose (ancestors' stronger
    // bindings, then the nearest binding), with the relationship that bound
    // it; invalid when none is bound. One trip.
    Material ComputeBoundMaterial(const pxr::TfToken& materialPurpose = Tokens->allPurpose,
                                  Relationship* bindingRel = nullptr, bool supportLegacyBindings = true) const;

    // Subsets of the "materialBind" family, for per-face materials.
    std::vector<geom::Subset> GetMaterialBindSubsets() const;
    geom::Subset CreateMaterialBindSubset(const pxr::TfToken& subsetName, const pxr::VtIntArray& indices,
                                          const pxr::TfToken& elementType = geom::Tokens->face) const;
    bool SetMaterialBindSubsetsFamilyType(const pxr::TfToken& familyType) const;
    pxr::TfToken GetMaterialBindSubsetsFamilyType() const;
};

} // namespace tavik::usd::shade
