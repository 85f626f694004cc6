#pragma once

#include <limits>

namespace tavik::usd {

// A time at which a value is read or authored (UsdTimeCode): a number, the
// default time (no time sample) or the earliest time.
class TimeCode {
public:
    constexpr TimeCode(double value = std::numeric_limits<double>::quiet_NaN()) : _value(value) {}

    static constexpr TimeCode Default() { return TimeCode(); }
    static constexpr TimeCode EarliestTime() { return TimeCode(std::numeric_limits<double>::lowest()); }

    constexpr bool IsDefault() const { return _value != _value; }
    constexpr bool IsEarliestTime() const { return _value == std::numeric_limits<double>::lowest(); }
    constexpr bool IsNumeric() const { return !IsDefault(); }
    constexpr double GetValue() const { return _value; }

    friend constexpr bool operator==(TimeCode a, TimeCode b)
    {
        return (a.IsDefault() && b.IsDefault()) || a._value == b._value;
    }

private:
    double _value;
};

} // namespace tavik::usd
