#pragma once

#include "logging/Logger.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace tavik::testing {

// What the process-wide logger took from the moment the recorder was made:
// each Take() returns the entries since the previous one. For tests of code
// that reports through the logger; the binary links tavik_logging.
class LogRecorder {
public:
    LogRecorder()
    {
        std::vector<logging::LogEntry> ignored;
        _since = logging::Logger::CopyEntriesSince(std::numeric_limits<std::uint64_t>::max(), ignored);
    }

    std::vector<logging::LogEntry> Take()
    {
        std::vector<logging::LogEntry> entries;
        _since = logging::Logger::CopyEntriesSince(_since, entries);
        return entries;
    }

private:
    std::uint64_t _since = 0;
};

} // namespace tavik::testing
