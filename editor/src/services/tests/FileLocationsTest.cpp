/*
 * Checks where the application looks for its per-user folders and its installed files. Some cases
 * swap environment variables inside the test process, call the location functions and compare
 * paths. Others start a separate probe program and parse the name=value lines it prints, because
 * user folders keep their first value for the life of a process. The installed files are expected
 * beside the real executable, which is found through /proc/self/exe, so these tests rely on Linux.
 */
#include "services/FileLocations.h"

#include "testsupport/RunProcess.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>

using namespace tavik::app;
using tavik::testing::RunProcess;
using tavik::testing::TempDirectory;

namespace {

// Sets or unsets an environment variable for one scope and restores it.
class ScopedEnv final {
public:
    // The old value is copied before Apply runs, because the pointer from getenv may no longer
    // hold after setenv. A variable that was missing leaves _old empty, so the destructor unsets
    // it again instead of setting it to an empty string.
    ScopedEnv(const char* name, std::optional<std::string> value) : _name(name)
    {
        if (const char* old = std::getenv(name)) {
            _old = old;
        }
        Apply(value);
    }
    ~ScopedEnv() { Apply(_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Apply(const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(_name, value->c_str(), 1);
        } else {
            ::unsetenv(_name);
        }
    }
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* _name;
    std::optional<std::string> _old;
};

// Cuts each line at its first '=', so a value may contain further ones. Lines without '=' are
// dropped, and a repeated name keeps its last value.
std::map<std::string, std::string> ParseProbe(const std::string& out)
{
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

} // namespace

TEST(FileLocations, XdgBaseRule)
{
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "/home/user", "/home/user/.config/TavikZuro"},
        {"/cfg", "/home/user", "/cfg/TavikZuro"},
        {"", "/home/user", "/home/user/.config/TavikZuro"},      // empty counts as unset
        {"cfg", "/home/user", "/home/user/.config/TavikZuro"},   // relative is ignored
        {std::nullopt, std::nullopt, ".config/TavikZuro"},       // no HOME: relative
        {std::nullopt, "", ".config/TavikZuro"},
        {"relative", std::nullopt, ".config/TavikZuro"},
    };
    for (const Case& c : cases) {
        // Both guards end with each pass of the loop, so no case inherits the variables of the one
        // before.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(XdgBaseDirectory("XDG_CONFIG_HOME", ".config"), std::filesystem::path(c.expected))
            << "XDG_CONFIG_HOME=" << c.xdg.value_or("<unset>") << " HOME=" << c.home.value_or("<unset>");
    }
    // "data" is relative and therefore ignored, which leaves HOME plus the fallback folder passed
    // as the second argument.
    ScopedEnv data("XDG_DATA_HOME", "data");
    ScopedEnv home("HOME", "/home/user");
    EXPECT_EQ(XdgBaseDirectory("XDG_DATA_HOME", ".local/share"), std::filesystem::path("/home/user/.local/share/TavikZuro"));
}

TEST(FileLocations, UserFoldersAreComputedOnce)
{
    // The first call in this process has to happen while the variable is /first, since its result
    // is kept. An earlier call under another environment would fix another path.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/first");
    const std::filesystem::path& first = UserConfigDirectory();
    ScopedEnv changed("XDG_CONFIG_HOME", "/second");
    const std::filesystem::path& second = UserConfigDirectory();
    // Equal addresses prove that one stored object is returned, not just an equal path.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second, std::filesystem::path("/first/TavikZuro"));
}

TEST(FileLocations, InstalledFilesLieBesideTheExecutable)
{
    std::error_code error;
    const auto self = std::filesystem::weakly_canonical(std::filesystem::read_symlink("/proc/self/exe").parent_path(), error);
    ASSERT_FALSE(error);
    EXPECT_EQ(ExecutableDirectory(), self);
    EXPECT_EQ(AssetDirectory(), self / "assets");
    EXPECT_EQ(ShaderDirectory(), self / "shaders");
    EXPECT_EQ(PanelTemplatesFile(), self / "panel-schemas" / "panels.usda");
    EXPECT_EQ(PythonHomeDirectory(), self / "python");
    EXPECT_EQ(PythonExecutable(), self / "python" / "bin" / (std::string("python") + TAVIK_PYTHON_VERSION_TEXT));
    EXPECT_EQ(PxrPythonDirectory(), self / "python" / "usd");
    EXPECT_EQ(ExecutableRelativePath(std::string_view("a/b")), self / "a" / "b");
    EXPECT_EQ(&AssetDirectory(), &AssetDirectory());
}

TEST(FileLocations, SymlinkedExecutableFindsTheRealInstallationAndMissingHomeGivesRelativeFolders)
{
    TempDirectory dir;
    const auto link = dir / "TavikZuro";
    std::filesystem::create_symlink(TAVIK_LOCATIONS_PROBE, link);
    const auto real = std::filesystem::canonical(std::filesystem::path(TAVIK_LOCATIONS_PROBE).parent_path());

    const auto result = RunProcess({link.string()}, {});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto values = ParseProbe(result.out);
    EXPECT_EQ(values["exe"], real.string());
    EXPECT_EQ(values["assets"], (real / "assets").string());
    EXPECT_EQ(values["config"], ".config/TavikZuro");
    EXPECT_EQ(values["data"], ".local/share/TavikZuro");

    // A second process is needed for a second environment. Here config falls back to HOME while
    // data takes its own XDG variable, so the two are resolved independently.
    const auto withHome = RunProcess({link.string()}, {"HOME=/home/user", "XDG_DATA_HOME=/xdg/data"});
    ASSERT_EQ(withHome.exitCode, 0) << withHome.err;
    values = ParseProbe(withHome.out);
    EXPECT_EQ(values["config"], "/home/user/.config/TavikZuro");
    EXPECT_EQ(values["data"], "/xdg/data/TavikZuro");
}

TEST(FileLocations, LowerCaseExtension)
{
    // Only the last suffix counts, so archive.tar.GZ gives .gz. A leading dot starts a hidden name
    // rather than an extension, and a dot in a folder name has no effect.
    const std::pair<const char*, const char*> cases[] = {
        {"Icon.SVG", ".svg"}, {"archive.tar.GZ", ".gz"}, {"README", ""}, {".svg", ""},
        {".", ""},            {"..", ""},                {"dir.d/file", ""}, {"/a/b/logo.Png", ".png"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(LowerCaseExtension(name), expected) << name;
    }
}
