#pragma once

// Checks made before a file chosen by the user is handed to a reader that
// would block or fail without saying why: OpenUSD waits forever on a named
// pipe or a device, and reports a missing file, a folder or a file it may
// not read only as "failed to open layer". Main thread or any thread; no
// state.

#include <filesystem>
#include <string>

namespace tavik::app {

// Empty when `path` names a regular file that can be opened for reading;
// otherwise why not, for a message after the path: "no such file",
// "is a folder", "permission denied", "is a named pipe, not a regular
// file", "too many levels of symbolic links", "the name is not valid UTF-8"
// and the like. Symbolic links are followed.
std::string ReadableFileProblem(std::filesystem::path const& path);

// The path as text for a message: bytes that are not valid UTF-8 appear as
// \xNN, so that a log line and the window's notice stay readable.
std::string PrintablePath(std::string const& path);

} // namespace tavik::app
