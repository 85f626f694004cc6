// Which folders count as venvs, the stored choice, and the default venv as
// the editor makes, keeps, repairs and updates it across starts (each start a
// fresh probe process on a temporary user data folder).
#include "scripting/PythonHost.h"
#include "scripting/VirtualEnvironment.h"

#include "services/FileLocations.h"
#include "services/Settings.h"
#include "testsupport/RunProcess.h"
#include "testsupport/TempDirectory.h"
#include "testsupport/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavik::scripting {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, because opening an ofstream does not. A failed write is
// not reported here; it shows up in the checks that follow.
void WriteFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Gives an empty string when the file cannot be opened, so a comparison with expected text fails
// instead of throwing.
std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Spells the layout out independently of InspectVenv, so that the expected paths in the tests are
// not taken from the code under test.
fs::path SitePackages(const fs::path& venv)
{
    return venv / "lib" / ("python" + EmbeddedPythonVersion()) / "site-packages";
}

// A folder that looks like a venv: a pyvenv.cfg with `config`, and the
// site-packages folder when asked.
fs::path MakeVenvFolder(const fs::path& root, const std::string& config, bool sitePackages = true)
{
    WriteFile(root / "pyvenv.cfg", config);
    if (sitePackages) {
        fs::create_directories(SitePackages(root));
    }
    return root;
}

// Runs the editor's own interpreter, so a venv made through it carries the version and the home
// that the checks expect.
testing::ProcessResult RunPython(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{app::PythonExecutable().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::RunProcess(argv, {"PATH=/usr/bin:/bin", "HOME=/tmp"});
}

// The cases follow the order of the checks: pyvenv.cfg must be a regular file, then the version
// must match, then site-packages must exist. The first check that fails supplies the message, so
// each refused folder is built to pass the checks before the one it is meant for.
TEST(InspectVenv, AcceptsAndRejectsFoldersWithTheirReasons)
{
    testing::TempDirectory dir;
    const std::string v = EmbeddedPythonVersion();
    const fs::path configFolder = dir / "config-is-folder";
    // Makes pyvenv.cfg a directory: the name exists, yet it is no regular file, so the folder is
    // refused like one without it.
    fs::create_directories(configFolder / "pyvenv.cfg");
    struct Case {
        fs::path folder;
        std::string error; // empty: accepted
    };
    const auto folderText = [](const fs::path& p) { return PathToUtf8(p); };
    const fs::path good = MakeVenvFolder(dir / "good", "home = /x\nversion = " + v + ".2\n");
    // No blanks around "=", and a carriage return that getline leaves at the end of the value;
    // trimming must cope with both.
    const fs::path spaced = MakeVenvFolder(dir / "spaced", "version=" + v + ".9\r\n");
    // The blank "version" does not count, so "version_info" is used, and cutting it at the second
    // dot drops ".0.final.0".
    const fs::path infoOnly = MakeVenvFolder(dir / "info", "version =\nversion_info = " + v + ".0.final.0\n");
    const fs::path old = MakeVenvFolder(dir / "old", "version = 3.12.7\n");
    // No dot at all: the whole "3" is compared with major.minor and refused.
    const fs::path bare = MakeVenvFolder(dir / "bare", "version = 3\n");
    // The mismatched "version_info" does no harm, because it is read only when "version" gives
    // nothing.
    const fs::path infoIgnored = MakeVenvFolder(dir / "info-ignored", "version = " + v + ".1\nversion_info = 2.7\n");
    // Without a version the version check is skipped, and the missing site-packages is reported
    // with the extra question about the Python version. The next folder has a matching version and
    // so gets the message without it.
    const fs::path noVersion = MakeVenvFolder(dir / "noversion", "home = /x\n", false);
    const fs::path noSite = MakeVenvFolder(dir / "nosite", "version = " + v + ".1\n", false);
    const Case cases[] = {
        {good, ""},
        {spaced, ""},
        {infoOnly, ""},
        {infoIgnored, ""},
        {dir / "empty", "'" + folderText(dir / "empty") + "' is not a Python virtual environment (no pyvenv.cfg)"},
        {configFolder, "'" + folderText(configFolder) + "' is not a Python virtual environment (no pyvenv.cfg)"},
        {old, "venv '" + folderText(old) + "' uses Python 3.12.7, but the editor embeds Python " + v},
        {bare, "venv '" + folderText(bare) + "' uses Python 3, but the editor embeds Python " + v},
        {noVersion, "venv '" + folderText(noVersion) + "' has no " + folderText(SitePackages(noVersion)) +
                        " (is it a Python " + v + " venv?)"},
        {noSite, "venv '" + folderText(noSite) + "' has no " + folderText(SitePackages(noSite))},
    };
    // Created after the table is filled, which is early enough: the table holds only paths, and
    // the folders are first looked at in the loop.
    fs::create_directories(dir / "empty");
    for (const Case& c : cases) {
        // Fresh for each case, so that a message or path left by an earlier folder cannot pass for
        // this one's. An accepted folder must leave the error empty.
        VenvInfo info;
        std::string error;
        EXPECT_EQ(InspectVenv(c.folder, info, error), c.error.empty()) << c.folder;
        EXPECT_EQ(error, c.error) << c.folder;
        if (c.error.empty()) {
            EXPECT_EQ(info.root, c.folder);
            EXPECT_EQ(info.sitePackages, SitePackages(c.folder));
            EXPECT_EQ(info.binDir, c.folder / "bin");
            EXPECT_EQ(info.executable, c.folder / "bin" / "python");
        }
    }
}

TEST(VenvHomeMatchesRuntime, ComparesTheHomeFolderWithTheEditorsInterpreter)
{
    testing::TempDirectory dir;
    const std::string runtime = PathToUtf8(app::PythonExecutable().parent_path());
    // The matches cover a missing blank, trailing blanks with a carriage return, and "/." as
    // another spelling of the same folder. The mismatches cover an unknown folder, an indented
    // key, no key at all, and two "home" lines, where the first decides although the second would
    // match.
    const struct {
        std::string config;
        bool matches;
    } cases[] = {
        {"home = " + runtime + "\n", true},
        {"home=" + runtime + " \t\r\n", true},
        {"version = 1\nhome = " + runtime + "/.\n", true},
        {"home = /nonexistent/bin\n", false},
        {"  home = " + runtime + "\n", false},
        {"version = 1\n", false},
        {"home = /nonexistent\nhome = " + runtime + "\n", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a numbered folder of its own, so no pyvenv.cfg is overwritten by the
        // next.
        const fs::path folder = MakeVenvFolder(dir / std::to_string(n++), c.config);
        EXPECT_EQ(VenvHomeMatchesRuntime(folder), c.matches) << c.config;
    }
    // A file that cannot be opened yields no lines, so the answer is false and nothing is thrown.
    EXPECT_FALSE(VenvHomeMatchesRuntime(dir / "missing"));
}

// One process, one pending flag: the refusals come before the first change.
TEST(VenvChoice, RefusalsChangeNothingAndChoicesWaitForARestart)
{
    testing::TempDirectory dir;
    // The starting state matters: this case needs an empty setting and a pending flag that nothing
    // in the process has raised yet.
    EXPECT_TRUE(IsDefaultVenvConfigured());
    EXPECT_EQ(ConfiguredVenvDirectory(), app::UserDataDirectory() / "python" / ("venv-" + EmbeddedPythonVersion()));
    EXPECT_EQ(DefaultVenvDirectory(), ConfiguredVenvDirectory());

    std::string error;
    fs::create_directories(dir / "plain");
    EXPECT_FALSE(ChooseVenv((dir / "plain").string(), error));
    EXPECT_EQ(error, "'" + (dir / "plain").string() + "' is not a Python virtual environment (no pyvenv.cfg)");
    MakeVenvFolder(dir / "old", "version = 3.12.7\n");
    EXPECT_FALSE(ChooseVenv((dir / "old").string(), error));
    EXPECT_NE(error.find("uses Python 3.12.7"), std::string::npos) << error;
    // Both refusals must leave the setting and the flag as they were; after the first accepted
    // choice the flag could no longer show this.
    EXPECT_TRUE(IsDefaultVenvConfigured());
    EXPECT_FALSE(IsVenvChangePending());

    // A venv made the way users make one, with the bundled pip, offline.
    const fs::path made = dir / "made here";
    const testing::ProcessResult venv = RunPython({"-m", "venv", made.string()});
    ASSERT_EQ(venv.exitCode, 0) << venv.out << venv.err;
    ASSERT_TRUE(ChooseVenv(made.string(), error)) << error;
    EXPECT_TRUE(IsVenvChangePending());
    EXPECT_FALSE(IsDefaultVenvConfigured());
    EXPECT_EQ(ConfiguredVenvDirectory(), made);
    EXPECT_EQ(app::Settings::Get().GetString("python.venv", "?"), made.string());

    ResetVenv();
    EXPECT_TRUE(IsDefaultVenvConfigured());
    // The fallback "?" tells the two empty cases apart: it would come back if the key were absent,
    // so "" means that an empty value was really stored.
    EXPECT_EQ(app::Settings::Get().GetString("python.venv", "?"), "");
    // Going back to the default is itself a change that waits for a restart, so the flag stays
    // set.
    EXPECT_TRUE(IsVenvChangePending());
}

TEST(VenvReset, RepairsABrokenDefaultVenvButKeepsAWorkingOne)
{
    const fs::path venv = DefaultVenvDirectory();
    // A version and a site-packages folder are all that InspectVenv asks for, so this counts as
    // usable although it has no interpreter in it.
    MakeVenvFolder(venv, "version = " + EmbeddedPythonVersion() + ".0\n");
    WriteFile(venv / kVenvCompleteMarker, "created by TavikZuro\n");
    ResetVenv();
    EXPECT_TRUE(fs::exists(venv / kVenvCompleteMarker)) << "a usable default venv keeps its packages";

    // Takes away what InspectVenv checks last, so the venv now counts as broken. ResetVenv then
    // removes only the marker and leaves the folder itself in place.
    fs::remove_all(SitePackages(venv));
    ResetVenv();
    EXPECT_FALSE(fs::exists(venv / kVenvCompleteMarker)) << "the next start makes it again";
    // The default folder is shared by everything in this process that asks for it, so it is
    // removed again at the end.
    fs::remove_all(venv);
}

// --- The default venv across starts ------------------------------------------

struct ProbeRun {
    testing::ProcessResult process;
    std::string Value(const std::string& key) const
    {
        const std::string prefix = key + "=";
        std::istringstream lines(process.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prefix, 0) == 0) {
                return line.substr(prefix.size());
            }
        }
        return "<none>";
    }
};

class DefaultVenvStarts : public ::testing::Test {
protected:
    // One start of the editor, played by a fresh probe process. HOME and the XDG folders point
    // into the temporary root, so settings and venvs stay there. Starts within one test share that
    // root and build on each other, while each test gets a new one. PATH is fixed so that tests
    // can compare it exactly.
    ProbeRun Start(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv{TAVIK_PYTHON_VENV_PROBE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ProbeRun run{testing::RunProcess(argv, {"HOME=" + _root.Path().string(), "PATH=/usr/bin:/bin",
                                                "XDG_CONFIG_HOME=" + (_root / "config").string(),
                                                "XDG_DATA_HOME=" + (_root / "data").string()})};
        EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
        return run;
    }
    // Written out from the root because DefaultVenvDirectory() would answer for this test process,
    // whereas the probe runs with a different data folder.
    fs::path Venv() const { return _root / "data" / "TavikZuro" / "python" / ("venv-" + EmbeddedPythonVersion()); }
    // Writes the settings file that the next probe reads, through a separate Settings object and
    // not the process-wide one.
    void Configure(const std::string& venv)
    {
        app::Settings(_root / "config" / "TavikZuro" / "settings.json").SetString("python.venv", venv);
    }
    // The probe prints states as numbers, so they are compared as text: "2" for Active and "1" for
    // Creating.
    static std::string Active() { return std::to_string(static_cast<int>(VenvState::Active)); }
    static std::string Creating() { return std::to_string(static_cast<int>(VenvState::Creating)); }

    testing::TempDirectory _root;
};

// Five starts on one data folder: made, used again, updated after its home moved, used in place of
// a rejected choice, and remade without its marker. A small module put into site-packages tells an
// update, which keeps it, from a remake, which does not.
TEST_F(DefaultVenvStarts, MadeOnceKeptRepairedAndUpdated)
{
    const std::string folder = PathToUtf8(Venv());
    const ProbeRun first = Start();
    EXPECT_EQ(first.Value("first"), Creating());
    // Each later start builds on this one: a failed start ends the case.
    ASSERT_EQ(first.Value("state"), Active()) << first.process.err;
    EXPECT_EQ(first.Value("message"), "Python venv: " + folder + " (default)");
    EXPECT_EQ(first.Value("chunk0"), folder) << "scripts run with the venv as sys.prefix";
    EXPECT_EQ(ReadFile(Venv() / kVenvCompleteMarker), "created by TavikZuro\n");
    EXPECT_TRUE(fs::exists(Venv() / "bin" / "pip")) << "made with pip";
    EXPECT_NE(first.process.err.find("Python: creating the default venv in " + folder), std::string::npos);

    // An installed package survives the next start and an update.
    WriteFile(SitePackages(Venv()) / "keepme.py", "X = 1\n");
    const ProbeRun second = Start();
    EXPECT_EQ(second.Value("first"), Active()) << "an existing complete venv is used at once";
    EXPECT_EQ(second.Value("message"), "Python venv: " + folder + " (default)");

    std::string config = ReadFile(Venv() / "pyvenv.cfg");
    const std::string runtime = PathToUtf8(app::PythonExecutable().parent_path());
    // Points "home" at a folder that does not exist, as if the editor had been moved since. The
    // marker stays, so the next start has to update the venv and not make it from scratch.
    config.replace(config.find(runtime), runtime.size(), "/moved/away/bin");
    WriteFile(Venv() / "pyvenv.cfg", config);
    const ProbeRun moved = Start();
    EXPECT_EQ(moved.Value("first"), Creating());
    ASSERT_EQ(moved.Value("state"), Active()) << moved.process.err;
    EXPECT_NE(moved.process.err.find("Python: updating the default venv in " + folder), std::string::npos);
    // The update must also repair the home; otherwise each later start would update again.
    EXPECT_TRUE(VenvHomeMatchesRuntime(Venv()));
    EXPECT_TRUE(fs::exists(SitePackages(Venv()) / "keepme.py"));

    // A rejected configured venv falls back to the default one and says why.
    Configure((_root / "nothing").string());
    const ProbeRun rejected = Start();
    ASSERT_EQ(rejected.Value("state"), Active()) << rejected.process.err;
    EXPECT_EQ(rejected.Value("message"), "Using default venv: '" + (_root / "nothing").string() +
                                             "' is not a Python virtual environment (no pyvenv.cfg)");
    // Clears the rejected choice, so that the last start is only about the missing marker.
    Configure("");

    // Without its marker the venv is made again from scratch.
    fs::remove(Venv() / kVenvCompleteMarker);
    const ProbeRun remade = Start();
    EXPECT_EQ(remade.Value("first"), Creating());
    EXPECT_EQ(remade.Value("state"), Active()) << remade.process.err;
    // Its absence shows a remake from scratch; an update would have kept the module.
    EXPECT_FALSE(fs::exists(SitePackages(Venv()) / "keepme.py"));
    EXPECT_TRUE(fs::exists(Venv() / kVenvCompleteMarker));
}

// The made venv waits for the main thread: the process environment changes
// only there, and the editor's own programs keep the PATH it started with.
TEST_F(DefaultVenvStarts, TheEnvironmentChangesOnlyWhenTheMainThreadTakesOver)
{
    // The probe takes the mode as its second argument, so the shutdown wait has to be given as
    // well; 5000 is the value it would use anyway.
    const ProbeRun run = Start({"5000", "handover"});
    // The state stays Creating while the finished venv waits, because only the activation on the
    // main thread turns it into Active.
    EXPECT_EQ(run.Value("waiting"), Creating()) << run.process.err;
    EXPECT_EQ(run.Value("waitingVirtualEnv"), "<unset>");
    EXPECT_EQ(run.Value("waitingPath"), "/usr/bin:/bin");
    EXPECT_EQ(run.Value("state"), Active());
    EXPECT_EQ(run.Value("virtualEnv"), PathToUtf8(Venv()));
    // The venv's bin folder goes in front of the old PATH, so its programs are found first, while
    // the search path for the editor's own programs keeps the starting value checked below.
    EXPECT_EQ(run.Value("path"), PathToUtf8(Venv() / "bin") + ":/usr/bin:/bin");
    EXPECT_EQ(run.Value("programPath"), "/usr/bin:/bin");
}

TEST_F(DefaultVenvStarts, AConfiguredVenvIsActivatedAsItIs)
{
    const fs::path mine = _root / "mine";
    // Made without pip, since only the activation is tested and that does not need it.
    ASSERT_EQ(RunPython({"-m", "venv", "--without-pip", mine.string()}).exitCode, 0);
    Configure(mine.string());
    const ProbeRun run = Start();
    // Active as soon as Initialize returns: a configured venv that passes is activated there, with
    // no creation to wait for.
    EXPECT_EQ(run.Value("first"), Active());
    EXPECT_EQ(run.Value("message"), "Python venv: " + mine.string());
    EXPECT_EQ(run.Value("chunk0"), mine.string());
    EXPECT_FALSE(fs::exists(Venv())) << "no default venv is made";
}

TEST_F(DefaultVenvStarts, AMarkerThatCannotBeWrittenIsReported)
{
    ASSERT_EQ(RunPython({"-m", "venv", "--without-pip", Venv().string()}).exitCode, 0);
    std::string config = ReadFile(Venv() / "pyvenv.cfg");
    const std::string runtime = PathToUtf8(app::PythonExecutable().parent_path());
    config.replace(config.find(runtime), runtime.size(), "/moved/away/bin");
    WriteFile(Venv() / "pyvenv.cfg", config);
    // Only the marker's existence is tested, so a directory of that name makes the venv count as
    // complete. The moved home above then leads to an update, whose final write of the marker
    // fails because a directory cannot be opened as a file.
    fs::create_directories(Venv() / kVenvCompleteMarker); // present, but no file can be written there
    const ProbeRun run = Start();
    // A marker that cannot be written does not make the venv unusable: it is activated all the
    // same, and the problem appears in the message and the log.
    EXPECT_EQ(run.Value("state"), Active());
    const std::string message = run.Value("message");
    // Only the start is compared, so whatever follows "cannot write" is left open here; the log
    // check below names the marker's path.
    EXPECT_EQ(message.rfind("Using default venv " + PathToUtf8(Venv()) + ", but cannot write ", 0), 0u) << message;
    EXPECT_NE(run.process.err.find("[error] Python: cannot write " + PathToUtf8(Venv() / kVenvCompleteMarker)),
              std::string::npos)
        << run.process.err;
}

TEST_F(DefaultVenvStarts, ClosingDoesNotWaitForAVenvStillBeingMade)
{
    // "nowait" skips the probe's polling and a wait of 0 gives Shutdown no time, so the process
    // ends while the creation thread is still at work.
    const ProbeRun run = Start({"0", "nowait"});
    EXPECT_EQ(run.Value("first"), Creating());
    // Printed after Shutdown returns, so it shows that closing did not hang.
    EXPECT_NE(run.process.out.find("exited\n"), std::string::npos);
    EXPECT_NE(run.process.err.find("not waiting for it"), std::string::npos) << run.process.err;
    // The marker is written only after a complete creation, so its absence makes the next start
    // begin the venv again.
    EXPECT_FALSE(fs::exists(Venv() / kVenvCompleteMarker));
}

} // namespace
} // namespace tavik::scripting
