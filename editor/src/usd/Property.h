#pragma once

#include "usd/Object.h"
#include "usd/TimeCode.h"

#include <pxr/sdf/propertySpec.h>
#include <pxr/sdf/types.h>
#include <pxr/sdf/valueTypeName.h>
#include <pxr/arch/demangle.h>

#include <string>
#include <vector>

namespace tavik::usd {

// A property of a prim (UsdProperty).
class Property : public Object {
public:
    using Object::Object;

    pxr::TfToken GetBaseName() const;
    pxr::TfToken GetNamespace() const;
    bool IsCustom() const;
    bool IsAuthored() const;
    bool IsDefined() const;
    std::vector<pxr::SdfPropertySpecHandle> GetPropertyStack(TimeCode time = TimeCode::Default()) const;
};

// An attribute (UsdAttribute). Values cross as native Vt values: arrays share
// OpenUSD's buffer instead of being copied.
class Attribute : public Property {
public:
    using Property::Property;

    pxr::SdfValueTypeName GetTypeName() const;
    pxr::SdfVariability GetVariability() const;

    // The resolved value at `time`, converted to the attribute's declared
    // type; false (value untouched) when it has none.
    bool Get(pxr::VtValue* value, TimeCode time = TimeCode::Default()) const;
    // As above for a known type; a value of another type throws Error.
    template <class T>
    bool Get(T* value, TimeCode time = TimeCode::Default()) const;

    // Authors `value` at `time` in the stage's edit target; OpenUSD's refusal
    // (a value of the wrong type, among others) throws Error.
    bool Set(const pxr::VtValue& value, TimeCode time = TimeCode::Default()) const;
    template <class T>
    bool Set(const T& value, TimeCode time = TimeCode::Default()) const
    {
        return Set(pxr::VtValue(value), time);
    }

    bool HasValue() const;
    bool HasAuthoredValue() const;
    bool Clear() const;
    bool ClearAtTime(TimeCode time) const;
    void Block() const;
    std::vector<double> GetTimeSamples() const;
    std::size_t GetNumTimeSamples() const;
    bool ValueMightBeTimeVarying() const;

    bool GetConnections(pxr::SdfPathVector* sources) const;
    bool HasAuthoredConnections() const;
    bool AddConnection(const pxr::SdfPath& source) const;
    bool RemoveConnection(const pxr::SdfPath& source) const;
    bool SetConnections(const pxr::SdfPathVector& sources) const;
    bool ClearConnections() const;

    pxr::TfToken GetColorSpace() const;
    void SetColorSpace(const pxr::TfToken& colorSpace) const;
    bool HasColorSpace() const;

private:
    [[noreturn]] void _ThrowTypeMismatch(const pxr::VtValue& held, const std::string& requested) const;
};

template <class T>
bool Attribute::Get(T* value, TimeCode time) const
{
    pxr::VtValue held;
    if (!Get(&held, time)) {
        return false;
    }
    if (!held.IsHolding<T>()) {
        _ThrowTypeMismatch(held, pxr::ArchGetDemangled<T>());
    }
    *value = held.UncheckedGet<T>();
    return true;
}

template <>
inline bool Attribute::Get<pxr::VtValue>(pxr::VtValue* value, TimeCode time) const
{
    return Get(value, time);
}

// A relationship (UsdRelationship).
class Relationship : public Property {
public:
    using Property::Property;

    bool GetTargets(pxr::SdfPathVector* targets) const;
    bool GetForwardedTargets(pxr::SdfPathVector* targets) const;
    bool HasAuthoredTargets() const;
    bool AddTarget(const pxr::SdfPath& target) const;
    bool RemoveTarget(const pxr::SdfPath& target) const;
    bool SetTargets(const pxr::SdfPathVector& targets) const;
    bool ClearTargets(bool removeSpec) const;
};

} // namespace tavik::usd
