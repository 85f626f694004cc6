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

} // namespace tavik::usd::detail
