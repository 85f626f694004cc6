#pragma once

#include <filesystem>
#include <string_view>

namespace tavik::logging {

// Appends `text` to the file at `path`, opening and closing it for this one
// write. Called by Logger::Log with its mutex held (the caller serialises).
//
// The log lives in a world-writable folder, so the file is opened without
// following a symbolic link, created with mode 0600, and written only when it
// is a regular file with one link, owned by the effective user; a planted
// symbolic or hard link, FIFO or foreign file is skipped like a file that
// cannot be opened. Returns whether the text was written whole.
bool AppendToLogFile(const std::filesystem::path& path, std::string_view text);

} // namespace tavik::logging
