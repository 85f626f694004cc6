#pragma once
// Small file helpers of the core; any thread may call them.

#include <filesystem>
#include <vector>

namespace vyncore {

// Path of the running executable (read_symlink of "/proc/self/exe"); on a
// filesystem error it writes "Failed to get executable path: <what>" to
// std::cerr and returns an empty path.
std::filesystem::path executablePath();

// The whole file. Binary mode returns exactly its bytes; text mode returns
// them followed by one NUL. Throws std::runtime_error
// "Failed to open file: <path>".
std::vector<char> readFile(const std::filesystem::path& path, bool binary);

} // namespace vyncore
