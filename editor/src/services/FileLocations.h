#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where things are: the user's folders (XDG base-directory rules, ending in a
// folder named after the editor) and the installed files beside the running
// executable. Each location is computed once, on first use, from any thread
// (static-initialisation guard), and never changes afterwards, whatever later
// happens to HOME, the XDG variables or the working folder. Nothing here
// creates a folder or checks that a file exists; callers do that.
namespace tavik::app {

// "TavikZuro" inside $XDG_CONFIG_HOME when set and absolute, else inside
// $HOME/.config (a relative .config/TavikZuro without HOME).
const std::filesystem::path& UserConfigDirectory();
// "TavikZuro" inside $XDG_DATA_HOME when set and absolute, else inside
// $HOME/.local/share.
const std::filesystem::path& UserDataDirectory();

// Folder of the running executable (the target of /proc/self/exe, so a
// symbolic link to the program finds the real installation), made canonical
// where possible; the working folder when /proc/self/exe cannot be read.
const std::filesystem::path& ExecutableDirectory();

// Installed locations, relative to ExecutableDirectory().
const std::filesystem::path& AssetDirectory();      // "assets": "icons", "fonts"
const std::filesystem::path& ShaderDirectory();     // "shaders": UI SPIR-V
const std::filesystem::path& PanelTemplatesFile();  // "panel-schemas/panels.usda"
const std::filesystem::path& PythonHomeDirectory(); // "python"
const std::filesystem::path& PythonExecutable();    // "python/bin/python3.<minor>"
const std::filesystem::path& PxrPythonDirectory();  // "python/usd"

// The extension of `p` with its dot, lower-cased byte by byte; empty for
// names without a dot and for ".svg", "." and "..".
std::string LowerCaseExtension(const std::filesystem::path& p);

// --- Building blocks of the locations above --------------------------------
// Not cached: they read the environment on every call.

// The XDG base rule: $variable when set, non-empty and absolute, else
// $HOME / fallback (HOME unset or empty: the bare fallback); then kEditorName
// appended. A relative value of the variable is ignored, not resolved.
std::filesystem::path XdgBaseDirectory(const char* variable, const char* fallback);

// ExecutableDirectory() / relative.
std::filesystem::path ExecutableRelativePath(const std::filesystem::path& relative);
std::filesystem::path ExecutableRelativePath(std::string_view relative);

} // namespace tavik::app
