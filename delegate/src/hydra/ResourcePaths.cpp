/*
 * Turns environment variables and the location of the loaded binary into folder paths. The folder
 * getters only compose paths, and an empty path tells the caller that a feature is off or that no
 * folder is known.
 */
#include "ResourcePaths.h"

#include <vynengine/DeviceContext.h>

#include <pxr/arch/symbols.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

HDTAVIK_NAMESPACE_OPEN_SCOPE

namespace fs = std::filesystem;

namespace {

const char* DumpVariable()
{
    return std::getenv("HD_TAVIK_DUMP_SHADERS");
}

} // namespace

fs::path HdTavikResourceDirectory()
{
    std::string library;
    // The address of this very function identifies the binary it was linked into, so a library at
    // /opt/p/lib.so gives /opt/p/resources whatever the working directory is.
    if (!ArchGetAddressInfo(reinterpret_cast<void*>(&HdTavikResourceDirectory), &library, nullptr, nullptr,
                            nullptr) ||
        library.empty()) {
        throw std::runtime_error("Cannot locate TAVIK resources");
    }
    return fs::path(library).parent_path() / "resources";
}

fs::path HdTavikMaterialLibraryRoot()
{
    return HdTavikResourceDirectory() / "materialx";
}

bool HdTavikDumpShadersEnabled()
{
    const char* value = DumpVariable();
    // Only the exact text "0" switches dumps off; "00" or "false" leave them on.
    return value && *value && std::strcmp(value, "0") != 0;
}

fs::path HdTavikDumpDirectory()
{
    const char* value = DumpVariable();
    // A plain "1" has no separator, so it enables dumps yet falls through to the default folders.
    if (value && (std::strchr(value, '/') || std::strchr(value, '\\'))) {
        return value;
    }
    // The runtime folder is private to the user by its definition; a fixed
    // name in the shared temporary folder could be taken over by another user.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        return fs::path(runtime) / "hdtavik-shaders";
    }
    const fs::path cache = vynengine::UserCacheDirectory();
    return cache.empty() ? fs::path() : cache / "hdtavik-shaders";
}

fs::path HdTavikEngineDumpDirectory()
{
    return HdTavikDumpShadersEnabled() ? HdTavikDumpDirectory() : fs::path();
}

fs::path HdTavikCacheDirectory()
{
    if (const char* value = std::getenv("HD_TAVIK_SHADER_CACHE")) {
        if (!*value || std::strcmp(value, "0") == 0) {
            return {};
        }
        return value;
    }
    return vynengine::UserCacheDirectory();
}

HDTAVIK_NAMESPACE_CLOSE_SCOPE
