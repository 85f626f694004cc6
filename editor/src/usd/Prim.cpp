/*
 * Implements the prim calls by naming the matching Python method and the C++ type its result is
 * converted to. Queries see the composed stage, while authoring calls write to the stage's current
 * edit target, so an EditContext around them chooses the layer. GetAttribute does more than
 * forward: it also passes on this prim's origin, which ties the attribute to its stage's record of
 * declared types. The methods are const because they change the stage, not the handle.
 */
#include "usd/Prim.h"

#include "usd/Conversions.h"

namespace tavik::usd {

using detail::CallMethod;
using pxr::TfToken;

TfToken Prim::GetTypeName() const { return CallMethod<TfToken>(_object, "GetTypeName"); }
// Success means the opinion was written, not that it wins: a stronger layer can still decide what
// GetTypeName returns.
bool Prim::SetTypeName(const TfToken& typeName) const { return CallMethod<bool>(_object, "SetTypeName", typeName); }
pxr::SdfSpecifier Prim::GetSpecifier() const { return CallMethod<pxr::SdfSpecifier>(_object, "GetSpecifier"); }
bool Prim::SetSpecifier(pxr::SdfSpecifier specifier) const
{
    return CallMethod<bool>(_object, "SetSpecifier", specifier);
}
bool Prim::IsPseudoRoot() const { return CallMethod<bool>(_object, "IsPseudoRoot"); }
bool Prim::IsActive() const { return CallMethod<bool>(_object, "IsActive"); }
bool Prim::SetActive(bool active) const { return CallMethod<bool>(_object, "SetActive", active); }
// Tells an authored opinion from the fallback: IsActive is true for both an authored true and no
// opinion at all, but this is true only for the former.
bool Prim::HasAuthoredActive() const { return CallMethod<bool>(_object, "HasAuthoredActive"); }
bool Prim::ClearActive() const { return CallMethod<bool>(_object, "ClearActive"); }
bool Prim::IsDefined() const { return CallMethod<bool>(_object, "IsDefined"); }
bool Prim::IsAbstract() const { return CallMethod<bool>(_object, "IsAbstract"); }
bool Prim::IsLoaded() const { return CallMethod<bool>(_object, "IsLoaded"); }
bool Prim::IsModel() const { return CallMethod<bool>(_object, "IsModel"); }
bool Prim::IsGroup() const { return CallMethod<bool>(_object, "IsGroup"); }
// No policy is passed, so the binding's default applies and payloads of descendants are loaded
// too.
void Prim::Load() const { CallMethod<void>(_object, "Load"); }
void Prim::Unload() const { CallMethod<void>(_object, "Unload"); }

// The pseudo-root has no parent; the result is then an invalid prim, to be tested before use.
Prim Prim::GetParent() const { return CallMethod<Prim>(_object, "GetParent"); }
// A name without a child gives an invalid prim, not an Error.
Prim Prim::GetChild(const TfToken& name) const { return CallMethod<Prim>(_object, "GetChild", name); }
std::vector<Prim> Prim::GetChildren() const { return CallMethod<std::vector<Prim>>(_object, "GetChildren"); }
std::vector<Prim> Prim::GetAllChildren() const { return CallMethod<std::vector<Prim>>(_object, "GetAllChildren"); }
std::vector<TfToken> Prim::GetChildrenNames() const
{
    return CallMethod<std::vector<TfToken>>(_object, "GetChildrenNames");
}
std::vector<TfToken> Prim::GetAllChildrenNames() const
{
    return CallMethod<std::vector<TfToken>>(_object, "GetAllChildrenNames");
}

std::vector<TfToken> Prim::GetPropertyNames() const
{
    // Includes properties that only the prim's schemas declare, so a name in this list need not
    // have a spec in any layer.
    return CallMethod<std::vector<TfToken>>(_object, "GetPropertyNames");
}
std::vector<TfToken> Prim::GetAuthoredPropertyNames() const
{
    return CallMethod<std::vector<TfToken>>(_object, "GetAuthoredPropertyNames");
}
// Deletes the spec at the current edit target only. The property stays on the prim while another
// layer or a schema still provides it.
bool Prim::RemoveProperty(const TfToken& name) const { return CallMethod<bool>(_object, "RemoveProperty", name); }
Attribute Prim::GetAttribute(const TfToken& name) const
{
    // Wraps the returned Python object again to attach the origin: a prim at /World/Lamp and the
    // name "inputs:intensity" give /World/Lamp.inputs:intensity with the same shared record.
    // Origin::Property returns an empty origin when the prim has none or the name is not a valid
    // identifier, and the attribute then carries no record.
    return Attribute(CallMethod<Attribute>(_object, "GetAttribute", name).GetPythonObject(), _origin.Property(name));
}
bool Prim::HasAttribute(const TfToken& name) const { return CallMethod<bool>(_object, "HasAttribute", name); }
// Unlike in GetAttribute, no origin is attached here, so a caller that reads many values by name
// may prefer GetAttribute.
std::vector<Attribute> Prim::GetAttributes() const { return CallMethod<std::vector<Attribute>>(_object, "GetAttributes"); }
std::vector<Attribute> Prim::GetAuthoredAttributes() const
{
    return CallMethod<std::vector<Attribute>>(_object, "GetAuthoredAttributes");
}
Attribute Prim::CreateAttribute(const TfToken& name, const pxr::SdfValueTypeName& typeName, bool custom,
                                pxr::SdfVariability variability) const
{
    // The arguments go to Python by position, so their order has to match the binding's signature.
    return CallMethod<Attribute>(_object, "CreateAttribute", name, typeName, custom, variability);
}
Relationship Prim::GetRelationship(const TfToken& name) const
{
    return CallMethod<Relationship>(_object, "GetRelationship", name);
}
bool Prim::HasRelationship(const TfToken& name) const { return CallMethod<bool>(_object, "HasRelationship", name); }
std::vector<Relationship> Prim::GetRelationships() const
{
    return CallMethod<std::vector<Relationship>>(_object, "GetRelationships");
}
Relationship Prim::CreateRelationship(const TfToken& name, bool custom) const
{
    return CallMethod<Relationship>(_object, "CreateRelationship", name, custom);
}

VariantSets Prim::GetVariantSets() const { return CallMethod<VariantSets>(_object, "GetVariantSets"); }
VariantSet Prim::GetVariantSet(const std::string& name) const
{
    return CallMethod<VariantSet>(_object, "GetVariantSet", name);
}
bool Prim::HasVariantSets() const { return CallMethod<bool>(_object, "HasVariantSets"); }
// The result is an editing interface bound to this prim, not a list of its references.
References Prim::GetReferences() const { return CallMethod<References>(_object, "GetReferences"); }
bool Prim::HasAuthoredReferences() const { return CallMethod<bool>(_object, "HasAuthoredReferences"); }
Payloads Prim::GetPayloads() const { return CallMethod<Payloads>(_object, "GetPayloads"); }
bool Prim::HasAuthoredPayloads() const { return CallMethod<bool>(_object, "HasAuthoredPayloads"); }

std::vector<TfToken> Prim::GetAppliedSchemas() const
{
    return CallMethod<std::vector<TfToken>>(_object, "GetAppliedSchemas");
}
bool Prim::HasAPI(const TfToken& schemaIdentifier) const { return CallMethod<bool>(_object, "HasAPI", schemaIdentifier); }
bool Prim::ApplyAPI(const TfToken& schemaIdentifier) const
{
    // Authors the schema's name in the prim's `apiSchemas` metadata; the schema's properties are
    // not written as specs.
    return CallMethod<bool>(_object, "ApplyAPI", schemaIdentifier);
}
bool Prim::RemoveAPI(const TfToken& schemaIdentifier) const
{
    return CallMethod<bool>(_object, "RemoveAPI", schemaIdentifier);
}
// Tests the prim's type and its base schemas. Applied API schemas are the business of HasAPI.
bool Prim::IsA(const TfToken& schemaIdentifier) const { return CallMethod<bool>(_object, "IsA", schemaIdentifier); }

bool Prim::IsInstanceable() const { return CallMethod<bool>(_object, "IsInstanceable"); }
// Only a request: IsInstance stays false unless the prim also has composition arcs that can be
// shared.
bool Prim::SetInstanceable(bool instanceable) const { return CallMethod<bool>(_object, "SetInstanceable", instanceable); }
bool Prim::IsInstance() const { return CallMethod<bool>(_object, "IsInstance"); }
// Instance proxies stand for prims inside a prototype and cannot be edited; authoring on one
// fails.
bool Prim::IsInstanceProxy() const { return CallMethod<bool>(_object, "IsInstanceProxy"); }
bool Prim::IsPrototype() const { return CallMethod<bool>(_object, "IsPrototype"); }
bool Prim::IsInPrototype() const { return CallMethod<bool>(_object, "IsInPrototype"); }
Prim Prim::GetPrototype() const { return CallMethod<Prim>(_object, "GetPrototype"); }
std::vector<Prim> Prim::GetInstances() const { return CallMethod<std::vector<Prim>>(_object, "GetInstances"); }
Prim Prim::GetPrimInPrototype() const { return CallMethod<Prim>(_object, "GetPrimInPrototype"); }

std::vector<pxr::SdfPrimSpecHandle> Prim::GetPrimStack() const
{
    // Specs are ordered from strongest to weakest. The handles are weak and expire when their spec
    // is removed or its layer goes away.
    return CallMethod<std::vector<pxr::SdfPrimSpecHandle>>(_object, "GetPrimStack");
}

} // namespace tavik::usd
