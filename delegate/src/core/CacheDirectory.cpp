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
    if (const char* xdg = nonEmptyVariable("XDG_CACHE_HOME")) {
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
