#pragma once

#include <stdexcept>
#include <string>

namespace tavik::usd {

// Every failure of a call through the access layer: a Python exception or a
// Tf error raised by OpenUSD (the text is OpenUSD's own message), or a value
// of another type than the caller asked for. Nothing stays pending in the
// interpreter when it is thrown.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

} // namespace tavik::usd
