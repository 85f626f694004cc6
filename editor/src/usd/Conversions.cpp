/*
 * Converts times into Python objects, and casts values held in plain number or text types to an
 * attribute's declared type.
 */
#include "usd/Conversions.h"

#include <pxr/tf/type.h>

namespace tavik::usd::detail {

// The two special times are never deleted, so no Python reference is dropped while the program
// exits. Both are tested before the last line, which passes on a bare number.
bp::object TimeToPython(TimeCode time)
{
    // The two special times are made once; numbers convert implicitly.
    static const bp::object* defaultTime = new bp::object(Module("Usd").attr("TimeCode").attr("Default")());
    static const bp::object* earliestTime = new bp::object(Module("Usd").attr("TimeCode").attr("EarliestTime")());
    if (time.IsDefault()) {
        return *defaultTime;
    }
    if (time.IsEarliestTime()) {
        return *earliestTime;
    }
    return bp::object(time.GetValue());
}

bool NeedsDeclaredTypeCast(const pxr::VtValue& value)
{
    return value.IsHolding<double>() || value.IsHolding<int>() || value.IsHolding<long>() || value.IsHolding<bool>() ||
           value.IsHolding<std::string>();
}

pxr::VtValue ToDeclaredType(pxr::VtValue value, const pxr::SdfValueTypeName& declared)
{
    if (!NeedsDeclaredTypeCast(value)) {
        return value;
    }
    const pxr::TfType type = declared.GetType();
    if (!type.IsUnknown() && value.GetType() != type) {
        pxr::VtValue cast = pxr::VtValue::CastToTypeid(value, type.GetTypeid());
        // A failed cast gives an empty value, and then the original is kept. A double for a float
        // attribute, say, comes back as a float.
        if (!cast.IsEmpty()) {
            return cast;
        }
    }
    return value;
}

} // namespace tavik::usd::detail
