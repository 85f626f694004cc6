// Prints what the application services compute in a fresh process, one
// "name=value" line each, so that tests can run it with a chosen environment
// and from a chosen folder (values computed once per process).
//   app_services_probe plugins     PluginPathResolver::Initialize, twice, then
//                                  the variable, the log and the plug-ins
#include "services/PluginPathResolver.h"
#include "logging/Logger.h"

#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

int PrintPlugins()
{
    using tavik::logging::LogEntry;
    tavik::app::PluginPathResolver::Initialize();
    tavik::app::PluginPathResolver::Initialize(); // must do nothing
    const char* path = std::getenv("PXR_PLUGINPATH_NAME");
    std::cout << "env=" << (path ? path : "<unset>") << '\n';
    std::vector<LogEntry> entries;
    tavik::logging::Logger::CopyEntriesSince(0, entries);
    for (const LogEntry& entry : entries) {
        std::cout << "log=" << static_cast<int>(entry.level) << '|' << entry.text << '\n';
    }
    for (const pxr::PlugPluginPtr& plugin : pxr::PlugRegistry::GetInstance().GetAllPlugins()) {
        std::cout << "plugin=" << plugin->GetName() << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "plugins") == 0) {
        return PrintPlugins();
    }
    std::cerr << "usage: app_services_probe plugins\n";
    return 2;
}
