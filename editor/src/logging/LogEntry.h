#pragma once

#include <cstdint>
#include <string>

namespace tavik::logging {

// Level of a message; the value picks the line prefix ("[warning] ",
// "[error] ", none for Info and for any value outside the three).
enum class LogLevel : std::int32_t {
    Info = 0,
    Warning = 1,
    Error = 2,
};

// One message kept by the logger for the log panel. The text is the message
// as given: no level prefix, no newline.
struct LogEntry {
    std::uint64_t sequence = 0;
    LogLevel level = LogLevel::Info;
    std::string text;
};

} // namespace tavik::logging
