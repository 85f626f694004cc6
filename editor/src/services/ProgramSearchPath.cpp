/*
 * Holds one snapshot of PATH behind a mutex and looks up program names on a given folder list.
 * RememberProgramSearchPath has to run before PATH is altered, since until then ProgramSearchPath
 * follows the live variable. FindProgram uses neither the snapshot nor the lock, so callers pass
 * the path in.
 */
#include "services/ProgramSearchPath.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace tavik::app {

namespace {

std::mutex g_mutex;
std::optional<std::string> g_remembered;

std::string CurrentPath()
{
    const char* value = std::getenv("PATH");
    return value != nullptr ? std::string(value) : std::string();
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

void RememberProgramSearchPath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_remembered) {
        // An unset PATH is stored as an empty string, which still counts as remembered.
        g_remembered = CurrentPath();
    }
}

std::string ProgramSearchPath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_remembered ? *g_remembered : CurrentPath();
}

std::string FindProgram(const std::string& name, const std::string& searchPath)
{
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = searchPath.find(':', start);
        // For ":/bin" and "tool" this tries "./tool", then "/bin/tool". An empty searchPath tries
        // the working folder alone.
        const std::string folder = searchPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
        if (colon == std::string::npos) {
            return {};
        }
        start = colon + 1;
    }
}

} // namespace tavik::app
