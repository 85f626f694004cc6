/*
 * Authors and resolves material bindings through the Python MaterialBindingAPI. Calls about one
 * prim go through the held object with CallMethod, while the static ones have no prim and go
 * through CallModule with a dotted name. GetDirectBinding hands out a DirectBinding, a small
 * handle whose getters query Python again. ComputeBoundMaterial unpacks a pair and so does its own
 * unwrapping and null check.
 */
#include "usd/shade/MaterialBindingAPI.h"

#include "usd/Conversions.h"

namespace tavik::usd::shade {

namespace bp = detail::bp;
using detail::CallMethod;
using detail::CallModule;
using pxr::TfToken;

Material MaterialBindingAPI::DirectBinding::GetMaterial() const { return CallMethod<Material>(_object, "GetMaterial"); }
pxr::SdfPath MaterialBindingAPI::DirectBinding::GetMaterialPath() const
{
    return CallMethod<pxr::SdfPath>(_object, "GetMaterialPath");
}
Relationship MaterialBindingAPI::DirectBinding::GetBindingRel() const
{
    return CallMethod<Relationship>(_object, "GetBindingRel");
}
TfToken MaterialBindingAPI::DirectBinding::GetMaterialPurpose() const
{
    return CallMethod<TfToken>(_object, "GetMaterialPurpose");
}

Relationship MaterialBindingAPI::GetDirectBindingRel(const TfToken& materialPurpose) const
{
    return CallMethod<Relationship>(_object, "GetDirectBindingRel", materialPurpose);
}
// Reads what is authored on this prim for one purpose; a material inherited from an ancestor shows
// up in ComputeBoundMaterial instead.
MaterialBindingAPI::DirectBinding MaterialBindingAPI::GetDirectBinding(const TfToken& materialPurpose) const
{
    return CallMethod<DirectBinding>(_object, "GetDirectBinding", materialPurpose);
}

bool MaterialBindingAPI::Bind(const Material& material, const TfToken& bindingStrength,
                              const TfToken& materialPurpose) const
{
    // The arguments are positional, and strength and purpose are both tokens, so swapping them
    // would still compile.
    return CallMethod<bool>(_object, "Bind", material, bindingStrength, materialPurpose);
}
bool MaterialBindingAPI::UnbindDirectBinding(const TfToken& materialPurpose) const
{
    return CallMethod<bool>(_object, "UnbindDirectBinding", materialPurpose);
}
bool MaterialBindingAPI::UnbindAllBindings() const { return CallMethod<bool>(_object, "UnbindAllBindings"); }

TfToken MaterialBindingAPI::GetMaterialBindingStrength(const Relationship& bindingRel)
{
    // The strength is stored on the binding relationship, so the relationship alone is enough and
    // no prim handle is needed.
    return CallModule<TfToken>("UsdShade", "MaterialBindingAPI.GetMaterialBindingStrength", bindingRel);
}
bool MaterialBindingAPI::SetMaterialBindingStrength(const Relationship& bindingRel, const TfToken& bindingStrength)
{
    return CallModule<bool>("UsdShade", "MaterialBindingAPI.SetMaterialBindingStrength", bindingRel, bindingStrength);
}
std::vector<TfToken> MaterialBindingAPI::GetMaterialPurposes()
{
    return CallModule<std::vector<TfToken>>("UsdShade", "MaterialBindingAPI.GetMaterialPurposes");
}

Material MaterialBindingAPI::ComputeBoundMaterial(const TfToken& materialPurpose, Relationship* bindingRel,
                                                  bool supportLegacyBindings) const
{
    return detail::Call("UsdShade.MaterialBindingAPI.ComputeBoundMaterial", [&] {
        // This method unwraps the handle itself, so it checks for an empty one first and throws an
        // error that names the call.
        if (!detail::IsSet(_object)) {
            throw Error("UsdShade.MaterialBindingAPI.ComputeBoundMaterial: called on an empty handle");
        }
        bp::object pair = detail::Unwrap(_object).attr("ComputeBoundMaterial")(materialPurpose, supportLegacyBindings);
        // The pair is (material, relationship). A caller that does not want the relationship
        // passes null, and the second element is then left unread.
        if (bindingRel != nullptr) {
            *bindingRel = Relationship(detail::Hold(pair[1]));
        }
        return Material(detail::Hold(pair[0]));
    });
}

std::vector<geom::Subset> MaterialBindingAPI::GetMaterialBindSubsets() const
{
    return CallMethod<std::vector<geom::Subset>>(_object, "GetMaterialBindSubsets");
}
geom::Subset MaterialBindingAPI::CreateMaterialBindSubset(const TfToken& subsetName, const pxr::VtIntArray& indices,
                                                          const TfToken& elementType) const
{
    // The indices count elements of elementType: with the default face type, {0, 1, 2} puts the
    // mesh's first three faces in the subset.
    return CallMethod<geom::Subset>(_object, "CreateMaterialBindSubset", subsetName, indices, elementType);
}
bool MaterialBindingAPI::SetMaterialBindSubsetsFamilyType(const TfToken& familyType) const
{
    // The type applies to the prim's whole materialBind family, not to one subset. For example,
    // "partition" states that every face belongs to exactly one subset, while "nonOverlapping"
    // allows faces in none.
    return CallMethod<bool>(_object, "SetMaterialBindSubsetsFamilyType", familyType);
}
TfToken MaterialBindingAPI::GetMaterialBindSubsetsFamilyType() const
{
    return CallMethod<TfToken>(_object, "GetMaterialBindSubsetsFamilyType");
}

} // namespace tavik::usd::shade
