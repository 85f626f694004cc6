#pragma once

#include "logging/LogEntry.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tavik::logging {

// The editor's one process-wide log. Any code on any thread calls Log; the
// log panel polls CopyEntriesSince on the main thread with the value its
// previous call returned (0 the first time) and so sees each kept message
// once. There is no object: the store is created on first use and lives until
// process exit.
//
// One mutex serialises whole messages: the standard-error line, the log-file
// line and the kept entry of one message never interleave with another's, and
// sequence numbers follow the order in which messages took the lock. No other
// lock of the editor is taken while it is held.
class Logger final {
public:
    Logger() = delete;

    // Writes the prefixed line to standard error, appends it to the log file
    // (skipped silently when the file cannot be opened safely) and keeps the
    // entry; at most kKeptEntries entries are kept, the oldest dropped first.
    // Never fails; an empty text logs an empty line or the bare prefix.
    static void Log(std::string_view text, LogLevel level);

    // Appends copies of every kept entry whose sequence is at least `since`,
    // oldest first, to the end of `out` (its previous content stays). Returns
    // the next sequence number. Entries already dropped are lost to the caller.
    static std::uint64_t CopyEntriesSince(std::uint64_t since, std::vector<LogEntry>& out);

    // "/tmp" / "TavikZuro.log"; fixed, no variable changes it.
    static std::filesystem::path LogFilePath();

    // Entries kept for the log panel: bounds the store's memory however long
    // the editor runs, while covering any session the panel needs to show.
    static constexpr std::size_t kKeptEntries = 5000;
};

} // namespace tavik::logging
