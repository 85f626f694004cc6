#pragma once

#include "usd/Prim.h"
#include "usd/Property.h"
#include "usd/Stage.h"

#include <pxr/sdf/path.h>
#include "usd/PythonObject.h"
#include <pxr/vt/value.h>

#include <string>

namespace tavik::usd {

// Which of OpenUSD's schema kinds a class mirrors; decides whether it has
// Define (concrete typed) or Apply/CanApply (single-apply API).
enum class SchemaKind { AbstractTyped, ConcreteTyped, NonAppliedAPI, SingleApplyAPI };

// Where a schema class's binding lives: its pxr module and class name
// ("UsdGeom", "Mesh"), plus its kind.
struct SchemaInfo {
    const char* module;
    const char* name;
    SchemaKind kind;
};

// Base of every schema class (UsdSchemaBase): a handle on the binding's
// schema object. Copies share it; the default handle is invalid. As in
// OpenUSD, a schema on a prim of another type is invalid yet still reaches
// the prim (attributes it lacks come back invalid); calls on an expired prim
// or a default handle throw Error. Handles are values usable on any thread;
// every call takes the GIL itself.
class SchemaBase {
public:
    SchemaBase() = default;
    // For the layer's own results: wraps a schema object of the binding.
    explicit SchemaBase(PythonObject object) : _object(std::move(object)) {}

    // OpenUSD's schema test: a valid prim that is of this type (typed
    // schemas) or has it applied (applied API schemas).
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }

    Prim GetPrim() const;
    pxr::SdfPath GetPath() const;

    const PythonObject& GetPythonObject() const { return _object; }

protected:
    // The generic steps the Schema template forwards to, one trip each.
    static PythonObject _Construct(const SchemaInfo& info, const Prim& prim);
    static PythonObject _Construct(const SchemaInfo& info, const SchemaBase& schema);
    static PythonObject _Get(const SchemaInfo& info, const Stage& stage, const pxr::SdfPath& path);
    static PythonObject _Define(const SchemaInfo& info, const Stage& stage, const pxr::SdfPath& path);
    static PythonObject _Apply(const SchemaInfo& info, const Prim& prim);
    static bool _CanApply(const SchemaInfo& info, const Prim& prim, std::string* whyNot);

    // Property accessors by binding method name, for the macros below.
    Attribute _GetAttr(const char* method) const;
    Attribute _CreateAttr(const char* method, const pxr::VtValue& defaultValue, bool writeSparsely) const;
    Relationship _GetRel(const char* method) const;
    Relationship _CreateRel(const char* method) const;

    PythonObject _object;
};

// The constructors and static constructors every schema class has, written
// once: `class Mesh : public Schema<Mesh, PointBased>` with a
// `static constexpr SchemaInfo kSchemaInfo` and `using Schema::Schema;`.
template <class Self, class Parent>
class Schema : public Parent {
public:
    Schema() = default;
    explicit Schema(PythonObject object) : Parent(std::move(object)) {}
    // As OpenUSD's schema constructors: never fails; IsValid tells whether
    // the prim is of this schema.
    explicit Schema(const Prim& prim) : Parent(SchemaBase::_Construct(Self::kSchemaInfo, prim)) {}
    explicit Schema(const SchemaBase& schema) : Parent(SchemaBase::_Construct(Self::kSchemaInfo, schema)) {}

    // The schema on the prim at `path`; invalid when there is none.
    static Self Get(const Stage& stage, const pxr::SdfPath& path)
    {
        return Self(SchemaBase::_Get(Self::kSchemaInfo, stage, path));
    }

    // Defines (or retypes) the prim at `path` in the edit target; a bad path
    // throws Error with OpenUSD's message.
    static Self Define(const Stage& stage, const pxr::SdfPath& path)
        requires(Self::kSchemaInfo.kind == SchemaKind::ConcreteTyped)
    {
        return Self(SchemaBase::_Define(Self::kSchemaInfo, stage, path));
    }

    // Applies the API schema to `prim` (authors apiSchemas). Unlike
    // OpenUSD, a prim the schema cannot apply to (CanApply false) is refused
    // with OpenUSD's reason as Error, so no unusable apiSchemas entry is
    // written.
    static Self Apply(const Prim& prim)
        requires(Self::kSchemaInfo.kind == SchemaKind::SingleApplyAPI)
    {
        return Self(SchemaBase::_Apply(Self::kSchemaInfo, prim));
    }
    static bool CanApply(const Prim& prim, std::string* whyNot = nullptr)
        requires(Self::kSchemaInfo.kind == SchemaKind::SingleApplyAPI)
    {
        return SchemaBase::_CanApply(Self::kSchemaInfo, prim, whyNot);
    }
};

// UsdTyped and UsdAPISchemaBase: roots of the two hierarchies, never built
// on their own (the binding refuses to).
class Typed : public SchemaBase {
public:
    using SchemaBase::SchemaBase;
};

class APISchemaBase : public SchemaBase {
public:
    using SchemaBase::SchemaBase;
};

} // namespace tavik::usd

// The Get<Name>Attr / Create<Name>Attr pair of a schema attribute, and the
// Get/Create pair of a relationship, as OpenUSD names them.
#define TAVIK_USD_SCHEMA_ATTRIBUTE(Name)                                                                 \
    ::tavik::usd::Attribute Get##Name##Attr() const { return _GetAttr("Get" #Name "Attr"); }            \
    ::tavik::usd::Attribute Create##Name##Attr(const ::pxr::VtValue& defaultValue = ::pxr::VtValue(),  \
                                               bool writeSparsely = false) const                       \
    {                                                                                                    \
        return _CreateAttr("Create" #Name "Attr", defaultValue, writeSparsely);                          \
    }

#define TAVIK_USD_SCHEMA_RELATIONSHIP(Name)                                                              \
    ::tavik::usd::Relationship Get##Name##Rel() const { return _GetRel("Get" #Name "Rel"); }            \
    ::tavik::usd::Relationship Create##Name##Rel() const { return _CreateRel("Create" #Name "Rel"); }
