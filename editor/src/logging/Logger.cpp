#include "logging/Logger.h"

#include "logging/LogFile.h"
#include "services/Identity.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace tavik::logging {
namespace {

struct Store {
    std::deque<LogEntry> entries;
    std::uint64_t nextSequence = 0;
};

// Guards the store and both outputs. Static storage so that it outlives any
// message logged during static destruction of other objects.
std::mutex gLogMutex;

Store& GetStore()
{
    static Store store;
    return store;
}

std::string_view Prefix(LogLevel level)
{
    switch (level) {
    case LogLevel::Warning:
        return "[warning] ";
    case LogLevel::Error:
        return "[error] ";
    default:
        return {};
    }
}

} // namespace

void Logger::Log(std::string_view text, LogLevel level)
{
    std::string line;
    const std::string_view prefix = Prefix(level);
    line.reserve(prefix.size() + text.size() + 1);
    line.append(prefix).append(text).push_back('\n');

    std::lock_guard lock(gLogMutex);
    // One write per line: standard error is unbuffered, so streaming the
    // pieces would let another process's output land inside the line.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    AppendToLogFile(LogFilePath(), line);

    Store& store = GetStore();
    store.entries.push_back(LogEntry{store.nextSequence++, level, std::string(text)});
    while (store.entries.size() > kKeptEntries) {
        store.entries.pop_front();
    }
}

std::uint64_t Logger::CopyEntriesSince(std::uint64_t since, std::vector<LogEntry>& out)
{
    std::lock_guard lock(gLogMutex);
    Store& store = GetStore();
    const std::uint64_t next = store.nextSequence;
    if (since >= next || store.entries.empty()) {
        return next;
    }
    const std::uint64_t oldest = store.entries.front().sequence;
    const std::size_t start = since > oldest ? static_cast<std::size_t>(since - oldest) : 0;
    out.insert(out.end(), store.entries.begin() + static_cast<std::ptrdiff_t>(start), store.entries.end());
    return next;
}

std::filesystem::path Logger::LogFilePath()
{
    return std::filesystem::path("/tmp") / (std::string(app::kEditorName) + ".log");
}

} // namespace tavik::logging
