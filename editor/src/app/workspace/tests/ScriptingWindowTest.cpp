// The scripting panel in the real program, driven as a user would: choose it
// in a header's type dropdown, type a script that defines a prim, run it with
// its Run button, see the outline and the output change, undo the run in one
// step; the type list of a panel at the window's bottom.
// Whether the prim is in the stage is read from the stage saved to disk.
#include "EditorDriver.h"
#include "WindowCaptureHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;

std::string ReadText(std::filesystem::path const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pixels that differ between two captures inside a rectangle.
int Changed(render::ImageData const& a, render::ImageData const& b, int x0, int y0, int x1, int y1)
{
    int changed = 0;
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2)
            changed += PixelAt(a, x, y).r != PixelAt(b, x, y).r || PixelAt(a, x, y).g != PixelAt(b, x, y).g;
    return changed;
}

bool SavedWith(EditorDriver& editor, std::filesystem::path const& file)
{
    return EditorDriver::WaitUntil([&] { return std::filesystem::exists(file) && !ReadText(file).empty(); }, 30s);
}

// The first slot's type dropdown; Python is the last of eight options.
void ChooseThePythonPanel(EditorDriver& editor)
{
    editor.Click(88, 39);
    editor.Click(22, 201);
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] { return ReadText(editor.LayoutFile()).find("</Templates/ScriptingPanel>") != std::string::npos; }, 20s))
        << ReadText(editor.LayoutFile()) << editor.Output();
}

// Types `lines` in place of the script in the first slot (its editor spans
// the slot's width, `side`).
void ReplaceTheScript(EditorDriver& editor, int side, std::initializer_list<char const*> lines)
{
    editor.Click(side / 2, 120);
    editor.Key("ctrl+a");
    editor.Key("Delete");
    for (char const* line : lines) {
        editor.Type(line);
        editor.Key("Return");
    }
}

// The Run button (the strip's fourth): the click also takes the keys from
// the script, so Ctrl+Z right after it undoes the run, not the typing.
void ClickRun(EditorDriver& editor) { editor.Click(174, 68); }

TEST(ScriptingWindow, RunsAScriptOnTheOpenStageAsOneUndoStep)
{
    EditorDriver editor;
    editor.Start();
    int const side = static_cast<int>(editor.Width() * 0.7); // the outline's left edge
    int const bottom = 26 + static_cast<int>((editor.Height() - 26) * 0.8);

    ChooseThePythonPanel(editor);
    render::ImageData const opened = editor.Capture();
    EditorDriver::Keep(opened, "scripting-panel.png");

    // Replace the starter script with one that defines a prim and prints.
    ReplaceTheScript(editor, side,
                     {"from pxr import UsdUtils", "stage = UsdUtils.StageCache.Get().GetAllStages()[0]",
                      "prim = stage.DefinePrim('/FromScript', 'Xform')", "print('defined', prim.GetPath())"});
    render::ImageData const typed = editor.Capture();
    ClickRun(editor);
    render::ImageData const ran = editor.Capture();
    EditorDriver::Keep(ran, "scripting-panel-after-run.png");
    EXPECT_GT(Changed(typed, ran, side + 4, 60, editor.Width() - 4, bottom - 4), 50) << "a new outline row";
    EXPECT_GT(Changed(typed, ran, 4, bottom / 2, side - 4, bottom - 30), 50) << "the output pane";
    EXPECT_EQ(editor.Output().find("Script Untitled"), std::string::npos) << editor.Output();
    editor.Key("ctrl+z");
    render::ImageData const runUndone = editor.Capture();
    EXPECT_EQ(Changed(typed, runUndone, side + 4, 60, editor.Width() - 4, bottom - 4), 0) << "the outline as before";
    EXPECT_EQ(Changed(ran, runUndone, 4, 90, side - 4, bottom / 2 - 10), 0) << "the script as typed";
    editor.Key("ctrl+shift+z");
    render::ImageData const redone = editor.Capture();
    EXPECT_EQ(Changed(ran, redone, side + 4, 60, editor.Width() - 4, bottom - 4), 0) << "the run again";

    // Out of the editor (a click on an output line), Ctrl+S saves the
    // stage, which now holds the prim.
    editor.Click(side / 2, bottom - 100);
    std::filesystem::path const saved = editor.Root() / "after-run.usda";
    editor.AnswerDialogsWith(saved);
    editor.Key("ctrl+s");
    ASSERT_TRUE(SavedWith(editor, saved)) << editor.Output();
    EXPECT_NE(ReadText(saved).find("def Xform \"FromScript\""), std::string::npos) << ReadText(saved);

    // One Ctrl+Z takes the whole run back.
    editor.Key("ctrl+z");
    render::ImageData const undone = editor.Capture();
    EditorDriver::Keep(undone, "scripting-panel-after-undo.png");
    EXPECT_EQ(Changed(typed, undone, side + 4, 60, editor.Width() - 4, bottom - 4), 0) << "the outline as before";
    std::filesystem::path const resaved = editor.Root() / "after-undo.usda";
    editor.AnswerDialogsWith(resaved);
    editor.Key("ctrl+shift+s");
    ASSERT_TRUE(SavedWith(editor, resaved)) << editor.Output();
    EXPECT_EQ(ReadText(resaved).find("FromScript"), std::string::npos) << ReadText(resaved);

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

// OpenUSD's shared cache is where scripts find the open stage, not what keeps
// it: a script that erases it there and clears the cache still edits it,
// the editor goes on with it (undo, redo, save), and the next script finds
// it in the cache again.
TEST(ScriptingWindow, AScriptThatEmptiesTheStageCacheLeavesTheEditorItsStage)
{
    EditorDriver editor;
    editor.Start();
    int const side = static_cast<int>(editor.Width() * 0.7);
    int const bottom = 26 + static_cast<int>((editor.Height() - 26) * 0.8);
    ChooseThePythonPanel(editor);

    ReplaceTheScript(editor, side,
                     {"from pxr import UsdUtils", "cache = UsdUtils.StageCache.Get()",
                      "stage = cache.GetAllStages()[0]", "print('erased', cache.Erase(stage))", "cache.Clear()",
                      "stage.DefinePrim('/AfterClear', 'Xform')"});
    render::ImageData const typed = editor.Capture();
    ClickRun(editor);
    ASSERT_FALSE(editor.WaitForExit(1s).has_value()) << "the editor ended: " << editor.Output();
    render::ImageData const ran = editor.Capture();
    EditorDriver::Keep(ran, "scripting-panel-after-clearing-the-cache.png");
    EXPECT_GT(Changed(typed, ran, side + 4, 60, editor.Width() - 4, bottom - 4), 50) << "a new outline row";
    EXPECT_EQ(editor.Output().find("Script Untitled"), std::string::npos) << "the script failed: " << editor.Output();

    editor.Key("ctrl+z");
    render::ImageData const undone = editor.Capture();
    EXPECT_EQ(Changed(typed, undone, side + 4, 60, editor.Width() - 4, bottom - 4), 0) << "the outline as before";
    editor.Key("ctrl+shift+z");
    render::ImageData const redone = editor.Capture();
    EXPECT_EQ(Changed(ran, redone, side + 4, 60, editor.Width() - 4, bottom - 4), 0) << "the run again";

    ReplaceTheScript(editor, side,
                     {"from pxr import UsdUtils",
                      "UsdUtils.StageCache.Get().GetAllStages()[0].DefinePrim('/FoundAgain', 'Xform')"});
    ClickRun(editor);
    editor.Click(side / 2, bottom - 100);
    std::filesystem::path const saved = editor.Root() / "after-clear.usda";
    editor.AnswerDialogsWith(saved);
    editor.Key("ctrl+s");
    ASSERT_TRUE(SavedWith(editor, saved)) << editor.Output();
    std::string const text = ReadText(saved);
    EXPECT_NE(text.find("def Xform \"AfterClear\""), std::string::npos) << text;
    EXPECT_NE(text.find("def Xform \"FoundAgain\""), std::string::npos) << text << editor.Output();

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

// The panel-type list of the playback bar at the window's bottom has no room
// below: it opens above the header, over the viewport, on its own fill, and
// its last option can be chosen. The outline's list opens below, over the
// outline's own rows, which do not show through.
TEST(ScriptingWindow, APanelTypeListWithoutRoomBelowOpensAboveOnItsOwnFill)
{
    Rgb const popup = Expected(0.13f, 0.15f, 0.20f);
    EditorDriver editor;
    editor.Start();
    int const side = static_cast<int>(editor.Width() * 0.7);
    int const bottom = 26 + static_cast<int>((editor.Height() - 26) * 0.8); // the playback bar's top

    editor.Click(side + 88, 39);
    render::ImageData const outline = editor.Capture();
    EditorDriver::Keep(outline, "outline-panel-type-list.png");
    int other = 0;
    for (int y = 52; y < 49 + 160 - 3; ++y)
        for (int x = side + 130; x < side + 168; ++x)
            other += !Near(outline, x, y, popup);
    EXPECT_EQ(other, 0) << "pixels of the outline in its list, right of the labels";
    editor.Click(side + 88, 39); // its button closes it

    editor.Click(88, bottom + 13);
    render::ImageData const open = editor.Capture();
    EditorDriver::Keep(open, "bottom-panel-type-list.png");
    int const listTop = bottom + 3 - 8 * 20;
    for (int row = 0; row < 8; ++row)
        EXPECT_TRUE(Near(open, 150, listTop + 20 * row + 10, popup)) << "row " << row;
    editor.Click(22, listTop + 7 * 20 + 10); // Python, the last option
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] { return ReadText(editor.LayoutFile()).find("</Templates/ScriptingPanel>") != std::string::npos; }, 20s))
        << ReadText(editor.LayoutFile()) << editor.Output();

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

} // namespace
} // namespace tavik::testing
