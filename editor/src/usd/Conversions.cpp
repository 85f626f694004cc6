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

} // namespace tavik::usd::detail
