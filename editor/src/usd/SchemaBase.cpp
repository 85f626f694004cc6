/*
 * Builds schema objects and reaches their properties through the Python class that a SchemaInfo
 * names. The Schema template passes its class's kSchemaInfo to the static functions here and wraps
 * the PythonObject they return; the accessor macros pass binding method names to _GetAttr,
 * _CreateAttr and their relationship counterparts. SchemaInfo::kind is not looked at here: the
 * template's requires clauses decide which classes offer Define or Apply.
 */
#include "usd/SchemaBase.h"

#include "usd/Conversions.h"

namespace tavik::usd {

namespace {

namespace bp = detail::bp;

// Needs the GIL, so it is called from inside a detail::Call callback.
bp::object SchemaClass(const SchemaInfo& info) { return detail::Module(info.module).attr(info.name); }

template <class... A>
PythonObject CallClass(const SchemaInfo& info, const char* method, const A&... args)
{
    return detail::Call(method, [&] {
        bp::object cls = SchemaClass(info);
        // An empty method name means calling the class itself, which constructs the schema. With
        // {"UsdGeom", "Mesh"} and "Get" this becomes pxr.UsdGeom.Mesh.Get(stage, path).
        bp::object result = method[0] == '\0' ? cls(detail::Arg(args)...) : cls.attr(method)(detail::Arg(args)...);
        return detail::Hold(result);
    });
}

} // namespace

bool SchemaBase::IsValid() const
{
    // An unset handle is answered without entering Python, so this test does not throw even when
    // no interpreter runs.
    if (!detail::IsSet(_object)) {
        return false;
    }
    return detail::Call("Usd.SchemaBase.IsValid", [&] { return bool(detail::Unwrap(_object)); });
}

Prim SchemaBase::GetPrim() const { return detail::CallMethod<Prim>(_object, "GetPrim"); }
pxr::SdfPath SchemaBase::GetPath() const { return detail::CallMethod<pxr::SdfPath>(_object, "GetPath"); }

PythonObject SchemaBase::_Construct(const SchemaInfo& info, const Prim& prim)
{
    // A default prim handle gives an invalid schema, as an invalid UsdPrim does.
    if (!detail::IsSet(prim.GetPythonObject())) {
        return PythonObject();
    }
    return CallClass(info, "", prim);
}
PythonObject SchemaBase::_Construct(const SchemaInfo& info, const SchemaBase& schema)
{
    // The binding's constructors take another schema too: one trip.
    if (!detail::IsSet(schema.GetPythonObject())) {
        return PythonObject();
    }
    return CallClass(info, "", schema);
}
PythonObject SchemaBase::_Get(const SchemaInfo& info, const Stage& stage, const pxr::SdfPath& path)
{
    return CallClass(info, "Get", stage, path);
}
PythonObject SchemaBase::_Define(const SchemaInfo& info, const Stage& stage, const pxr::SdfPath& path)
{
    return CallClass(info, "Define", stage, path);
}
PythonObject SchemaBase::_Apply(const SchemaInfo& info, const Prim& prim)
{
    return detail::Call("Apply", [&] {
        bp::object cls = SchemaClass(info);
        bp::object canApply = cls.attr("CanApply")(detail::Arg(prim));
        // The binding's answer converts to bool and carries its reason in `whyNot`. The Error
        // thrown here passes through Call unchanged, because Call catches Python exceptions alone.
        if (!bool(canApply)) {
            throw Error(bp::extract<std::string>(canApply.attr("whyNot"))());
        }
        return detail::Hold(cls.attr("Apply")(detail::Arg(prim)));
    });
}
bool SchemaBase::_CanApply(const SchemaInfo& info, const Prim& prim, std::string* whyNot)
{
    return detail::Call("CanApply", [&] {
        bp::object canApply = SchemaClass(info).attr("CanApply")(detail::Arg(prim));
        const bool result = bool(canApply);
        // *whyNot is written on refusal only; after a success it keeps whatever the caller had in
        // it.
        if (!result && whyNot != nullptr) {
            *whyNot = bp::extract<std::string>(canApply.attr("whyNot"))();
        }
        return result;
    });
}

// The names come from the macros: TAVIK_USD_SCHEMA_ATTRIBUTE(Points) passes "GetPointsAttr".
Attribute SchemaBase::_GetAttr(const char* method) const { return detail::CallMethod<Attribute>(_object, method); }
Attribute SchemaBase::_CreateAttr(const char* method, const pxr::VtValue& defaultValue, bool writeSparsely) const
{
    return detail::CallMethod<Attribute>(_object, method, defaultValue, writeSparsely);
}
Relationship SchemaBase::_GetRel(const char* method) const { return detail::CallMethod<Relationship>(_object, method); }
Relationship SchemaBase::_CreateRel(const char* method) const
{
    return detail::CallMethod<Relationship>(_object, method);
}

} // namespace tavik::usd
