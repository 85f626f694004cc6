#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavik::app {

// Puts the editor's own USD plug-in folders ("usd" and "plugins" beside the
// executable) and the renderer plug-in folders the user imported (setting
// "viewport.rendererPluginPaths") in front of PXR_PLUGINPATH_NAME, and
// registers every "plugInfo.json" found in them with OpenUSD's plug-in
// registry. The window set-up calls Initialize once on the main thread, before
// anything else touches the registry; the preferences dialog calls
// FindRendererPluginTypes when the user imports a folder. No instances.
class PluginPathResolver final {
public:
    PluginPathResolver() = delete;

    // Builds and publishes the search path and registers the plug-ins; logs
    // what it did ("USD plugin search path: ", "Discovered USD plugInfo: ",
    // "Registered USD plugins: "). Runs once per process: the flag is set
    // first, so later calls (and a failed first run) return at once.
    static void Initialize();

    // Names of the plug-in types declared under `folder` whose "bases" list
    // "HdRendererPlugin". When the result is empty, `error` says why (only the
    // last unreadable file is reported); otherwise `error` is left alone.
    // Never throws for bad folders or files.
    static std::vector<std::string> FindRendererPluginTypes(const std::filesystem::path& folder, std::string& error);
};

} // namespace tavik::app
