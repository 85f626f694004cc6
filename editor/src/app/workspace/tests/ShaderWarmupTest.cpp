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
#include <vector>

namespace {

namespace fs = std::filesystem;
using tavik::app::MesaShaderCacheFilled;
using tavik::app::ShaderWarmup;

// Holds an empty temporary folder for one scope. The process id in its name keeps test programs
// running at the same time apart, but two objects alive in one process would share the path, and
// the second constructor would wipe the first one's files.
class ScratchFolder {
public:
    ScratchFolder() : _path(fs::temp_directory_path() / ("tavik-warmup-" + std::to_string(getpid())))
    {
        // An earlier process with the same id may have ended without running the destructor, so
        // leftovers go first.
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
        // The old value is copied before the variable changes, since setenv may invalidate the
        // pointer getenv returned. A variable that was unset leaves `_old` without a value, so the
        // destructor unsets it again instead of setting it to an empty string.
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
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    char const* _name;
    std::optional<std::string> _old;
};

TEST(ShaderWarmup, PassesTheFolderAsOneArgumentWithoutAShell)
{
    ScratchFolder scratch;
    // Through a shell this name would split at its spaces and run both touch commands. As a single
    // argument it is just one oddly named folder for mkdir to make.
    fs::path const folder = scratch.Path() / "warm up; touch injected $(touch substituted)";
    ShaderWarmup warmup("/bin/mkdir", folder);
    ASSERT_TRUE(warmup.Started());
    EXPECT_EQ(warmup.Wait(), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    // Relative paths look in the working directory, where a touch run by a shell would have left
    // its files.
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
    // Once Wait has collected the exit status, Started turns false: it does not mean "was ever
    // launched".
    EXPECT_FALSE(failing.Started());

    // Three things that can't be run: a missing file, a folder and an empty path. Wait's -1 can't
    // be mistaken for an exit status, which lies between 0 and 255.
    for (fs::path const& missing : {scratch.Path() / "no-such-program", scratch.Path(), fs::path()}) {
        ShaderWarmup warmup(missing, scratch.Path());
        EXPECT_FALSE(warmup.Started()) << missing;
        EXPECT_EQ(warmup.Wait(), -1) << missing;
    }
}

TEST(ShaderWarmup, EndingTheEditorEndsAndReapsAProgramStillRunning)
{
    {
        // The folder argument serves as sleep's seconds, so the program is still running when the
        // scope ends and the destructor has to end it.
        ShaderWarmup warmup("/bin/sleep", "600");
        ASSERT_TRUE(warmup.Started());
    }
    // No child is left, not even a finished one.
    errno = 0;
    // With WNOHANG, waitpid would return 0 for a running child and its id for a finished one; -1
    // with ECHILD means the process has no children at all, including from tests run before.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Mesa's three layouts: many files, one database, one Fossilize file.
char const* const kLayouts[] = {"mesa_shader_cache", "mesa_shader_cache_db", "mesa_shader_cache_sf"};

// A file of `bytes` bytes at `path`, its folders made.
void WriteBytes(fs::path const& path, std::size_t bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Mesa's cache folder `layout` under `root` as the software driver leaves it:
// after a device merely opened it (the fixed-size index, the database's
// header-only files, the driver's own few entries), or after a frame's
// passes were compiled into it as well.
void WriteMesaCache(fs::path const& root, std::string const& layout, bool compiled)
{
    fs::path const folder = root / layout;
    WriteBytes(folder / "index", 0);
    // The index alone is larger than the 163840 bytes of compiled code, so the total of file sizes
    // can't tell an opened cache from a filled one.
    fs::resize_file(folder / "index", 1310728); // sparse, as large as Mesa's
    std::size_t const code = compiled ? 160 * 1024 : 4048;
    if (layout == "mesa_shader_cache_db") {
        // Only part 0 receives code. An opened database holds 4048 + 244 + 49 * 40 = 6252 bytes
        // besides its index.
        for (int part = 0; part < 50; ++part) {
            fs::path const dir = folder / ("part" + std::to_string(part));
            WriteBytes(dir / "mesa_cache.db", part == 0 ? code : 20);
            WriteBytes(dir / "mesa_cache.idx", part == 0 ? 244 : 20);
        }
    } else if (layout == "mesa_shader_cache_sf") {
        fs::path const dir = folder / "cfe1915206d7bad2d4832f66b5d1381ed8115430" / "llvmpipe";
        WriteBytes(dir / "foz_cache.foz", code);
        WriteBytes(dir / "foz_cache_idx.foz", 528);
        // The move has to follow the writes above, which create `dir`.
        fs::rename(folder / "index", dir / "index");
    } else {
        // Rounds up to whole 500-byte files: 9 for an opened cache, 328 for a compiled one. Folder
        // names repeat after 90 entries, but the entry number keeps the files distinct.
        for (std::size_t entry = 0; entry * 500 < code; ++entry)
            WriteBytes(folder / std::to_string(10 + entry % 90) / ("entry" + std::to_string(entry)), 500);
    }
}

TEST(ShaderWarmup, MesaShaderCacheFilledWantsCompiledCodeWhereMesaKeepsIt)
{
    ScratchFolder scratch;
    fs::path const empty = scratch.Path() / "empty";
    fs::create_directories(empty);
    // MESA_SHADER_CACHE_DIR folders, and user cache folders ($XDG_CACHE_HOME,
    // $HOME/.cache) with Mesa's default layout opened or compiled.
    for (char const* layout : kLayouts) {
        // All three layouts also go side by side under one root, to show that their small
        // leftovers together still don't count as filled.
        WriteMesaCache(scratch.Path() / "opened", layout, false);
        WriteMesaCache(scratch.Path() / ("opened-" + std::string(layout)), layout, false);
        WriteMesaCache(scratch.Path() / ("compiled-" + std::string(layout)), layout, true);
    }
    fs::path const xdgOpened = scratch.Path() / "xdg-opened";
    fs::path const xdgCompiled = scratch.Path() / "xdg-compiled";
    fs::path const homeCompiled = scratch.Path() / "home";
    WriteMesaCache(xdgOpened, "mesa_shader_cache_db", false);
    fs::create_directories(xdgOpened / "mesa_shader_cache"); // made beside the database, left empty
    WriteMesaCache(xdgCompiled, "mesa_shader_cache_db", true);
    WriteMesaCache(homeCompiled / ".cache", "mesa_shader_cache_sf", true);
    // Code in a folder that is not Mesa's counts for nothing.
    WriteBytes(xdgOpened / "other_program" / "data", 256 * 1024);

    // An empty optional means the variable is unset for that case.
    struct Case {
        std::string what;
        std::optional<std::string> mesaDir, xdgCache, homeDir;
        bool expected;
    };
    // The named folder comes before the XDG cache, and that before the home cache. Most cases
    // expecting false offer compiled code in a later place, so wrongly falling through to it would
    // return true.
    std::vector<Case> cases = {
        {"the named folder is empty", empty.string(), xdgCompiled.string(), homeCompiled.string(), false},
        {"the named folder is missing", (scratch.Path() / "none").string(), xdgCompiled.string(),
         homeCompiled.string(), false},
        {"the named folder was opened in every layout", (scratch.Path() / "opened").string(),
         xdgCompiled.string(), homeCompiled.string(), false},
        {"the XDG cache's database was opened", std::nullopt, xdgOpened.string(), homeCompiled.string(), false},
        {"the XDG cache's database holds compiled code", std::nullopt, xdgCompiled.string(), std::nullopt, true},
        {"the XDG cache has no Mesa folder", std::nullopt, empty.string(), homeCompiled.string(), false},
        {"the home cache's single file holds compiled code", std::nullopt, std::nullopt, homeCompiled.string(),
         true},
        {"no home at all", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (char const* layout : kLayouts) {
        cases.push_back({std::string("the named folder was opened as ") + layout,
                         (scratch.Path() / ("opened-" + std::string(layout))).string(), std::nullopt, std::nullopt,
                         false});
        cases.push_back({std::string("the named folder holds compiled code as ") + layout,
                         (scratch.Path() / ("compiled-" + std::string(layout))).string(), std::nullopt,
                         std::nullopt, true});
    }
    for (Case const& c : cases) {
        // The guards restore all three variables at the end of each round, so no case sees
        // another's settings.
        ScopedEnvironment const mesaDir("MESA_SHADER_CACHE_DIR", c.mesaDir);
        ScopedEnvironment const xdgCache("XDG_CACHE_HOME", c.xdgCache);
        ScopedEnvironment const homeDir("HOME", c.homeDir);
        EXPECT_EQ(MesaShaderCacheFilled(), c.expected) << c.what;
    }
}

} // namespace
