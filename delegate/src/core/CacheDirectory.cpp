#include "CacheDirectory.h"

#include <cstdlib>

namespace vyncore {

namespace {

const char* nonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::filesystem::path userCacheDirectory()
{
    // A relative XDG_CACHE_HOME is invalid by the XDG rules and ignored, as
    // the editor does for its own folders.
    if (const char* xdg = nonEmptyVariable("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "hdtavik";
    }
    if (const char* local = nonEmptyVariable("LOCALAPPDATA")) {
        return std::filesystem::path(local) / "hdtavik";
    }
    if (const char* home = nonEmptyVariable("HOME")) {
        return std::filesystem::path(home) / ".cache" / "hdtavik";
    }
    return {};
}

} // namespace vyncore
