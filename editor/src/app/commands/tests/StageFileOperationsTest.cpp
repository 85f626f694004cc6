// Open, import and save on the open stage: the save-path rules, the cycle
// check on every write, and the failures that leave everything as it was.
#include "app/commands/DocumentCommands.h"
#include "app/commands/tests/CommandsTestSupport.h"
#include "app/dialogs/FileDialogs.h"
#include "scene/StageOpening.h"
#include "scene/StageSelection.h"

#include "testsupport/FileSizeLimit.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tavik::app {
namespace {

namespace fs = std::filesystem;
using pxr::SdfPath;
using tavik::testing::ReadFile;
using tavik::testing::WriteFile;

// The inner Box is what the tests look for once the file is composed into the stage: at
// /World/Content/Box after an open, at /World/a/Geo/Box after an import of a.usda.
const char kGeo[] = "#usda 1.0\n(\n  defaultPrim = \"Geo\"\n)\ndef Xform \"Geo\" {\n  def Cube \"Box\" {}\n}\n";

// One log line reduced to what the tests compare. The defaulted equality covers level and text, so
// whole vectors of lines can go into EXPECT_EQ.
struct Logged {
    logging::LogLevel level;
    std::string text;
    bool operator==(const Logged&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it a
// mismatch would print as raw bytes.
void PrintTo(const Logged& line, std::ostream* out)
{
    *out << static_cast<int>(line.level) << " \"" << line.text << "\"";
}

// The expected value for "exactly this line": an additional line from the commands fails the
// comparison just as a missing one does.
std::vector<Logged> One(logging::LogLevel level, std::string text)
{
    return {Logged{level, std::move(text)}};
}

// Runs DocumentCommands against a fake host holding the edit stage, with one good and one broken
// layer on disk. Tests watch three outlets: the files, the log lines and the failures shown by the
// host.
class StageFileOperations : public ::testing::Test {
protected:
    StageFileOperations()
    {
        testing::MakeEditStage(_host);
        WriteFile(_dir / "a.usda", kGeo);
        WriteFile(_dir / "garbage.usda", "#usda 1.0\ndef Xform \"Broken\" {\n");
    }
    std::string _Path(const char* name) const { return (_dir / name).string(); }
    // The log lines of the commands' own areas since the last call.
    std::vector<Logged> _Lines()
    {
        // Take() empties the recorder, so a call whose result is dropped discards the lines of the
        // preparation steps. OpenUSD's own lines are filtered out and lost with it; a test that
        // needs them has to call _log.Take() itself.
        std::vector<Logged> lines;
        for (const auto& entry : _log.Take()) {
            for (const char* prefix : {"Open:", "Import:", "Save:"}) {
                // A starts-with test: rfind with position 0 can only match at the beginning.
                if (entry.text.rfind(prefix, 0) == 0) {
                    lines.push_back({entry.level, entry.text});
                }
            }
        }
        return lines;
    }
    // Empty when nothing was shown, so that a missing failure fails one case only.
    std::string _LastFailure() const { return _host.failures.empty() ? std::string() : _host.failures.back(); }
    // The path has to be given as the command reports it, with the extension completed but links
    // and relative parts left as they were passed.
    static std::string _Cycle(const std::string& path)
    {
        return "Save: cannot overwrite " + path +
               ": the stage references this file, so saving over it would create a reference cycle";
    }

    tavik::testing::TempDirectory _dir;
    testing::FakeHost _host;
    // Declared after _host because it is constructed from it; the reverse order of destruction
    // then ends the commands before their host.
    DocumentCommands _commands{_host};
    tavik::testing::LogRecorder _log;
};

TEST_F(StageFileOperations, SaveAsCompletesTheNameAndRefusesOtherTypes)
{
    ASSERT_TRUE(_commands.SaveStageAs(_Path("scene")));
    EXPECT_EQ(_commands.GetCurrentPath(), _Path("scene.usda"));
    EXPECT_NE(ReadFile(_dir / "scene.usda").find("def Xform \"World\""), std::string::npos);
    EXPECT_EQ(_Lines(), One(logging::LogLevel::Info, "Save: wrote " + _Path("scene.usda")));

    // Name completion leaves both alone, since even a lone trailing dot counts as an extension.
    // The type check then refuses them before a file is created.
    for (const char* name : {"scene.txt", "scene."}) {
        EXPECT_FALSE(_commands.SaveStageAs(_Path(name))) << name;
        const std::string message =
            "Save: unsupported file type (only .usd, .usda and .usdc are supported): " + _Path(name);
        EXPECT_EQ(_Lines(), One(logging::LogLevel::Warning, message)) << name;
        EXPECT_EQ(_LastFailure(), message);
        EXPECT_FALSE(fs::exists(_dir / name)) << name;
    }
    EXPECT_EQ(_commands.GetCurrentPath(), _Path("scene.usda")) << "a refusal keeps the current path";
}

TEST_F(StageFileOperations, OpenedFileAndItsOtherNamesAreRefused)
{
    // Opening brings a.usda in as content of the edit stage and does not make it the save path.
    // Writing the stage over it would make the file refer to itself.
    ASSERT_TRUE(_commands.OpenStage(_Path("a.usda")));
    // Drops the "Open: loaded" line so that the loop sees the refusals alone.
    _Lines();
    fs::create_symlink(_dir / "a.usda", _dir / "link.usda");
    const fs::path cwd = fs::current_path();
    // Lets the bare "a.usda" resolve to the opened file. The setting is process-wide and is put
    // back after the loop.
    fs::current_path(_dir.Path());
    for (const std::string& path : {_Path("a.usda"), std::string("a.usda"), _Path("link.usda"), _Path("a")}) {
        EXPECT_FALSE(_commands.SaveStageAs(path)) << path;
        // Only "a" lacks an extension and is reported as a.usda. The link is reported under its
        // own name although the check followed it to the opened file.
        const std::string completed = path == _Path("a") ? _Path("a.usda") : path;
        EXPECT_EQ(_Lines(), One(logging::LogLevel::Error, _Cycle(completed))) << path;
    }
    fs::current_path(cwd);
    EXPECT_EQ(ReadFile(_dir / "a.usda"), kGeo) << "the opened file was written";
    EXPECT_TRUE(_commands.GetCurrentPath().empty());
}

TEST_F(StageFileOperations, SaveWritesTheCurrentPathAndChecksTheCycleEveryTime)
{
    ASSERT_TRUE(_commands.OpenStage(_Path("a.usda")));
    // Allowed, because the stage uses a.usda and not b.usda.
    ASSERT_TRUE(_commands.SaveStageAs(_Path("b.usda")));
    EXPECT_EQ(_commands.GetCurrentPath(), _Path("b.usda"));

    // Save (and Ctrl+S) write the current path again without asking.
    usd::geom::Xform::Define(_host.stage, SdfPath("/World/Added"));
    _commands.SaveStage();
    EXPECT_FALSE(ui::IsFileDialogOpen());
    EXPECT_NE(ReadFile(_dir / "b.usda").find("\"Added\""), std::string::npos);

    // Once the stage uses the saved file itself, even a plain save refuses.
    const std::string before = ReadFile(_dir / "b.usda");
    // Turns the current save path into a file the stage depends on. A check made only when the
    // path was chosen would miss this, so it has to run on each write.
    ASSERT_TRUE(_commands.ImportStage(_Path("b.usda")));
    _Lines();
    _commands.SaveStage();
    EXPECT_EQ(_Lines(), One(logging::LogLevel::Error, _Cycle(_Path("b.usda"))));
    EXPECT_EQ(_LastFailure(), _Cycle(_Path("b.usda")));
    EXPECT_EQ(ReadFile(_dir / "b.usda"), before);
    EXPECT_EQ(_commands.GetCurrentPath(), _Path("b.usda"));
}

TEST_F(StageFileOperations, SublayeredFileIsRefused)
{
    WriteFile(_dir / "sub.usda", kGeo);
    // The same refusal by way of a sublayer instead of a reference. WriteStage is called directly,
    // which shows that the check does not depend on SaveStageAs.
    _host.stage.GetRootLayer()->InsertSubLayerPath(_Path("sub.usda"));
    EXPECT_FALSE(_commands.WriteStage(_Path("sub.usda")));
    EXPECT_EQ(_Lines(), One(logging::LogLevel::Error, _Cycle(_Path("sub.usda"))));
    EXPECT_EQ(ReadFile(_dir / "sub.usda"), kGeo);
}

TEST_F(StageFileOperations, FileThatCannotBeOpenedKeepsStageAndHistory)
{
    // Builds up something to lose before the failing opens: a save path, a selection-based delete
    // in the undo history and a known stage.
    ASSERT_TRUE(_commands.SaveStageAs(_Path("kept.usda")));
    scene::SetStageSelectedPrimPath(_host.stage, SdfPath("/World/B"));
    ASSERT_TRUE(_commands.DeleteSelectedPrims());
    const usd::Stage before = _host.stage;
    _Lines();
    // One file that will not open. The reason for the broken layer repeats the path because it is
    // the parser's own message, put after the command's prefix.
    struct Case {
        std::string path;
        std::string reason; // what the failure line says after the path
        bool fromOpenUsd;   // OpenUSD's own lines follow it
    };
    const Case cases[] = {
        {_Path("garbage.usda"), _Path("garbage.usda") + ":3:1: Expected } at '' in </Broken>", true},
        {_Path("missing.usda"), "no such file", false},
        {_dir.Path().string(), "is a folder", false},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(_commands.OpenStage(c.path)) << c.path;
        const std::string message = "Open: failed to open USD stage: " + c.path + ": " + c.reason;
        // Takes the raw log instead of _Lines(), which would drop the OpenUSD lines checked below.
        const std::vector<logging::LogEntry> logged = _log.Take();
        // Fatal because the checks below index into the vector: entry 1 is read only in the case
        // that expects at least two lines.
        ASSERT_GE(logged.size(), c.fromOpenUsd ? 2u : 1u) << c.path;
        EXPECT_EQ(logged[0].text, message);
        EXPECT_EQ(logged[0].level, logging::LogLevel::Error);
        if (c.fromOpenUsd) {
            EXPECT_EQ(logged[1].text.rfind("OpenUSD: ", 0), 0u) << logged[1].text;
            EXPECT_NE(logged[1].text.find(c.path), std::string::npos) << logged[1].text;
        } else {
            EXPECT_EQ(logged.size(), 1u) << "the file never reached OpenUSD";
        }
        EXPECT_EQ(_LastFailure(), message);
    }
    // Compared once after all three failures, so a change made by one of them would still show
    // here.
    EXPECT_TRUE(_host.stage == before);
    EXPECT_EQ(_host.stageChanges, 0);
    EXPECT_EQ(_host.clipboard.GetUndoLabels(), std::vector<std::string>{"Delete"});
    EXPECT_EQ(_commands.GetCurrentPath(), _Path("kept.usda"));

    // A successful open replaces the stage, empties the history and forgets
    // the saved path.
    ASSERT_TRUE(_commands.OpenStage(_Path("a.usda")));
    EXPECT_EQ(_Lines(), One(logging::LogLevel::Info, "Open: loaded " + _Path("a.usda")));
    // The three failed opens counted for nothing, so the successful one makes the total 1.
    EXPECT_EQ(_host.stageChanges, 1);
    EXPECT_TRUE(_host.stage.GetPrimAtPath(SdfPath("/World/Content/Box")).IsValid());
    EXPECT_TRUE(_host.clipboard.GetUndoLabels().empty());
    // kept.usda was the save path of the stage just replaced and must not carry over to the new
    // one.
    EXPECT_TRUE(_commands.GetCurrentPath().empty());
}

TEST_F(StageFileOperations, UnwritableTargetLeavesNothingAndKeepsThePath)
{
    ASSERT_TRUE(_commands.SaveStageAs(_Path("kept.usda")));
    WriteFile(_dir / "file", "");
    _Lines();
    // A regular file in the place of a folder, and /proc, which takes no new files even from root.
    for (const std::string& path : {_Path("file/scene.usda"), std::string("/proc/scene.usda")}) {
        EXPECT_FALSE(_commands.SaveStageAs(path)) << path;
        const auto lines = _Lines();
        // Fatal, since back() on an empty vector is undefined. Only the last line is compared,
        // which leaves room for lines giving the cause before it.
        ASSERT_FALSE(lines.empty()) << path;
        EXPECT_EQ(lines.back(), (Logged{logging::LogLevel::Error, "Save: failed to write " + path}));
        EXPECT_EQ(_LastFailure(), "Save: failed to write " + path);
    }
    EXPECT_EQ(_commands.GetCurrentPath(), _Path("kept.usda"));

    // A full disk while Ctrl+S rewrites the current file: the old file stays
    // whole and no temporary is left beside it.
    const std::string kept = ReadFile(_dir / "kept.usda");
    usd::geom::Xform::Define(_host.stage, SdfPath("/World/Unsaved"));
    {
        // 64 bytes is less than the stage's text needs, so the write starts and then breaks off.
        // The block ends the limit before the folder is examined.
        tavik::testing::FileSizeLimit limit(64);
        _commands.SaveStage();
    }
    EXPECT_EQ(_Lines().back(), (Logged{logging::LogLevel::Error, "Save: failed to write " + _Path("kept.usda")}));
    EXPECT_EQ(ReadFile(_dir / "kept.usda"), kept);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(_dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // a.usda and garbage.usda come from the fixture, the other two from this test; anything more
    // would be a leftover temporary.
    EXPECT_EQ(names, (std::vector<std::string>{"a.usda", "file", "garbage.usda", "kept.usda"}));

    // With no stage in the host, the write has to fail with the usual message and without creating
    // an empty file.
    _host.stage = usd::Stage();
    EXPECT_FALSE(_commands.WriteStage(_Path("none.usda")));
    EXPECT_EQ(_Lines(), One(logging::LogLevel::Error, "Save: failed to write " + _Path("none.usda")));
    EXPECT_FALSE(fs::exists(_dir / "none.usda"));
}

TEST_F(StageFileOperations, ImportIsOneUndoStep)
{
    // The root layer's full text, to be compared after the undo. This catches leftovers, such as
    // an emptied parent prim, that looking up the imported path would not.
    const std::string layerBefore = [&] {
        std::string text;
        _host.stage.GetRootLayer()->ExportToString(&text);
        return text;
    }();
    ASSERT_TRUE(_commands.ImportStage(_Path("a.usda")));
    // The new prim is named after the file: a.usda becomes /World/a.
    EXPECT_EQ(_Lines(), One(logging::LogLevel::Info, "Import: added " + _Path("a.usda") + " at /World/a"));
    EXPECT_TRUE(_host.stage.GetPrimAtPath(SdfPath("/World/a/Geo/Box")).IsValid());
    EXPECT_EQ(_host.clipboard.GetUndoLabels(), std::vector<std::string>{"Import"});
    EXPECT_EQ(_host.contentNotices, 1);
    EXPECT_TRUE(_commands.GetCurrentPath().empty());

    ASSERT_TRUE(_commands.Undo());
    std::string layerAfter;
    _host.stage.GetRootLayer()->ExportToString(&layerAfter);
    EXPECT_EQ(layerAfter, layerBefore);

    EXPECT_FALSE(_commands.ImportStage(_Path("garbage.usda")));
    EXPECT_EQ(_Lines(), One(logging::LogLevel::Error, "Import: failed to import USD file: " + _Path("garbage.usda") + ": " +
                                                          _Path("garbage.usda") + ":3:1: Expected } at '' in </Broken>"));
    // The undo above emptied the undo side, so a failed import that still recorded a step would be
    // seen here.
    EXPECT_FALSE(_host.clipboard.CanUndo());
}

// The dialog-driven commands with a fake "zenity" on PATH that answers the
// contents of a reply file.
class DialogDrivenOperations : public StageFileOperations {
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        _savedPath = path ? path : "";
        fs::create_directory(_dir / "bin");
        // Calls cat by its absolute path, because PATH is about to hold nothing but this folder.
        // The quotes keep a path with spaces in one piece.
        WriteFile(_dir / "bin" / "zenity", "#!/bin/sh\n/bin/cat '" + _Path("reply") + "'\n");
        // A freshly written file has no execute permission, without which the script could not be
        // started.
        fs::permissions(_dir / "bin" / "zenity", fs::perms::owner_all);
        setenv("PATH", (_dir / "bin").c_str(), 1);
    }
    void TearDown() override
    {
        // Dialog state is reached through free functions and so outlives the fixture. A test that
        // stopped halfway would otherwise leave its dialog open for the next one.
        ui::CancelFileDialogs();
        setenv("PATH", _savedPath.c_str(), 1);
    }
    // The line break imitates zenity, which prints the chosen path followed by a newline. Call
    // this before starting a dialog, since the script reads the file as soon as it runs.
    void _Reply(const std::string& path) { WriteFile(_dir / "reply", path + "\n"); }
    // Polls until the dialog has closed, which is also when the command acts on the answer. The
    // deadline of ten seconds turns a hang into a failure. ASSERT leaves only this function, so
    // the calling test carries on.
    static void _Finish()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ui::IsFileDialogOpen() && std::chrono::steady_clock::now() < deadline) {
            ui::PollFileDialogs();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(ui::IsFileDialogOpen());
    }
    std::string _savedPath;
};

TEST_F(DialogDrivenOperations, NeverSavedStageAsksForAPathThenSavesThere)
{
    // Picked without an extension, to show that a path from the dialog is completed like one
    // passed to SaveStageAs.
    _Reply(_Path("picked"));
    _commands.SaveStage();
    EXPECT_TRUE(ui::IsFileDialogOpen()) << "a stage never saved must ask";
    _Finish();
    EXPECT_EQ(_commands.GetCurrentPath(), _Path("picked.usda"));
    EXPECT_TRUE(fs::exists(_dir / "picked.usda"));
}

TEST_F(DialogDrivenOperations, PickedFileOfAnotherTypeIsRefusedWithTheCommandsLabel)
{
    const usd::Stage before = _host.stage;
    // Pairs each command with the label its message must carry, so that a message from shared
    // dialog code cannot name the wrong command.
    for (const auto& [label, start] :
         std::vector<std::pair<std::string, void (DocumentCommands::*)()>>{
             {"Open", &DocumentCommands::OpenStageFromDialog}, {"Import", &DocumentCommands::ImportStageFromDialog}}) {
        // notes.txt is never created, so the refusal has to come from the extension and not from a
        // failed read.
        _Reply(_Path("notes.txt"));
        (_commands.*start)();
        _Finish();
        const std::string message =
            label + ": unsupported file type (only .usd, .usda and .usdc are supported): " + _Path("notes.txt");
        EXPECT_EQ(_Lines(), One(logging::LogLevel::Warning, message));
        EXPECT_EQ(_LastFailure(), message);
    }
    EXPECT_TRUE(_host.stage == before);
    // A suitable file still opens after two refusals, so these leave nothing behind that blocks
    // the next dialog.
    _Reply(_Path("a.usda"));
    _commands.OpenStageFromDialog();
    _Finish();
    EXPECT_TRUE(_host.stage.GetPrimAtPath(SdfPath("/World/Content/Box")).IsValid());
}

} // namespace
} // namespace tavik::app
