// Script files and the output lines: byte-order mark and CR LF rules, the
// final line break, a failed write that keeps the old file, untitled names,
// the output's line splitting and limit.
#include "ui/scripting/ScriptDocuments.h"

#include "ui/scripting/tests/ScriptingTestEnvironment.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Renders each kept line as "<kind>:<text>", with the kind as its enum number: Stdout is 0, so its
// line "a" reads "0:a". Reordering ScriptOutputKind breaks the expectations here.
std::vector<std::string> OutputTexts()
{
    std::vector<std::string> texts;
    for (const ScriptOutputLine& line : ScriptingPanelState::Get().output) {
        texts.push_back(std::to_string(static_cast<int>(line.kind)) + ":" + line.text);
    }
    return texts;
}

// A final line feed ends a line and starts no empty one, while "a\n\nb" keeps the blank line
// between. A tab becomes four spaces wherever it stands: after "    x" a tab stop would need only
// three.
TEST(ScriptOutput, SplitsLinesDropsCarriageReturnsAndKeepsTheLast5000)
{
    test::ResetScriptingState();
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\n", {"0:a"}},
        {"a\r\nb\n", {"0:a", "0:b"}},
        {"a\n\nb", {"0:a", "0:", "0:b"}},
        {"\tx\ty", {"0:    x    y"}},
        {"\n", {"0:"}},
    };
    for (const auto& c : cases) {
        // The comparison covers the whole output, so lines of the case before must go.
        ScriptingPanelState::Get().output.clear();
        AppendOutput(ScriptOutputKind::Stdout, c.text);
        EXPECT_EQ(OutputTexts(), c.lines) << c.text;
    }
    ScriptingPanelState::Get().output.clear();
    // Appends "0" to "5000", one more than the limit, so just the oldest line, "0", drops out and
    // "1" comes first.
    for (int i = 0; i < 5001; ++i) {
        AppendOutput(ScriptOutputKind::Info, std::to_string(i));
    }
    EXPECT_EQ(ScriptingPanelState::Get().output.size(), 5000u);
    EXPECT_EQ(ScriptingPanelState::Get().output.front().text, "1");
}

TEST(ScriptDocument, UntitledNamesCountUpAndHoldTheStarterScript)
{
    test::ResetScriptingState();
    // The reset leaves this counter alone, so the numbers depend on the tests that ran earlier in
    // the process and are checked relative to it.
    const int before = ScriptingPanelState::Get().untitledCounter;
    auto first = NewUntitledDocument();
    // Discarding the first document must not free its number: with a counter of 3 the two are
    // "Untitled 4" and "Untitled 5".
    first.reset();
    auto second = NewUntitledDocument();
    EXPECT_EQ(DocumentDisplayName(*second), "Untitled " + std::to_string(before + 2));
    EXPECT_EQ(second->editor.GetText().size(), 234u);
    EXPECT_EQ(second->editor.GetLines().size(), 8u) << "seven lines, each ending in a line feed";
    EXPECT_EQ(second->editor.GetLines()[3], "stage = UsdUtils.StageCache.Get().GetAllStages()[0]");
    EXPECT_FALSE(second->editor.IsModified());
    EXPECT_NE(NewUntitledDocument()->id, second->id);
}

TEST(ScriptDocument, ReadsBytesAndWritesTheLineEndsItHad)
{
    test::ResetScriptingState();
    testing::TempDirectory dir;
    // A byte-order mark is dropped for good, but two of its three bytes are ordinary content.
    // Writing adds a missing final line break in the file's own style, except to an empty script.
    // In the literals \xBF ends at the "p", which is no hex digit; a script starting with a to f
    // would need a separate literal.
    const struct {
        std::string bytes;
        std::string text;
        bool crlf;
        std::string written;
    } cases[] = {
        {"\xEF\xBB\xBF", "", false, ""},
        {"\xEF\xBB\xBFprint(1)\n", "print(1)\n", false, "print(1)\n"},
        {"a\r\nb", "a\nb", true, "a\r\nb\r\n"},
        {"x = 1", "x = 1", false, "x = 1\n"},
        {"\xEF\xBB", "\xEF\xBB", false, "\xEF\xBB\n"},
        {"", "", false, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::filesystem::path file = dir / ("s" + std::to_string(n++) + ".py");
        WriteBytes(file, c.bytes);
        std::string error;
        auto document = LoadDocument(file, error);
        ASSERT_TRUE(document) << error;
        EXPECT_EQ(document->editor.GetText(), c.text);
        EXPECT_EQ(document->usesCrLf, c.crlf);
        EXPECT_EQ(DocumentDisplayName(*document), file.filename().string());
        // Typing a character and deleting it sends the editor through two edits yet leaves the
        // loaded text, so the expected bytes show the writing rules alone.
        document->editor.OnChar('#');
        document->editor.OnKey(259 /* Backspace */, 1, 0);
        ASSERT_TRUE(WriteDocument(*document, file));
        EXPECT_EQ(ReadBytes(file), c.written) << "from " << c.bytes;
        EXPECT_FALSE(document->editor.IsModified());
    }
    EXPECT_EQ(OutputTexts().back(), "2:Saved " + (dir / "s5.py").string());

    std::string error;
    EXPECT_FALSE(LoadDocument(dir / "missing.py", error));
    EXPECT_EQ(error, "Cannot read " + (dir / "missing.py").string() + ": no such file");
}

TEST(ScriptDocument, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    test::ResetScriptingState();
    testing::TempDirectory dir;
    const std::filesystem::path file = dir / "keep.py";
    WriteBytes(file, "old = True\n");
    std::string error;
    auto document = LoadDocument(file, error);
    ASSERT_TRUE(document);
    document->editor.SetText(std::string(4096, '#'));
    // Makes 4097 characters; with the final line feed the file needs 4098 bytes, far over the
    // limit of 1024 set below.
    document->editor.OnChar('x');
    testing::LogRecorder log;
    {
        // The limit must end with this block, because the same document has to be written
        // successfully further down.
        testing::FileSizeLimit limit(1024);
        EXPECT_FALSE(WriteDocument(*document, file));
    }
    EXPECT_EQ(ReadBytes(file), "old = True\n") << "the old file is untouched";
    EXPECT_TRUE(document->editor.IsModified());
    EXPECT_EQ(document->path, file);
    EXPECT_EQ(OutputTexts().back(), "1:Cannot write " + file.string());
    bool logged = false;
    for (const logging::LogEntry& entry : log.Take()) {
        logged = logged || (entry.level == logging::LogLevel::Error && entry.text == "Cannot write " + file.string());
    }
    EXPECT_TRUE(logged);
    // Counts the folder's entries: keep.py has to be the only one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file left";

    EXPECT_FALSE(WriteDocument(*document, dir / "no" / "such" / "folder.py"));
    ASSERT_TRUE(WriteDocument(*document, file));
    // 4096 "#", the "x" and the added line feed.
    EXPECT_EQ(ReadBytes(file).size(), 4098u);
}

} // namespace
} // namespace tavik::ui
