#include "usd/Conversions.h"

namespace tavik::usd::detail {

bp::object TimeToPython(TimeCode time)
{
    bp::object timeCode = Module("Usd").attr("TimeCode");
    if (time.IsDefault()) {
        return timeCode.attr("Default")();
    }
    if (time.IsEarliestTime()) {
        return timeCode.attr("EarliestTime")();
    }
    return timeCode(time.GetValue());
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

pxr::VtValue ExtractValue(const bp::object& object, const pxr::SdfValueTypeName& declared, const char* what)
{
    return AsDeclaredType(Extract<pxr::VtValue>(object, what), declared);
}

} // namespace tavik::usd::detail
