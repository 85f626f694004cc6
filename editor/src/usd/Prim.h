/*
 * Declares the handle for a stage's prim, adding hierarchy, properties, composition arcs, schemas
 * and instancing to what Object offers. Each handle refers to a live prim, so its answers follow
 * later edits and it can turn invalid. Calls that look up a single prim or property return a
 * handle to be tested with IsValid, while lists are copies that do not follow the stage.
 */
#pragma once

#include "usd/Composition.h"
#include "usd/Object.h"
#include "usd/Property.h"

#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/types.h>
#include <pxr/tf/token.h>

#include <string>
#include <vector>

namespace tavik::usd {

// A prim of a stage (UsdPrim). Lists come back whole, in one trip each.
class Prim : public Object {
public:
    using Object::Object;

    pxr::TfToken GetTypeName() const;
    bool SetTypeName(const pxr::TfToken& typeName) const;
    pxr::SdfSpecifier GetSpecifier() const;
    bool SetSpecifier(pxr::SdfSpecifier specifier) const;
    bool IsPseudoRoot() const;
    bool IsActive() const;
    // Deactivating a prim removes its descendants from the composed stage, so handles to them
    // become invalid.
    bool SetActive(bool active) const;
    bool HasAuthoredActive() const;
    bool ClearActive() const;
    bool IsDefined() const;
    bool IsAbstract() const;
    bool IsLoaded() const;
    bool IsModel() const;
    bool IsGroup() const;
    void Load() const;
    // Handles to prims that came in through the payload expire with it.
    void Unload() const;

    Prim GetParent() const;
    Prim GetChild(const pxr::TfToken& name) const;
    // Children passing the default predicate (active, loaded, defined,
    // concrete), and all children.
    std::vector<Prim> GetChildren() const;
    std::vector<Prim> GetAllChildren() const;
    std::vector<pxr::TfToken> GetChildrenNames() const;
    std::vector<pxr::TfToken> GetAllChildrenNames() const;

    std::vector<pxr::TfToken> GetPropertyNames() const;
    // Leaves out properties known only from schemas, which GetPropertyNames includes.
    std::vector<pxr::TfToken> GetAuthoredPropertyNames() const;
    bool RemoveProperty(const pxr::TfToken& name) const;
    // For a missing attribute the handle is invalid; use CreateAttribute to author one.
    Attribute GetAttribute(const pxr::TfToken& name) const;
    bool HasAttribute(const pxr::TfToken& name) const;
    std::vector<Attribute> GetAttributes() const;
    std::vector<Attribute> GetAuthoredAttributes() const;
    // Pass false for `custom` when a schema declares the attribute; the default marks it as the
    // user's own.
    Attribute CreateAttribute(const pxr::TfToken& name, const pxr::SdfValueTypeName& typeName, bool custom = true,
                              pxr::SdfVariability variability = pxr::SdfVariabilityVarying) const;
    Relationship GetRelationship(const pxr::TfToken& name) const;
    bool HasRelationship(const pxr::TfToken& name) const;
    std::vector<Relationship> GetRelationships() const;
    Relationship CreateRelationship(const pxr::TfToken& name, bool custom = true) const;

    VariantSets GetVariantSets() const;
    VariantSet GetVariantSet(const std::string& name) const;
    bool HasVariantSets() const;
    References GetReferences() const;
    bool HasAuthoredReferences() const;
    Payloads GetPayloads() const;
    bool HasAuthoredPayloads() const;

    // Schemas by their registered identifier ("MaterialBindingAPI",
    // "Mesh", ...); an identifier the schema registry does not know throws.
    std::vector<pxr::TfToken> GetAppliedSchemas() const;
    bool HasAPI(const pxr::TfToken& schemaIdentifier) const;
    // Returns whether the opinion was authored, which needs an edit target that can be written to.
    bool ApplyAPI(const pxr::TfToken& schemaIdentifier) const;
    bool RemoveAPI(const pxr::TfToken& schemaIdentifier) const;
    bool IsA(const pxr::TfToken& schemaIdentifier) const;

    bool IsInstanceable() const;
    bool SetInstanceable(bool instanceable) const;
    bool IsInstance() const;
    bool IsInstanceProxy() const;
    bool IsPrototype() const;
    bool IsInPrototype() const;
    // Invalid unless this prim is an instance. Prototype paths are generated by the stage and
    // should not be stored.
    Prim GetPrototype() const;
    std::vector<Prim> GetInstances() const;
    // Only an instance proxy has a counterpart here; for an ordinary prim the result is invalid.
    Prim GetPrimInPrototype() const;

    std::vector<pxr::SdfPrimSpecHandle> GetPrimStack() const;
};

} // namespace tavik::usd
