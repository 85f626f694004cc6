// The shader warm-up program's start, exit status and end, and when Mesa's
// shader cache counts as filled.
#include "app/workspace/ShaderWarmup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using tavik::app::MesaShaderCacheFilled;
using tavik::app::ShaderWarmup;

class ScratchFolder {
public:
    ScratchFolder() : _path(fs::temp_directory_path() / ("tavik-warmup-" + std::to_string(getpid())))
    {
        fs::remove_all(_path);
        fs::create_directories(_path);
    }
    ~ScratchFolder() { fs::remove_all(_path); }
    fs::path const& Path() const { return _path; }

private:
    fs::path _path;
};

// Sets or clears an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(char const* name, std::optional<std::string> const& value) : _name(name)
    {
        if (char const* old = std::getenv(name))
            _old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (_old)
            setenv(_name, _old->c_str(), 1);
        else
            unsetenv(_name);
    }

private:
    char const* _name;
    std::optional<std::string> _old;
};

TEST(ShaderWarmup, PassesTheFolderAsOneArgumentWithoutAShell)
{
    ScratchFolder scratch;
    fs::path const folder = scratch.Path() / "warm up; touch injected $(touch substituted)";
    ShaderWarmup warmup("/bin/mkdir", folder);
    ASSERT_TRUE(warmup.Started());
    EXPECT_EQ(warmup.Wait(), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(fs::exists(scratch.Path() / "substituted"));
    EXPECT_FALSE(fs::exists("substituted"));
}

TEST(ShaderWarmup, ReportsTheExitStatusAndNothingWithoutAProgram)
{
    ScratchFolder scratch;
    ShaderWarmup failing("/bin/false", scratch.Path());
    ASSERT_TRUE(failing.Started());
    EXPECT_EQ(failing.Wait(), 1);
    EXPECT_FALSE(failing.Started());

    for (fs::path const& missing : {scratch.Path() / "no-such-program", scratch.Path(), fs::path()}) {
        ShaderWarmup warmup(missing, scratch.Path());
        EXPECT_FALSE(warmup.Started()) << missing;
        EXPECT_EQ(warmup.Wait(), -1) << missing;
    }
}

TEST(ShaderWarmup, EndingTheEditorEndsAndReapsAProgramStillRunning)
{
    {
        ShaderWarmup warmup("/bin/sleep", "600");
        ASSERT_TRUE(warmup.Started());
    }
    // No child is left, not even a finished one.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ShaderWarmup, MesaShaderCacheFilledLooksWhereMesaKeepsIt)
{
    ScratchFolder scratch;
    fs::path const empty = scratch.Path() / "empty";
    fs::path const filled = scratch.Path() / "filled";
    fs::path const xdg = scratch.Path() / "xdg";
    fs::path const home = scratch.Path() / "home";
    fs::create_directories(empty);
    fs::create_directories(filled);
    std::ofstream(filled / "index") << "x";
    fs::create_directories(xdg / "mesa_shader_cache_db");
    std::ofstream(xdg / "mesa_shader_cache_db" / "marker") << "x";
    fs::create_directories(home / ".cache" / "mesa_shader_cache");
    std::ofstream(home / ".cache" / "mesa_shader_cache" / "marker") << "x";

    struct Case {
        char const* what;
        std::optional<std::string> mesaDir, xdgCache, homeDir;
        bool expected;
    };
    Case const cases[] = {
        {"the named folder is empty", empty.string(), xdg.string(), home.string(), false},
        {"the named folder has entries", filled.string(), std::nullopt, std::nullopt, true},
        {"the named folder is missing", (scratch.Path() / "none").string(), xdg.string(), home.string(), false},
        {"the XDG cache holds the database", std::nullopt, xdg.string(), home.string(), true},
        {"the XDG cache has no Mesa folder", std::nullopt, empty.string(), home.string(), false},
        {"the home cache holds the files", std::nullopt, std::nullopt, home.string(), true},
        {"no home at all", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (Case const& c : cases) {
        ScopedEnvironment const mesaDir("MESA_SHADER_CACHE_DIR", c.mesaDir);
        ScopedEnvironment const xdgCache("XDG_CACHE_HOME", c.xdgCache);
        ScopedEnvironment const homeDir("HOME", c.homeDir);
        EXPECT_EQ(MesaShaderCacheFilled(), c.expected) << c.what;
    }
}

} // namespace
