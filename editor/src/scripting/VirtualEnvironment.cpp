/*
 * Stores which venv scripts are to use and judges whether a folder qualifies as one. The choice
 * lives in a single setting whose empty value stands for the default folder, so readers go through
 * ConfiguredVenvDirectory instead of handling the empty case themselves. InspectVenv is the gate:
 * ChooseVenv stores nothing until it passes, and ResetVenv consults it, together with the host's
 * Failed state, before dropping the marker. VenvHomeMatchesRuntime reads the same pyvenv.cfg for a
 * different question, which InspectVenv does not ask, so a folder can pass one and fail the other.
 */
#include "scripting/VirtualEnvironment.h"

#include "scripting/PythonHost.h"
#include "services/FileLocations.h"
#include "services/PythonVersion.h"
#include "services/Settings.h"

#include <cctype>
#include <fstream>
#include <system_error>

namespace tavik::scripting {

namespace {

constexpr char kVenvSetting[] = "python.venv";

// Set by ChooseVenv and ResetVenv and not cleared again, even when the setting returns to its
// former value. It is a plain bool, so it relies on main-thread use.
bool g_venvChangePending = false;

std::string TrimSpaces(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The value of `key` in a pyvenv.cfg ("key = value" lines); "" when absent
// or when the file cannot be read.
std::string ReadVenvConfigValue(const std::filesystem::path& file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (line.empty() || equals == std::string::npos) {
            continue;
        }
        // The first line with the key decides, even when its value is blank: "version =" yields
        // "", which InspectVenv treats like a missing version.
        if (TrimSpaces(line.substr(0, equals)) == key) {
            return TrimSpaces(line.substr(equals + 1));
        }
    }
    return {};
}

bool IsRegularFile(const std::filesystem::path& path)
{
    // With an error code, status does not throw; a missing or unreachable path counts as not a
    // regular file.
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::status(path, error));
}

// The default venv cannot be used as it is: it fails the checks, or making
// it failed in this process.
bool IsDefaultVenvBroken()
{
    const std::filesystem::path directory = DefaultVenvDirectory();
    const PythonHost& host = PythonHost::Get();
    // The directory is compared too, because Failed may belong to some other folder than the
    // default one.
    if (host.GetVenvState() == VenvState::Failed && host.GetVenvDirectory() == directory) {
        return true;
    }
    VenvInfo info;
    std::string error;
    return !InspectVenv(directory, info, error);
}

} // namespace

std::string EmbeddedPythonVersion() { return app::kPythonVersion; }

std::filesystem::path DefaultVenvDirectory()
{
    return app::UserDataDirectory() / "python" / ("venv-" + EmbeddedPythonVersion());
}

std::filesystem::path ConfiguredVenvDirectory()
{
    const std::string configured = app::Settings::Get().GetString(kVenvSetting, "");
    return configured.empty() ? DefaultVenvDirectory() : std::filesystem::path(configured);
}

bool IsDefaultVenvConfigured() { return app::Settings::Get().GetString(kVenvSetting, "").empty(); }

bool IsVenvChangePending() { return g_venvChangePending; }

bool ChooseVenv(const std::string& directory, std::string& error)
{
    VenvInfo scratch;
    if (!InspectVenv(std::filesystem::path(directory), scratch, error)) {
        return false;
    }
    app::Settings::Get().SetString(kVenvSetting, directory);
    g_venvChangePending = true;
    return true;
}

void ResetVenv()
{
    if (IsDefaultVenvBroken()) {
        std::error_code ignored;
        // Removal is best effort: a marker that is already absent, or cannot be removed, does not
        // stop the setting from being reset.
        std::filesystem::remove(DefaultVenvDirectory() / kVenvCompleteMarker, ignored);
    }
    app::Settings::Get().SetString(kVenvSetting, "");
    g_venvChangePending = true;
}

bool InspectVenv(const std::filesystem::path& directory, VenvInfo& info, std::string& error)
{
    const std::string folder = PathToUtf8(directory);
    const std::filesystem::path config = directory / "pyvenv.cfg";
    if (!IsRegularFile(config)) {
        error = "'" + folder + "' is not a Python virtual environment (no pyvenv.cfg)";
        return false;
    }
    const std::string expected = EmbeddedPythonVersion();
    std::string version = ReadVenvConfigValue(config, "version");
    if (version.empty()) {
        version = ReadVenvConfigValue(config, "version_info");
    }
    if (!version.empty()) {
        const std::size_t firstDot = version.find('.');
        const std::size_t secondDot = firstDot == std::string::npos ? std::string::npos : version.find('.', firstDot + 1);
        // Keeps the text before the second dot: "3.12.7" has dots at 1 and 4, so "3.12" is
        // compared. With fewer than two dots the whole text is compared, so a bare "3" is refused.
        if (version.substr(0, secondDot) != expected) {
            error = "venv '" + folder + "' uses Python " + version + ", but the editor embeds Python " + expected;
            return false;
        }
    }
    // Filled before the site-packages check, so the contents of info count only when the result is
    // true.
    info.root = directory;
    info.binDir = directory / "bin";
    info.executable = info.binDir / "python";
    info.sitePackages = directory / "lib" / ("python" + expected) / "site-packages";
    std::error_code statusError;
    if (!std::filesystem::is_directory(info.sitePackages, statusError)) {
        error = "venv '" + folder + "' has no " + PathToUtf8(info.sitePackages);
        if (version.empty()) {
            error += " (is it a Python " + expected + " venv?)";
        }
        return false;
    }
    return true;
}

bool VenvHomeMatchesRuntime(const std::filesystem::path& directory)
{
    std::ifstream in(directory / "pyvenv.cfg");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (line.empty() || equals == std::string::npos) {
            continue;
        }
        // Leading blanks stay part of the key: an indented "home" is not the key.
        std::string key = line.substr(0, equals);
        // For an all-blank key find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // key is erased.
        key.erase(key.find_last_not_of(" \t\r") + 1);
        if (key != "home") {
            continue;
        }
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        const std::size_t last = value.find_last_not_of(" \t\r");
        value.erase(last == std::string::npos ? 0 : last + 1);
        std::error_code error;
        // Compares the folders themselves and not their spelling, so a trailing "/." or a symbolic
        // link still matches. A home that does not exist sets the error and counts as no match.
        // The first "home" line settles the answer; later ones are not read.
        const bool same = std::filesystem::equivalent(std::filesystem::path(value),
                                                      app::PythonExecutable().parent_path(), error);
        return !error && same;
    }
    return false;
}

} // namespace tavik::scripting
