// Files that are not what their name promises, through the real open paths
// the workspace's File menu, the material graph and the scripting panel
// use: each is refused with a message naming the path and why, and the
// stage (or the open scripts) stay as they were.
#include "app/commands/DocumentCommands.h"
#include "app/commands/tests/CommandsTestSupport.h"
#include "scene/StageSelection.h"
#include "services/ReadableFile.h"
#include "ui/components/CommandArgs.h"
#include "ui/materialgraph/MaterialGraphPanel.h"
#include "ui/materialgraph/MaterialXFileChooser.h"
#include "ui/scripting/ScriptDocuments.h"
#include "ui/scripting/ScriptingPanel.h"
#include "usd/geom/Mesh.h"
#include "usd/sdr/MaterialXDefinitions.h"

#include "testsupport/LogRecorder.h"
#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"
#include "testsupport/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::app {
namespace {

namespace fs = std::filesystem;
using pxr::SdfPath;
using tavik::testing::WriteFile;

// Registers the MaterialX definitions once, before the first test runs. GoogleTest takes ownership
// of the environment, so it is never deleted here.
class MaterialXDefinitions : public ::testing::Environment {
public:
    void SetUp() override { usd::sdr::RegisterMaterialXDefinitions(); }
};
::testing::Environment* const kMaterialXDefinitions = ::testing::AddGlobalTestEnvironment(new MaterialXDefinitions);

// The whole root layer as text: comparing it before and after an operation shows an edit that was
// made in place, which comparing stage handles would miss.
std::string LayerText(const usd::Stage& stage)
{
    std::string text;
    stage.GetRootLayer()->ExportToString(&text);
    return text;
}

// Log lines of `level` or worse since the recorder last gave them.
std::vector<std::string> Problems(tavik::testing::LogRecorder& log)
{
    std::vector<std::string> lines;
    for (const logging::LogEntry& entry : log.Take()) {
        if (entry.level == logging::LogLevel::Warning || entry.level == logging::LogLevel::Error) {
            lines.push_back(entry.text);
        }
    }
    return lines;
}

// A message names the path and says why: `why` when given, else whatever
// follows the path.
::testing::AssertionResult NamesPathAndWhy(const std::vector<std::string>& lines, const std::string& path,
                                           const std::string& why = {})
{
    // The commands put the path through PrintablePath before they log it, so the search uses the
    // same form. The raw path could fail to match for names such as the ones that are not valid
    // UTF-8.
    const std::string printable = PrintablePath(path);
    for (const std::string& line : lines) {
        const std::size_t at = line.find(printable);
        if (at == std::string::npos) {
            continue;
        }
        // Without a given reason, the line must run on past the path by more than the two
        // characters of ": ", so "Open: failed: /d/a.usda: " fails and one more letter passes. A
        // given reason may stand anywhere in the line, even before the path, as it does in the
        // "unsupported file type" message.
        if (why.empty() ? line.size() > at + printable.size() + 2 : line.find(why) != std::string::npos) {
            return ::testing::AssertionSuccess();
        }
    }
    std::string shown;
    for (const std::string& line : lines) {
        // Each line is cut to 400 characters, because a message that quotes its file could
        // otherwise flood the test output.
        shown += "\n  " + line.substr(0, 400);
    }
    return ::testing::AssertionFailure() << "no message names " << printable << " and a reason:" << shown;
}

// A crate file of a few prims, cut short at `size` bytes.
void WriteCutCrate(const fs::path& file, std::size_t size)
{
    const usd::Stage source = usd::Stage::CreateInMemory();
    for (const char* path : {"/Root", "/Root/A", "/Root/B"}) {
        usd::geom::Xform::Define(source, SdfPath(path));
    }
    // The uncut export stays in the folder beside the cut file, under the name with "whole-" in
    // front. CrateTocOffset and CrateSize read it back from there.
    const fs::path whole = file.parent_path() / ("whole-" + file.filename().string());
    ASSERT_TRUE(source.GetRootLayer()->Export(whole.string()));
    std::string bytes = tavik::testing::ReadFile(whole);
    // The cut must remove at least one byte, otherwise the file would be a valid crate and nothing
    // would refuse it. A failed assertion returns from this helper only, and the caller runs on.
    ASSERT_LT(size, bytes.size());
    bytes.resize(size);
    WriteFile(file, bytes);
}

// Offset of the crate's table of contents, from its header.
std::size_t CrateTocOffset(const fs::path& folder)
{
    const fs::path probe = folder / "probe.usdc";
    // The cut size does not matter here. The call is made for the uncut "whole-probe.usdc" that it
    // leaves behind.
    WriteCutCrate(probe, 1);
    const std::string bytes = tavik::testing::ReadFile(folder / "whole-probe.usdc");
    std::uint64_t offset = 0;
    // The offset is the eight bytes at 16 to 23 of the header. Copying them with memcpy avoids
    // reading an integer through a pointer that may not be aligned for it.
    std::memcpy(&offset, bytes.data() + 16, sizeof offset);
    return static_cast<std::size_t>(offset);
}

// Reads the file that CrateTocOffset leaves behind, so that function must have run on the same
// folder first.
std::size_t CrateSize(const fs::path& folder) { return tavik::testing::ReadFile(folder / "whole-probe.usdc").size(); }

// Includes cycle-b.mtlx, which includes this file again. It also holds a complete material, so the
// refusal cannot be put down to a document with nothing to import.
constexpr char kCycleA[] = R"(<?xml version="1.0"?>
<materialx version="1.38" xmlns:xi="http://www.w3.org/2001/XInclude">
  <xi:include href="cycle-b.mtlx" />
  <standard_surface name="SR_a" type="surfaceshader" />
  <surfacematerial name="M_a" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="SR_a" />
  </surfacematerial>
</materialx>
)";
// Closes the cycle back to cycle-a.mtlx. The case with a badly encoded .mtlx name reuses this text
// as its content, since there the name alone must be the reason.
constexpr char kCycleB[] = R"(<?xml version="1.0"?>
<materialx version="1.38" xmlns:xi="http://www.w3.org/2001/XInclude">
  <xi:include href="cycle-a.mtlx" />
</materialx>
)";

// Sets up the three ways in that the cases go through: the document commands on a fake host, the
// material graph and the scripting panel. The graph records into its own history, _history, while
// the commands use the host's clipboard, so each check has to ask the history that belongs to its
// operation.
class BadFiles : public ::testing::Test {
protected:
    BadFiles()
    {
        // MakeEditStage assigns the host's stage directly and not through SetStage, so
        // stageChanges is still 0 when a test starts. ExpectOpenRefuses depends on that.
        testing::MakeEditStage(_host);
        usd::geom::Mesh::Define(_host.stage, SdfPath("/World/Mesh"));
        // Repeated after the mesh is defined, so that the stage with its mesh is the starting
        // point from which the import checks expect CanUndo to stay false.
        _host.clipboard.SetStage(_host.stage);
        // Stands in for the file dialog and answers at once with _chosen, read at the time of the
        // call. The whole import is therefore over when RunCommand returns.
        ui::SetMaterialXFileChooser([this](std::function<void(const std::string&)> onChosen) { onChosen(_chosen); });
        _graph.SetStage(_host.stage);
        _graph.SetClipboard(_history);
        _history->SetStage(_host.stage);
        // This state is shared by the whole process and outlives a fixture. It is emptied here
        // because ExpectScriptRefuses takes an empty document list as proof that nothing was
        // opened.
        ui::ScriptingPanelState& scripts = ui::ScriptingPanelState::Get();
        scripts.documents.clear();
        scripts.activeIndex = -1;
        scripts.restored = true;
    }
    // The chooser is global and its lambda holds this fixture's address, so it must be taken out
    // before the fixture is gone.
    ~BadFiles() override { ui::SetMaterialXFileChooser(nullptr); }

    // Each operation on `path` must refuse it and leave everything as it was.
    void ExpectOpenRefuses(const std::string& path, const std::string& why = {})
    {
        // A successful open would swap the stage for another one, so it is enough to compare the
        // handle and the count of SetStage calls. Both the log and the notice passed to
        // ShowFailure must carry the path and the reason.
        const usd::Stage before = _host.stage;
        EXPECT_FALSE(_commands.OpenStage(path));
        EXPECT_TRUE(_host.stage == before);
        EXPECT_EQ(_host.stageChanges, 0);
        EXPECT_TRUE(NamesPathAndWhy(Problems(_log), path, why)) << "Open";
        // Stops here when no notice was shown, because back() on an empty vector is undefined.
        ASSERT_FALSE(_host.failures.empty());
        EXPECT_TRUE(NamesPathAndWhy({_host.failures.back()}, path, why)) << "the window's notice";
    }

    void ExpectImportRefuses(const std::string& path, const std::string& why = {})
    {
        // An import edits the open stage in place, so the handle would stay equal even after a
        // partial import. The layer text shows leftovers, and CanUndo shows a step recorded for an
        // import that failed.
        const std::string before = LayerText(_host.stage);
        EXPECT_FALSE(_commands.ImportStage(path));
        EXPECT_EQ(LayerText(_host.stage), before);
        EXPECT_FALSE(_host.clipboard.CanUndo());
        EXPECT_TRUE(NamesPathAndWhy(Problems(_log), path, why)) << "Import";
    }

    void ExpectMaterialXRefuses(const std::string& path, const std::string& why = {})
    {
        const std::string before = LayerText(_host.stage);
        // Must be set before RunCommand, which reaches the chooser that hands this path on.
        _chosen = path;
        scene::SetStageSelectedPrimPath(_host.stage, SdfPath("/World/Mesh"));
        _graph.RunCommand(pxr::TfToken("importMaterialX"), ui::CommandArgs{});
        EXPECT_EQ(LayerText(_host.stage), before);
        EXPECT_FALSE(_history->CanUndo());
        EXPECT_TRUE(NamesPathAndWhy(Problems(_log), path, why)) << "MaterialX import";
    }

    void ExpectScriptRefuses(const std::string& path, const std::string& why = {})
    {
        // The result of the open is seen only from outside: no document was added, and the log
        // names the path and the reason.
        _scripts.OpenFile(path);
        EXPECT_TRUE(ui::ScriptingPanelState::Get().documents.empty());
        EXPECT_TRUE(NamesPathAndWhy(Problems(_log), path, why)) << "script open";
    }

    tavik::testing::TempDirectory _dir;
    testing::FakeHost _host;
    DocumentCommands _commands{_host};
    std::shared_ptr<ui::functions::Clipboard> _history = std::make_shared<ui::functions::Clipboard>(15);
    ui::MaterialGraphPanel _graph;
    ui::ScriptingPanel _scripts;
    std::string _chosen;
    tavik::testing::LogRecorder _log;
};

TEST_F(BadFiles, AreRefusedWithTheirPathAndWhy)
{
    const fs::path& dir = _dir.Path();
    // This call comes before CrateSize, since it writes the file that CrateSize measures.
    const std::size_t toc = CrateTocOffset(dir);
    const std::size_t crate = CrateSize(dir);
    // Checks the offset before cuts are based on it, so a header that was misread fails here and
    // not as a crate cut in the wrong place.
    ASSERT_GT(toc, 88u);
    ASSERT_LT(toc, crate);
    std::string million = "#usda 1.0\n";
    // All the definitions share the second line, with no newline between them. That makes one line
    // of nearly 17 million bytes.
    for (int i = 0; i < 1000000; ++i) {
        million += "def \"P" + std::to_string(i) + "\" {} ";
    }

    // Which operations take each file: the USD file commands (Open, Import),
    // the MaterialX import and the script open.
    enum Takes { Usd = 1, MaterialX = 2, Script = 4 };
    // The flags in takes are combined bit by bit: Usd | Script is 5, so the loop runs Open, Import
    // and the script open, and skips MaterialX.
    struct Case {
        const char* name;
        int takes;
        std::function<std::string()> make; // returns the path, after making the file
        std::string why;                   // what the message says; empty: OpenUSD's or MaterialX's own words
    };
    // Only packs its arguments into a function; the file is written when the loop calls make. The
    // inner lambda has to copy them, because name and bytes are parameters that end with this
    // call.
    const auto named = [&](std::string name, std::string bytes) {
        return [=] {
            WriteFile(dir / name, bytes);
            return (dir / name).string();
        };
    };
    // Works like named, with a crate cut at size bytes as the content.
    const auto cut = [&](std::string name, std::size_t size) {
        return [=] {
            WriteCutCrate(dir / name, size);
            return (dir / name).string();
        };
    };
    // For entries that are not regular files: the caller's function creates a folder, link or pipe
    // at the path.
    const auto special = [&](std::string name, std::function<void(const fs::path&)> make) {
        return [=] {
            make(dir / name);
            return (dir / name).string();
        };
    };
    // The crate cuts fall in different places: byte 20 lies inside the offset field at 16 to 23,
    // toc + 8 leaves eight bytes of the table, and the last one lacks a single byte. /dev/zero has
    // no .mtlx ending, so the MaterialX import is expected to refuse it by type and not as a
    // device.
    const Case cases[] = {
        {"empty usda", Usd, named("empty.usda", ""), "is not a valid usda layer"},
        {"empty mtlx", MaterialX, named("empty.mtlx", "")},
        {"garbage usda", Usd, named("garbage.usda", "this is not a layer\n\x01\x02\x03")},
        {"garbage mtlx", MaterialX, named("garbage.mtlx", "<materialx><unclosed")},
        {"crate cut in its header", Usd, cut("header.usdc", 20)},
        {"crate cut in its table of contents", Usd, cut("toc.usdc", toc + 8)},
        {"crate cut in the middle", Usd, cut("middle.usdc", crate / 2)},
        {"crate without its last byte", Usd, cut("last.usdc", crate - 1)},
        {"folder named usda", Usd, special("folder.usda", [](const fs::path& p) { fs::create_directory(p); }), "is a folder"},
        {"folder named mtlx", MaterialX, special("folder.mtlx", [](const fs::path& p) { fs::create_directory(p); }),
         "is a folder"},
        {"folder named py", Script, special("folder.py", [](const fs::path& p) { fs::create_directory(p); }), "is a folder"},
        {"missing usda", Usd, [&] { return (dir / "missing.usda").string(); }, "no such file"},
        {"missing mtlx", MaterialX, [&] { return (dir / "missing.mtlx").string(); }, "no such file"},
        {"missing py", Script, [&] { return (dir / "missing.py").string(); }, "no such file"},
        {"symbolic-link loop", Usd | Script,
         special("loop.usda",
                 [&](const fs::path& p) {
                     // The first link points to a name that does not exist yet, which is allowed;
                     // the second closes the loop.
                     fs::create_symlink(dir / "loop-back.usda", p);
                     fs::create_symlink(p, dir / "loop-back.usda");
                 }),
         "too many levels of symbolic links"},
        {"symbolic-link loop mtlx", MaterialX,
         special("loop.mtlx",
                 [&](const fs::path& p) {
                     fs::create_symlink(dir / "loop-back.mtlx", p);
                     fs::create_symlink(p, dir / "loop-back.mtlx");
                 }),
         "too many levels of symbolic links"},
        {"named pipe", Usd | Script, special("pipe.usda", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }),
         "is a named pipe"},
        {"named pipe mtlx", MaterialX,
         special("pipe.mtlx", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }), "is a named pipe"},
        {"device", Usd | Script, [] { return std::string("/dev/zero"); }, "is a device"},
        {"device for MaterialX", MaterialX, [] { return std::string("/dev/zero"); }, "unsupported file type"},
        {"name not valid UTF-8", Usd | Script, named("bad-\xff\xfe.usda", "#usda 1.0\ndef Xform \"Fine\" {}\n"),
         "not valid UTF-8"},
        {"name not valid UTF-8 mtlx", MaterialX, named("bad-\xff.mtlx", kCycleB), "not valid UTF-8"},
        {"a million prims on one line", Usd, named("million.usda", million)},
        {"MaterialX include cycle", MaterialX,
         [&] {
             // Both files must exist before the path is returned, so that following the includes
             // comes back to the first file and does not stop at a missing one.
             WriteFile(dir / "cycle-b.mtlx", kCycleB);
             WriteFile(dir / "cycle-a.mtlx", kCycleA);
             return (dir / "cycle-a.mtlx").string();
         }},
    };
    // The cases share one fixture, so a refusal that changed something can also fail the cases
    // after it: stageChanges, for example, would never return to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made once per case, so Open and Import are given the same file.
        const std::string path = c.make();
        if (c.takes & Usd) {
            ExpectOpenRefuses(path, c.why);
            ExpectImportRefuses(path, c.why);
        }
        if (c.takes & MaterialX) {
            ExpectMaterialXRefuses(path, c.why);
        }
        if (c.takes & Script) {
            ExpectScriptRefuses(path, c.why);
        }
    }
}

// A parse error quotes the rest of the line it stopped in, so a file
// written on one line would fill the failure line and the window's notice
// with the whole file: OpenUSD's reasons reach them clipped.
TEST_F(BadFiles, AOneLineFileIsQuotedOnlyInPart)
{
    std::string oneLine = "#usda 1.0\n";
    // About 309,000 bytes on one line, far above both limits below, so a message that quoted the
    // line in full could not pass.
    for (int i = 0; i < 20000; ++i) {
        oneLine += "def \"P" + std::to_string(i) + "\" {} ";
    }
    const fs::path file = _dir.Path() / "one-line.usda";
    WriteFile(file, oneLine);
    constexpr std::size_t kFailureLineLimit = 1000; // the action, the path and a few clipped reasons
    // OpenStage clips at 2000 characters; with nine for "OpenUSD: " and three for the dots that
    // makes 2012, which leaves some room.
    constexpr std::size_t kOpenUsdLineLimit = 2100; // each of OpenUSD's own lines, with "OpenUSD: " and "..."
    const auto expectClipped = [&](const char* action, const std::vector<std::string>& problems) {
        SCOPED_TRACE(action);
        ASSERT_FALSE(problems.empty());
        // A search backwards from position 0 can match only at the start, so this tests for a
        // prefix. It also fixes the order: the failure line comes before OpenUSD's own lines.
        EXPECT_EQ(problems.front().rfind(action, 0), 0u) << problems.front().substr(0, 200);
        EXPECT_LT(problems.front().size(), kFailureLineLimit);
        for (const std::string& line : problems) {
            EXPECT_LT(line.size(), kOpenUsdLineLimit) << line.substr(0, 200);
        }
    };
    EXPECT_FALSE(_commands.OpenStage(file.string()));
    // One failed command gives exactly one notice, and the count also guards the back() below.
    // After the import the total is two.
    ASSERT_EQ(_host.failures.size(), 1u);
    EXPECT_LT(_host.failures.back().size(), kFailureLineLimit) << "the notice";
    // Taking the lines empties the recorder, so the import below is judged on its own lines alone.
    expectClipped("Open: failed", Problems(_log));
    EXPECT_FALSE(_commands.ImportStage(file.string()));
    ASSERT_EQ(_host.failures.size(), 2u);
    EXPECT_LT(_host.failures.back().size(), kFailureLineLimit) << "the notice";
    expectClipped("Import: failed", Problems(_log));
}

TEST_F(BadFiles, AFileThatMayNotBeReadIsRefused)
{
    // The content is the same for all three names, as the refusal must come before it is read.
    for (const char* name : {"locked.usda", "locked.mtlx", "locked.py"}) {
        WriteFile(_dir / name, "#usda 1.0\n");
        ASSERT_EQ(::chmod((_dir / name).c_str(), 0), 0);
    }
    // Root (or a process that may override file permissions) reads it anyway.
    if (const int fd = ::open((_dir / "locked.usda").c_str(), O_RDONLY); fd >= 0) {
        ::close(fd);
        // The probe opens the file directly and not through the commands, so the skip depends on
        // the rights of the process and not on the code under test.
        GTEST_SKIP() << "this user may read a file without read permission (root): the check cannot be seen here";
    }
    ExpectOpenRefuses((_dir / "locked.usda").string(), "permission denied");
    ExpectImportRefuses((_dir / "locked.usda").string(), "permission denied");
    ExpectMaterialXRefuses((_dir / "locked.mtlx").string(), "permission denied");
    ExpectScriptRefuses((_dir / "locked.py").string(), "permission denied");
}

} // namespace
} // namespace tavik::app
