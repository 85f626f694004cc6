/*
 * Reads and edits properties, attributes and relationships by passing the held Python object, a
 * binding method name and the wanted native result type to CallMethod. Attribute::Get runs its own
 * detail::Call instead, because one read may need the value, its declared type and a conversion.
 * The typed Get in the header builds on that overload and reports a mismatch through
 * _ThrowTypeMismatch. Method names and result types are plain strings and template arguments here,
 * so the compiler does not check them against the bindings.
 */
#include "usd/Property.h"

#include "usd/Conversions.h"

#include <pxr/tf/type.h>

#include <optional>

namespace tavik::usd {

using detail::CallMethod;
using pxr::SdfPath;
using pxr::SdfPathVector;
using pxr::TfToken;

pxr::TfToken Property::GetBaseName() const { return CallMethod<TfToken>(_object, "GetBaseName"); }
pxr::TfToken Property::GetNamespace() const { return CallMethod<TfToken>(_object, "GetNamespace"); }
bool Property::IsCustom() const { return CallMethod<bool>(_object, "IsCustom"); }
bool Property::IsAuthored() const { return CallMethod<bool>(_object, "IsAuthored"); }
bool Property::IsDefined() const { return CallMethod<bool>(_object, "IsDefined"); }
std::vector<pxr::SdfPropertySpecHandle> Property::GetPropertyStack(TimeCode time) const
{
    return CallMethod<std::vector<pxr::SdfPropertySpecHandle>>(_object, "GetPropertyStack", time);
}

pxr::SdfValueTypeName Attribute::GetTypeName() const { return CallMethod<pxr::SdfValueTypeName>(_object, "GetTypeName"); }
pxr::SdfVariability Attribute::GetVariability() const
{
    return CallMethod<pxr::SdfVariability>(_object, "GetVariability");
}

// Works in three steps: fetch the Python value, extract it as a VtValue, then cast it to the
// declared type if Python handed back one of its own types. The typed overload relies on that last
// step, since it accepts an exact type match and nothing else.
bool Attribute::Get(pxr::VtValue* value, TimeCode time) const
{
    // The whole read stays inside one Call, because the bp::object locals change Python reference
    // counts when they are created and destroyed, which needs the GIL.
    return detail::Call("Usd.Attribute.Get", [&] {
        namespace bp = detail::bp;
        // Unwrap turns an empty handle into None, and asking None for "Get" would give an obscure
        // AttributeError, so this case gets its own message first.
        if (!detail::IsSet(_object)) {
            throw Error("Usd.Attribute.Get: called on an empty handle");
        }
        const bp::object& attribute = detail::Unwrap(_object);
        bp::object held = attribute.attr("Get")(detail::TimeToPython(time));
        // None is how the binding says that there is no value at this time. Returning here leaves
        // the caller's *value as it was.
        if (held.is_none()) {
            return false;
        }
        pxr::VtValue result = detail::Extract<pxr::VtValue>(held, "Usd.Attribute.Get");
        if (detail::HoldsPythonNativeType(result)) {
            // Only values Python returned in its own types need the declared
            // type: remembered per stage, else one more binding call.
            std::optional<pxr::SdfValueTypeName> declared = _origin ? _origin.types->Find(_origin.path) : std::nullopt;
            // Without an _origin nothing can be looked up or remembered, so such a handle asks the
            // binding for the type on each read that gets here.
            if (!declared) {
                declared = detail::Extract<pxr::SdfValueTypeName>(attribute.attr("GetTypeName")(), "Usd.Attribute.Get");
                if (_origin) {
                    // Stored under the attribute's path, so a later read through a handle with the
                    // same origin can skip GetTypeName.
                    _origin.types->Remember(_origin.path, *declared);
                }
            }
            result = detail::AsDeclaredType(std::move(result), *declared);
        }
        *value = std::move(result);
        // The output was assigned after every step of this lambda that throws Error, so a failed
        // extraction or conversion does not leave a half-converted value with the caller.
        return true;
    });
}

// Reached from the typed Get when IsHolding<T> fails. No numeric cast is tried: Get<double> on an
// attribute holding a float ends here, with 'float' as the held type and 'double' as the requested
// one.
void Attribute::_ThrowTypeMismatch(const pxr::VtValue& held, const std::string& requested) const
{
    throw Error("Type mismatch for attribute " + GetPath().GetString() + ": it holds a value of type '" +
                held.GetTypeName() + "', not '" + requested + "'");
}

bool Attribute::Set(const pxr::VtValue& value, TimeCode time) const
{
    return CallMethod<bool>(_object, "Set", value, time);
}
bool Attribute::HasValue() const { return CallMethod<bool>(_object, "HasValue"); }
bool Attribute::HasAuthoredValue() const { return CallMethod<bool>(_object, "HasAuthoredValue"); }
bool Attribute::Clear() const { return CallMethod<bool>(_object, "Clear"); }
bool Attribute::ClearAtTime(TimeCode time) const { return CallMethod<bool>(_object, "ClearAtTime", time); }
// Unlike Clear, which removes the opinion in the edit target and may let weaker layers show
// through, this authors an opinion that hides them.
void Attribute::Block() const { CallMethod<void>(_object, "Block"); }
std::vector<double> Attribute::GetTimeSamples() const { return CallMethod<std::vector<double>>(_object, "GetTimeSamples"); }
std::size_t Attribute::GetNumTimeSamples() const { return CallMethod<std::size_t>(_object, "GetNumTimeSamples"); }
bool Attribute::ValueMightBeTimeVarying() const { return CallMethod<bool>(_object, "ValueMightBeTimeVarying"); }

bool Attribute::GetConnections(SdfPathVector* sources) const
{
    *sources = CallMethod<SdfPathVector>(_object, "GetConnections");
    // The result is constant and says nothing about whether connections exist: test the vector for
    // that. The assignment replaces the vector's old contents instead of appending to them.
    return true;
}
bool Attribute::HasAuthoredConnections() const { return CallMethod<bool>(_object, "HasAuthoredConnections"); }
bool Attribute::AddConnection(const SdfPath& source) const { return CallMethod<bool>(_object, "AddConnection", source); }
bool Attribute::RemoveConnection(const SdfPath& source) const
{
    return CallMethod<bool>(_object, "RemoveConnection", source);
}
bool Attribute::SetConnections(const SdfPathVector& sources) const
{
    return CallMethod<bool>(_object, "SetConnections", sources);
}
bool Attribute::ClearConnections() const { return CallMethod<bool>(_object, "ClearConnections"); }

TfToken Attribute::GetColorSpace() const { return CallMethod<TfToken>(_object, "GetColorSpace"); }
void Attribute::SetColorSpace(const TfToken& colorSpace) const { CallMethod<void>(_object, "SetColorSpace", colorSpace); }
bool Attribute::HasColorSpace() const { return CallMethod<bool>(_object, "HasColorSpace"); }

bool Relationship::GetTargets(SdfPathVector* targets) const
{
    *targets = CallMethod<SdfPathVector>(_object, "GetTargets");
    // Constant too: a relationship without targets gives true and an empty vector.
    return true;
}
// Targets that are themselves relationships are followed to what they point at, so the paths can
// differ from those of GetTargets.
bool Relationship::GetForwardedTargets(SdfPathVector* targets) const
{
    *targets = CallMethod<SdfPathVector>(_object, "GetForwardedTargets");
    return true;
}
bool Relationship::HasAuthoredTargets() const { return CallMethod<bool>(_object, "HasAuthoredTargets"); }
bool Relationship::AddTarget(const SdfPath& target) const { return CallMethod<bool>(_object, "AddTarget", target); }
bool Relationship::RemoveTarget(const SdfPath& target) const { return CallMethod<bool>(_object, "RemoveTarget", target); }
bool Relationship::SetTargets(const SdfPathVector& targets) const
{
    return CallMethod<bool>(_object, "SetTargets", targets);
}
bool Relationship::ClearTargets(bool removeSpec) const { return CallMethod<bool>(_object, "ClearTargets", removeSpec); }

} // namespace tavik::usd
