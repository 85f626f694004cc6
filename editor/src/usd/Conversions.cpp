#include "usd/Conversions.h"

namespace tavik::usd::detail {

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

pxr::VtValue AsDeclaredType(pxr::VtValue value, const pxr::SdfValueTypeName& declared)
{
    const pxr::TfType type = declared.GetType();
    if (!type.IsUnknown() && value.GetType() != type) {
        pxr::VtValue cast = pxr::VtValue::CastToTypeid(value, type.GetTypeid());
        if (!cast.IsEmpty()) {
            return cast;
        }
    }
    return value;
}

bool HoldsPythonNativeType(const pxr::VtValue& value)
{
    return value.IsHolding<double>() || value.IsHolding<int>() || value.IsHolding<long>() ||
           value.IsHolding<bool>() || value.IsHolding<std::string>();
}

pxr::VtValue ExtractValue(const bp::object& object, const pxr::SdfValueTypeName& declared, const char* what)
{
    return AsDeclaredType(Extract<pxr::VtValue>(object, what), declared);
}

} // namespace tavik::usd::detail
