/*
 * Keeps string and string-list preferences in a map and mirrors that map to one JSON file. Reads
 * are answered from memory; the file is parsed only on construction and on Reload. Both setters go
 * through _Set, which changes the map, moves the generation and writes everything out while still
 * holding the mutex. _Load and _Save share _fileUnreadable: loading raises it when the content is
 * not a JSON object, and saving must then get that file out of the way before it writes under the
 * same name.
 */
#include "services/Settings.h"

#include "logging/Logger.h"
#include "services/FileLocations.h"

#include <pxr/js/json.h>
#include <pxr/js/value.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

using namespace pxr;

namespace tavik::app {
namespace {

void Warn(const std::string& text)
{
    logging::Logger::Log(text, logging::LogLevel::Warning);
}

// Renames `from` to `to` only when `to` does not exist yet. False with errno
// set otherwise (EEXIST when the name is taken).
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // RENAME_NOREPLACE makes the check for a taken name and the rename one step in the kernel, so
    // a file that another process creates in between is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // These two codes mean that the flag or the call is not supported here; any other, EEXIST
    // included, goes back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // Filesystems without RENAME_NOREPLACE: a hard link fails on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

} // namespace

Settings& Settings::Get()
{
    static Settings settings(UserConfigDirectory() / "settings.json");
    return settings;
}

Settings::Settings(std::filesystem::path file) : _file(std::move(file))
{
    _Load();
}

std::string Settings::GetString(std::string_view key, std::string_view fallback) const
{
    std::lock_guard lock(_mutex);
    const auto found = _values.find(key);
    if (found != _values.end()) {
        // get_if gives null when the key holds a list, so a value of the wrong kind ends in the
        // fallback instead of an exception.
        if (const auto* text = std::get_if<std::string>(&found->second)) {
            return *text;
        }
    }
    return std::string(fallback);
}

std::vector<std::string> Settings::GetStringList(std::string_view key) const
{
    std::lock_guard lock(_mutex);
    const auto found = _values.find(key);
    if (found != _values.end()) {
        if (const auto* list = std::get_if<std::vector<std::string>>(&found->second)) {
            return *list;
        }
    }
    return {};
}

void Settings::SetString(std::string_view key, std::string value)
{
    // The index follows the order of the alternatives in Value: 0 is the string, 1 the list.
    _Set(key, Value(std::in_place_index<0>, std::move(value)));
}

void Settings::SetStringList(std::string_view key, std::vector<std::string> value)
{
    _Set(key, Value(std::in_place_index<1>, std::move(value)));
}

void Settings::_Set(std::string_view key, Value value)
{
    std::lock_guard lock(_mutex);
    _values.insert_or_assign(std::string(key), std::move(value));
    ++_generation;
    _Save();
}

void Settings::Reload()
{
    std::lock_guard lock(_mutex);
    _values.clear();
    _Load();
    ++_generation;
}

void Settings::_Load()
{
    // Cleared first, so that after a Reload of a repaired or deleted file the next save does not
    // move a good file aside.
    _fileUnreadable = false;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(_file, error);
    if (error || !std::filesystem::exists(status)) {
        return;
    }
    std::string text;
    if (std::ifstream in(_file, std::ios::binary); in) {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    JsParseError parseError;
    const JsValue root = JsParseString(text, &parseError);
    // Valid JSON of another kind, such as a top-level array, is refused here just like text that
    // does not parse.
    if (!root.IsObject()) {
        Warn("Settings: ignoring unreadable " + _file.string() + " (line " + std::to_string(parseError.line) + ": " +
             parseError.reason + ")");
        _fileUnreadable = true;
        return;
    }
    for (const auto& [key, member] : root.GetJsObject()) {
        if (member.IsString()) {
            _values.insert_or_assign(key, Value(std::in_place_index<0>, member.GetString()));
        } else if (member.IsArrayOf<std::string>()) {
            _values.insert_or_assign(key, Value(std::in_place_index<1>, member.GetArrayOf<std::string>()));
        }
    }
}

bool Settings::_MoveUnreadableFileAside()
{
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(_file, error))) {
        return true; // gone meanwhile: nothing left to keep
    }
    for (int n = 1; n < 1000; ++n) {
        // Each round starts again from the plain path. With .invalid-1 and .invalid-2 taken, two
        // rounds end in EEXIST and the third moves the file to .invalid-3.
        std::filesystem::path aside = _file;
        aside += ".invalid-" + std::to_string(n);
        if (RenameWithoutReplacing(_file, aside)) {
            Warn("Settings: moved unreadable " + _file.string() + " aside to " + aside.string());
            return true;
        }
        // errno is still the one RenameWithoutReplacing left. Only a taken name is worth trying
        // the next number; any other error would meet that one too.
        if (errno != EEXIST) {
            Warn("Settings: cannot move unreadable " + _file.string() + " aside: " + std::strerror(errno) +
                 "; not saving over it");
            return false;
        }
    }
    Warn("Settings: cannot move unreadable " + _file.string() + " aside: no free name; not saving over it");
    return false;
}

void Settings::_Save()
{
    JsObject object;
    for (const auto& [key, value] : _values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            object.emplace(key, JsValue(*text));
        } else {
            const auto& list = std::get<std::vector<std::string>>(value);
            JsArray array(list.begin(), list.end());
            object.emplace(key, JsValue(std::move(array)));
        }
    }

    std::error_code ignored;
    std::filesystem::create_directories(_file.parent_path(), ignored);
    if (_fileUnreadable) {
        // Giving up here leaves _fileUnreadable set, so the next save tries the move again before
        // it writes anything.
        if (!_MoveUnreadableFileAside()) {
            return;
        }
        _fileUnreadable = false;
    }

    std::filesystem::path temporary = _file;
    // The temporary file sits beside the target and so normally on the same filesystem, which the
    // rename below needs to replace the old file in one step.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            Warn("Settings: cannot write " + temporary.string());
            return;
        }
        out << JsWriteToString(JsValue(std::move(object))) << '\n';
        // Closing flushes what is still buffered, so that a late write error shows in the stream
        // state tested next.
        out.close();
        if (!out) {
            // A short write (disk full) must not replace a good file.
            Warn("Settings: cannot write " + temporary.string());
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, _file, error);
    if (error) {
        Warn("Settings: cannot replace " + _file.string() + ": " + error.message());
    }
}

} // namespace tavik::app
