/*
 * Turns environment variables and the program's own location into paths. The accessors without
 * parameters hold the caching in function-local statics, while the builders they call work afresh.
 * The user folders come from XdgBaseDirectory; the installed ones go through
 * ExecutableRelativePath to ExecutableDirectory, so the first request for any of those also
 * settles the executable's folder. A change to the environment therefore has to come before the
 * first call that depends on it.
 */
#include "services/FileLocations.h"

#include "services/Identity.h"
#include "services/PythonVersion.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace tavik::app {
namespace {

bool IsSetAndNotEmpty(const char* value)
{
    return value != nullptr && value[0] != '\0';
}

std::filesystem::path ComputeExecutableDirectory()
{
    std::array<char, 4096> buffer{};
    // readlink does not write a terminating zero, so one byte of the buffer is held back for the
    // one added below.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    std::filesystem::path folder;
    if (length <= 0) {
        std::error_code ignored;
        folder = std::filesystem::current_path(ignored);
    } else {
        buffer[static_cast<std::size_t>(length)] = '\0';
        folder = std::filesystem::path(buffer.data()).parent_path();
    }
    // When the path cannot be made canonical, the folder is still returned as it was found.
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    return error ? folder : canonical;
}

} // namespace

std::filesystem::path XdgBaseDirectory(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    std::filesystem::path base;
    // A relative value such as "cfg" has no root directory, so it falls through to HOME just as an
    // unset variable does.
    if (IsSetAndNotEmpty(value) && std::filesystem::path(value).has_root_directory()) {
        base = value;
    } else {
        const char* home = std::getenv("HOME");
        base = IsSetAndNotEmpty(home) ? std::filesystem::path(home) / fallback : std::filesystem::path(fallback);
    }
    return base / kEditorName;
}

const std::filesystem::path& UserConfigDirectory()
{
    static const std::filesystem::path folder = XdgBaseDirectory("XDG_CONFIG_HOME", ".config");
    return folder;
}

const std::filesystem::path& UserDataDirectory()
{
    static const std::filesystem::path folder = XdgBaseDirectory("XDG_DATA_HOME", ".local/share");
    return folder;
}

const std::filesystem::path& ExecutableDirectory()
{
    static const std::filesystem::path folder = ComputeExecutableDirectory();
    return folder;
}

std::filesystem::path ExecutableRelativePath(const std::filesystem::path& relative)
{
    return ExecutableDirectory() / relative;
}

std::filesystem::path ExecutableRelativePath(std::string_view relative)
{
    return ExecutableDirectory() / std::filesystem::path(relative);
}

const std::filesystem::path& AssetDirectory()
{
    // The explicit string_view picks one overload; a bare literal converts equally well to a path
    // and would be ambiguous.
    static const std::filesystem::path folder = ExecutableRelativePath(std::string_view("assets"));
    return folder;
}

const std::filesystem::path& ShaderDirectory()
{
    static const std::filesystem::path folder = ExecutableRelativePath(std::string_view("shaders"));
    return folder;
}

const std::filesystem::path& PanelTemplatesFile()
{
    static const std::filesystem::path file = ExecutableRelativePath(std::string_view("panel-schemas/panels.usda"));
    return file;
}

const std::filesystem::path& PythonHomeDirectory()
{
    static const std::filesystem::path folder = ExecutableRelativePath(std::string_view("python"));
    return folder;
}

const std::filesystem::path& PythonExecutable()
{
    // With kPythonVersion "3.11" this gives "python/bin/python3.11".
    static const std::filesystem::path relative =
        std::filesystem::path("python") / "bin" / (std::string("python") + kPythonVersion);
    static const std::filesystem::path file = ExecutableRelativePath(relative);
    return file;
}

const std::filesystem::path& PxrPythonDirectory()
{
    static const std::filesystem::path folder = ExecutableRelativePath(std::filesystem::path("python") / "usd");
    return folder;
}

std::string LowerCaseExtension(const std::filesystem::path& p)
{
    std::string extension = p.extension().string();
    for (char& c : extension) {
        // tolower is undefined for negative values, which bytes above 0x7F have where char is
        // signed, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

} // namespace tavik::app
