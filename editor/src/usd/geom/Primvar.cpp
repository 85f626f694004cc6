/*
 * Gives access to one primvar through the Python object in `_object`; most methods forward a
 * single call by name and convert its result. Get and ComputeFlattened share GetValue, which also
 * asks for the primvar's type name to build the VtValue. Output pointers are written only on the
 * way to returning true. The setters are const because they change the attribute behind the
 * handle, not the handle.
 */
#include "usd/geom/Primvar.h"

#include "usd/Conversions.h"

namespace tavik::usd::geom {

namespace bp = detail::bp;
using detail::CallMethod;
using pxr::TfToken;

namespace {

// Primvar.Get and ComputeFlattened hand back None for no value.
bool GetValue(const PythonObject& self, const char* method, pxr::VtValue* value, TimeCode time)
{
    return detail::Call(method, [&] {
        // An empty handle has no Python object to look the method up on, so it is reported as an
        // Error that names the method.
        if (!detail::IsSet(self)) {
            throw Error(std::string(method) + ": called on an empty handle");
        }
        // The Python value alone does not settle the C++ type: a Python float may stand for a
        // half, a float or a double. That is why the type name is fetched as well once there is a
        // value.
        bp::object held = detail::Unwrap(self).attr(method)(detail::Arg(time));
        if (held.is_none()) {
            // Having no value is an ordinary outcome, not an error, and `*value` is left as it
            // was.
            return false;
        }
        *value = detail::ExtractValue(
            held, detail::Extract<pxr::SdfValueTypeName>(detail::Unwrap(self).attr("GetTypeName")(), method), method);
        return true;
    });
}

} // namespace

// Calls into Python to build the primvar object around `attr`, unlike the default constructor,
// which leaves `_object` empty.
Primvar::Primvar(const Attribute& attr) : _object(detail::CallModule<PythonObject>("UsdGeom", "Primvar", attr)) {}

// The IsSet test must come first: it lets a default handle, and so operator bool, answer false
// without a call on an empty object.
bool Primvar::IsDefined() const { return detail::IsSet(_object) && CallMethod<bool>(_object, "IsDefined"); }
bool Primvar::IsPrimvar(const Attribute& attr) { return detail::CallModule<bool>("UsdGeom", "Primvar.IsPrimvar", attr); }
bool Primvar::IsValidPrimvarName(const TfToken& name)
{
    return detail::CallModule<bool>("UsdGeom", "Primvar.IsValidPrimvarName", name);
}

Attribute Primvar::GetAttr() const { return CallMethod<Attribute>(_object, "GetAttr"); }
TfToken Primvar::GetName() const { return CallMethod<TfToken>(_object, "GetName"); }
TfToken Primvar::GetPrimvarName() const { return CallMethod<TfToken>(_object, "GetPrimvarName"); }
TfToken Primvar::GetBaseName() const { return CallMethod<TfToken>(_object, "GetBaseName"); }
pxr::SdfValueTypeName Primvar::GetTypeName() const { return CallMethod<pxr::SdfValueTypeName>(_object, "GetTypeName"); }

TfToken Primvar::GetInterpolation() const { return CallMethod<TfToken>(_object, "GetInterpolation"); }
bool Primvar::SetInterpolation(const TfToken& interpolation) const
{
    return CallMethod<bool>(_object, "SetInterpolation", interpolation);
}
// GetInterpolation falls back to constant when nothing is authored, so this is the way to tell a
// fallback from an authored "constant".
bool Primvar::HasAuthoredInterpolation() const { return CallMethod<bool>(_object, "HasAuthoredInterpolation"); }
int Primvar::GetElementSize() const { return CallMethod<int>(_object, "GetElementSize"); }
bool Primvar::SetElementSize(int elementSize) const { return CallMethod<bool>(_object, "SetElementSize", elementSize); }
bool Primvar::HasAuthoredElementSize() const { return CallMethod<bool>(_object, "HasAuthoredElementSize"); }

bool Primvar::IsIndexed() const { return CallMethod<bool>(_object, "IsIndexed"); }
bool Primvar::GetIndices(pxr::VtIntArray* indices, TimeCode time) const
{
    return detail::Call("UsdGeom.Primvar.GetIndices", [&] {
        bp::object held = detail::Unwrap(_object).attr("GetIndices")(detail::Arg(time));
        // An empty index array is treated like none at all, so true means that at least one index
        // was stored in `*indices`.
        if (held.is_none() || bp::len(held) == 0) {
            return false;
        }
        *indices = detail::Extract<pxr::VtIntArray>(held, "UsdGeom.Primvar.GetIndices");
        return true;
    });
}
bool Primvar::SetIndices(const pxr::VtIntArray& indices, TimeCode time) const
{
    return CallMethod<bool>(_object, "SetIndices", indices, time);
}
// Authors a block, which also hides indices from weaker layers; the values then read as not
// indexed.
void Primvar::BlockIndices() const { CallMethod<void>(_object, "BlockIndices"); }
Attribute Primvar::GetIndicesAttr() const { return CallMethod<Attribute>(_object, "GetIndicesAttr"); }

bool Primvar::Get(pxr::VtValue* value, TimeCode time) const { return GetValue(_object, "Get", value, time); }
bool Primvar::Set(const pxr::VtValue& value, TimeCode time) const { return CallMethod<bool>(_object, "Set", value, time); }
bool Primvar::HasValue() const { return CallMethod<bool>(_object, "HasValue"); }
bool Primvar::HasAuthoredValue() const { return CallMethod<bool>(_object, "HasAuthoredValue"); }
bool Primvar::ValueMightBeTimeVarying() const { return CallMethod<bool>(_object, "ValueMightBeTimeVarying"); }

// With values [a, b], indices [0, 1, 1] and element size 1, Get yields the two stored values while
// this yields [a, b, b].
bool Primvar::ComputeFlattened(pxr::VtValue* value, TimeCode time) const
{
    return GetValue(_object, "ComputeFlattened", value, time);
}

} // namespace tavik::usd::geom
