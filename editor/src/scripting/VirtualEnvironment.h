#pragma once

#include <filesystem>
#include <string>

// The Python virtual environment ("venv") scripts run in: the user's choice
// (setting "python.venv") or, when that is empty, the default venv that the
// editor creates under the user data folder. A choice is only stored here; it
// takes effect at the next start (IsVenvChangePending). None of these
// functions needs the GIL or changes the running interpreter. Main thread,
// except InspectVenv and VenvHomeMatchesRuntime, which any thread may call.
namespace tavik::scripting {

// A folder that passed InspectVenv.
struct VenvInfo {
    std::filesystem::path root;         // the folder as given
    std::filesystem::path sitePackages; // root/lib/python<major.minor>/site-packages
    std::filesystem::path executable;   // root/bin/python
    std::filesystem::path binDir;       // root/bin
};

// File in the default venv written once it was created or updated completely;
// only its existence is ever tested.
inline constexpr char kVenvCompleteMarker[] = ".tavik-venv-complete";

// "major.minor" of the embedded interpreter; a venv must match it.
std::string EmbeddedPythonVersion();

// UserDataDirectory() / "python" / "venv-<major.minor>".
std::filesystem::path DefaultVenvDirectory();
// The "python.venv" setting as a path when not empty, else DefaultVenvDirectory().
std::filesystem::path ConfiguredVenvDirectory();
// True when "python.venv" is empty or absent.
bool IsDefaultVenvConfigured();
// True once ChooseVenv succeeded or ResetVenv ran in this process.
bool IsVenvChangePending();

// Stores `directory` unchanged in "python.venv" when it passes InspectVenv;
// otherwise `error` holds the check's message and nothing is stored.
bool ChooseVenv(const std::string& directory, std::string& error);
// Stores "" in "python.venv". A default venv that is broken (fails the checks,
// or failed to be made in this process) also loses its completeness marker,
// so the next start makes it again from scratch.
void ResetVenv();

// True with `info` filled when `directory` is a usable venv of the embedded
// Python version; else false with the reason in `error`.
bool InspectVenv(const std::filesystem::path& directory, VenvInfo& info, std::string& error);

// Whether the "home" of `directory`/pyvenv.cfg is the folder of this editor's
// interpreter (PythonExecutable()); false when it cannot be told.
bool VenvHomeMatchesRuntime(const std::filesystem::path& directory);

} // namespace tavik::scripting
