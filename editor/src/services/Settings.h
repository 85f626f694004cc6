#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavik::app {

// The editor's persistent preferences: strings and lists of strings under
// dotted keys, kept in "settings.json" (one JSON object, read and written
// through OpenUSD's Js). Every setter rewrites the whole file at once through
// a ".tmp" file renamed over the old one; the store is never saved at exit.
// The keys belong to the code that reads and writes them.
//
// The editor uses the singleton from Get(); tests construct their own store on
// a file of their choosing. Any thread may use a store: every operation but
// Get and Generation takes the one mutex for its whole duration, file writing
// included. No operation throws because of file problems; they are logged as
// warnings beginning "Settings: ".
//
// A file that cannot be understood is never destroyed: the store starts empty
// and, before its first save, moves the file aside to "settings.json.invalid-N"
// (the first N not taken) and logs where it went.
class Settings final {
public:
    // The singleton on UserConfigDirectory() / "settings.json", loaded on the
    // first call (thread-safe), destroyed at process exit.
    static Settings& Get();

    // Loads `file` (a missing file gives an empty store, silently).
    explicit Settings(std::filesystem::path file);
    ~Settings() = default;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // A copy of the string under `key`; `fallback` when absent or a list.
    std::string GetString(std::string_view key, std::string_view fallback) const;
    // A copy of the list under `key`; empty when absent or a string.
    std::vector<std::string> GetStringList(std::string_view key) const;

    // The key now holds the value (replacing a string or a list); the
    // generation moves and the file is saved, even when nothing changed. After
    // a failed save the value still holds in memory and later saves write it.
    void SetString(std::string_view key, std::string value);
    void SetStringList(std::string_view key, std::vector<std::string> value);

    // Drops every value and loads the file again; the generation moves.
    void Reload();

    // The file the store reads and writes (fixed at construction).
    const std::filesystem::path& GetFile() const { return _file; }

    // Changes counter, read without the lock: a reader that remembers the
    // last value it saw knows whether anything changed since.
    std::uint64_t Generation() const { return _generation.load(); }

private:
    using Value = std::variant<std::string, std::vector<std::string>>;

    void _Load();                        // with the lock held (or in the constructor)
    void _Save();                        // with the lock held
    bool _MoveUnreadableFileAside();     // with the lock held; see the class comment
    void _Set(std::string_view key, Value value);

    // Member order is construction order: the path before the loaded values.
    const std::filesystem::path _file;
    mutable std::mutex _mutex;
    std::map<std::string, Value, std::less<>> _values;
    std::atomic<std::uint64_t> _generation{0};
    // The file on disk could not be understood and has not been moved aside
    // yet; saving over it would lose what the user wrote.
    bool _fileUnreadable = false;
};

} // namespace tavik::app
