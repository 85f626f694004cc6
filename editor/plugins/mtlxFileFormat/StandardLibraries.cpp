/*
 * Finds the library folder through USD's plug-in registry and keeps one parsed library document
 * for the life of the process.
 */
#include "StandardLibraries.h"

#include "FileFormat.h"

#include <MaterialXFormat/Util.h>
#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/tf/type.h>

#include <mutex>
#include <stdexcept>

namespace mx = MaterialX;
using namespace pxr;

namespace tavik::usd::mtlx {

std::filesystem::path GetStandardLibraryFolder()
{
    // The lookup goes by the Tf type of the format class, so it works only once the plug-in that
    // declares that type is registered.
    const PlugPluginPtr plugin = PlugRegistry::GetInstance().GetPluginForType(TfType::Find<FileFormat>());
    if (!plugin) {
        throw std::runtime_error(
            "the MaterialX file-format plug-in is not registered, so its libraries cannot be found");
    }
    return std::filesystem::path(plugin->GetResourcePath()) / "libraries";
}

mx::ConstDocumentPtr GetStandardLibraries()
{
    static std::mutex mutex;
    static mx::ConstDocumentPtr loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded) {
        return loaded;
    }
    const std::filesystem::path folder = GetStandardLibraryFolder();
    // With an error code, a folder that cannot be examined counts as missing instead of throwing a
    // filesystem exception.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw std::runtime_error("standard libraries not found: " + folder.string() + " is not a folder");
    }
    mx::DocumentPtr libraries = mx::createDocument();
    try {
        // MaterialX looks for library folders by name below a search path, so the path is split:
        // "/a/b/libraries" is searched as "libraries" in "/a/b".
        mx::FileSearchPath searchPath(folder.parent_path().string());
        mx::loadLibraries({mx::FilePath(folder.filename().string())}, searchPath, libraries);
    } catch (const mx::Exception& failure) {
        throw std::runtime_error("standard libraries in " + folder.string() + " failed to load: " + failure.what());
    }
    if (libraries->getNodeDefs().empty()) {
        throw std::runtime_error("standard libraries not found: no node definitions in " + folder.string());
    }
    // Stored only after the checks, so a failed load leaves the pointer null.
    loaded = libraries;
    return loaded;
}

} // namespace tavik::usd::mtlx
