/*
 * Gathers USD plug-in folders into one search path and reads plug-in descriptions from JSON.
 * Initialize scans the editor's own folders, then the imported ones, then appends the inherited
 * path entries; it publishes the joined list in the environment before handing the discovered
 * files to the registry. FindRendererPluginTypes shares the same folder scan but parses the files
 * itself and leaves both the registry and the environment alone. Paths are normalised before they
 * are compared, so the duplicate checks work on one spelling of a location.
 */
#include "services/PluginPathResolver.h"

#include "logging/Logger.h"
#include "services/FileLocations.h"
#include "services/Settings.h"

#include <pxr/js/json.h>
#include <pxr/js/value.h>
#include <pxr/plug/registry.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

using namespace pxr;

namespace tavik::app {
namespace {

constexpr char kPluginPathVariable[] = "PXR_PLUGINPATH_NAME";
constexpr char kRendererPluginPathsKey[] = "viewport.rendererPluginPaths";
constexpr char kRendererPluginBase[] = "HdRendererPlugin";

void Log(const std::string& text, logging::LogLevel level = logging::LogLevel::Info)
{
    logging::Logger::Log(text, level);
}

// Falls back in steps: the canonical path, then the merely absolute one, then the path as given.
// Failure is not reported, so a folder that cannot be resolved still gets a usable entry.
std::filesystem::path NormalizePluginPath(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path normal = std::filesystem::weakly_canonical(path, error);
    if (!error) {
        return normal;
    }
    normal = std::filesystem::absolute(path, error);
    return error ? path : normal;
}

bool Contains(const std::vector<std::filesystem::path>& list, const std::filesystem::path& path)
{
    for (const std::filesystem::path& entry : list) {
        if (entry == path) {
            return true;
        }
    }
    return false;
}

// Keeps the first occurrence, so the order of calls decides the order of the search path. Without
// links involved, "/a/b/../c" and "/a/c" become one entry.
void AddUniquePath(std::vector<std::filesystem::path>& list, const std::filesystem::path& path)
{
    std::filesystem::path normal = NormalizePluginPath(path);
    if (!normal.empty() && !Contains(list, normal)) {
        list.push_back(std::move(normal));
    }
}

bool IsRegularFileEntry(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    const std::filesystem::file_status own = entry.symlink_status(error);
    // A plain entry is judged by its own type. A symbolic link, or an entry whose type could not
    // be told, goes on to status(), which follows the link: a link to a regular file counts, a
    // dangling one does not.
    if (!error && own.type() != std::filesystem::file_type::symlink && own.type() != std::filesystem::file_type::unknown &&
        own.type() != std::filesystem::file_type::none) {
        return std::filesystem::is_regular_file(own);
    }
    return std::filesystem::is_regular_file(entry.status(error));
}

// Searches `folder` and its subfolders. The result tells whether `out` holds anything, so callers
// must pass an empty vector; false covers a missing folder as well as one without a plugInfo.json.
bool CollectPlugInfoFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out)
{
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::status(folder, error))) {
        return false;
    }
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    // An error while stepping ends the walk without throwing, and the files collected up to then
    // are kept. Subfolders without read permission are skipped and do not count as errors.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename() == "plugInfo.json" && IsRegularFileEntry(*it)) {
            // Normalising resolves links, so a file reached through two folders compares equal in
            // Initialize's duplicate check.
            out.push_back(NormalizePluginPath(it->path()));
        }
    }
    return !out.empty();
}

std::string Join(const std::vector<std::filesystem::path>& folders)
{
    std::string joined;
    for (const std::filesystem::path& folder : folders) {
        if (!joined.empty()) {
            joined.push_back(':');
        }
        joined += folder.string();
    }
    return joined;
}

// Whether `bases` is an array of strings only, one of which is the renderer
// plug-in base; an array holding anything else is skipped as a whole.
bool ListsRendererBase(const JsValue& bases)
{
    if (!bases.IsArrayOf<std::string>()) {
        return false;
    }
    for (const std::string& base : bases.GetArrayOf<std::string>()) {
        if (base == kRendererPluginBase) {
            return true;
        }
    }
    return false;
}

// The pointer refers into `object`, so it is valid only while that object lives; null means there
// is no such key.
const JsValue* Member(const JsObject& object, const char* name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

// Follows Plugins, Info, Types and bases down the tree. For example, {"Plugins": [{"Info":
// {"Types": {"HdMyPlugin": {"bases": ["HdRendererPlugin"]}}}}]} appends "HdMyPlugin". A part of
// the wrong kind is skipped, so one malformed entry does not hide its neighbours. Only the bases
// written in the file are compared: a type derived from another renderer plug-in type is not found
// unless it also lists the base itself.
void AppendRendererTypes(const JsObject& plugInfo, std::vector<std::string>& types)
{
    const JsValue* plugins = Member(plugInfo, "Plugins");
    if (plugins == nullptr || !plugins->IsArray()) {
        return;
    }
    for (const JsValue& plugin : plugins->GetJsArray()) {
        if (!plugin.IsObject()) {
            continue;
        }
        const JsValue* info = Member(plugin.GetJsObject(), "Info");
        if (info == nullptr || !info->IsObject()) {
            continue;
        }
        const JsValue* declared = Member(info->GetJsObject(), "Types");
        if (declared == nullptr || !declared->IsObject()) {
            continue;
        }
        for (const auto& [name, type] : declared->GetJsObject()) {
            if (!type.IsObject()) {
                continue;
            }
            const JsValue* bases = Member(type.GetJsObject(), "bases");
            if (bases != nullptr && ListsRendererBase(*bases)) {
                types.push_back(name);
            }
        }
    }
}

// The JSON object of a plugInfo.json, whose lines starting with "#" (after
// blanks and tabs) are comments; a null value with `error` set otherwise.
JsValue _ReadPlugInfo(const std::filesystem::path& file, std::string& error)
{
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return JsValue();
    }
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        // Only a "#" that is the first visible character drops the line, so one inside a JSON
        // string survives. A blank line gives npos and is kept.
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '#') {
            continue;
        }
        kept += line;
        kept.push_back('\n');
    }
    JsParseError parseError;
    JsValue value = JsParseString(kept, &parseError);
    if (!value.IsObject()) {
        error = file.string() + " is not valid JSON (line " + std::to_string(parseError.line) + ": " +
                parseError.reason + ")";
        return JsValue();
    }
    return value;
}

} // namespace

void PluginPathResolver::Initialize()
{
    static std::atomic<bool> initialized{false};
    if (initialized.exchange(true)) {
        return;
    }

    std::vector<std::filesystem::path> searchFolders;
    std::vector<std::filesystem::path> discoveredFiles;
    std::vector<std::filesystem::path> inheritedFolders;

    const std::filesystem::path& exe = ExecutableDirectory();
    // The editor's own folders come first and so stand at the head of the search path. One that
    // yields nothing is left out of the path with a warning.
    for (const std::filesystem::path& folder : {exe / "usd", exe / "plugins"}) {
        std::vector<std::filesystem::path> found;
        if (CollectPlugInfoFiles(folder, found)) {
            AddUniquePath(searchFolders, folder);
            discoveredFiles.insert(discoveredFiles.end(), found.begin(), found.end());
        } else {
            Log("USD plugin scan skipped empty path: " + NormalizePluginPath(folder).string(), logging::LogLevel::Warning);
        }
    }

    for (const std::string& entry : Settings::Get().GetStringList(kRendererPluginPathsKey)) {
        std::vector<std::filesystem::path> found;
        if (!CollectPlugInfoFiles(entry, found)) {
            Log("Imported renderer plugin folder has no plugInfo.json: " + entry, logging::LogLevel::Warning);
            continue;
        }
        AddUniquePath(searchFolders, entry);
        for (std::filesystem::path& file : found) {
            // An imported folder may lie inside or overlap one scanned earlier; a file already
            // listed is not added again.
            if (!Contains(discoveredFiles, file)) {
                discoveredFiles.push_back(std::move(file));
            }
        }
    }

    if (const char* inherited = std::getenv(kPluginPathVariable); inherited != nullptr && inherited[0] != '\0') {
        const std::string_view value(inherited);
        std::size_t start = 0;
        // Splits at colons and drops empty entries. For "a::b" (size 4), start 0 gives "a", start
        // 2 finds a colon at once and adds nothing, start 3 runs to the end and gives "b", and
        // start 5 ends the loop.
        while (start <= value.size()) {
            const std::size_t end = std::min(value.find(':', start), value.size());
            if (end > start) {
                AddUniquePath(inheritedFolders, std::filesystem::path(value.substr(start, end - start)));
            }
            start = end + 1;
        }
        // Inherited folders are added last and are not scanned here, so their files do not appear
        // among the discovered ones. A folder already in the list keeps its earlier place.
        for (const std::filesystem::path& folder : inheritedFolders) {
            AddUniquePath(searchFolders, folder);
        }
    }

    const std::string joined = Join(searchFolders);
    ::setenv(kPluginPathVariable, joined.c_str(), 1);
    Log("USD plugin search path: " + (joined.empty() ? std::string("<empty>") : joined));

    // The search path has been published by this point, so returning here skips just the explicit
    // registration.
    if (discoveredFiles.empty()) {
        return;
    }
    std::vector<std::string> files;
    for (const std::filesystem::path& file : discoveredFiles) {
        Log("Discovered USD plugInfo: " + file.string());
        files.push_back(file.string());
    }
    // The logged number counts plug-ins, not files, so it need not match the discovered list: one
    // plugInfo.json can describe several.
    const PlugPluginPtrVector registered = PlugRegistry::GetInstance().RegisterPlugins(files);
    Log("Registered USD plugins: " + std::to_string(registered.size()));
}

std::vector<std::string> PluginPathResolver::FindRendererPluginTypes(const std::filesystem::path& folder,
                                                                     std::string& error)
{
    std::vector<std::filesystem::path> files;
    if (!CollectPlugInfoFiles(folder, files)) {
        error = "no plugInfo.json found in " + folder.string();
        return {};
    }
    std::vector<std::string> types;
    std::string readError;
    for (const std::filesystem::path& file : files) {
        const JsValue plugInfo = _ReadPlugInfo(file, readError);
        // An unreadable file leaves a null value and its message in readError, and the loop goes
        // on to the next file. The message matters only if no file yields a type.
        if (plugInfo.IsObject()) {
            AppendRendererTypes(plugInfo.GetJsObject(), types);
        }
    }
    if (types.empty()) {
        // A read error takes precedence over the general message, because the file that could not
        // be read may be the one declaring the renderer.
        error = !readError.empty() ? readError
                                   : "no Hydra renderer plugin (a type based on HdRendererPlugin) found in " +
                                         folder.string();
    }
    return types;
}

} // namespace tavik::app
