// The real program under the test's X display, driven from outside: start-up
// on the default stage and layout, the menus, the about dialog, the file and
// edit commands through fake dialog programs, divider drags and splits, and
// a clean close that saves the layout.
#include "EditorDriver.h"
#include "WindowCaptureHelpers.h"

#include "testsupport/ReadFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;

Rgb const kMenuStrip = Expected(0.15f, 0.18f, 0.23f);
Rgb const kPopup = Expected(0.13f, 0.15f, 0.20f);
Rgb const kDialogTitle = Expected(0.15f, 0.18f, 0.23f);

// The default layout on a W x H window: a 26-pixel menu strip, then the
// upper 80 % split 70 / 30 between the viewport slot and the outline, and
// the playback bar below.
struct DefaultLayout {
    int width, height;
    int Strip() const { return 26; }
    int StackedDivider() const { return Strip() + static_cast<int>((height - Strip()) * 0.8); }
    int SideDivider() const { return static_cast<int>(width * 0.7); }
};

// File popup rows are 24 high below the strip; row i is centred at 38 + 24 i.
int MenuRow(int item) { return 38 + 24 * item; }
constexpr int kFileHeaderX = 20;
constexpr int kHelpHeaderX = 120;

std::size_t Count(std::string const& text, std::string const& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(EditorWindow, StartsOnTheDefaultLayoutMenusAndAboutThenClosesSavingTheLayout)
{
    EditorDriver editor;
    editor.Start();
    DefaultLayout const layout{editor.Width(), editor.Height()};
    render::ImageData const start = editor.Capture();
    EditorDriver::Keep(start, "startup.png");
    ASSERT_EQ(static_cast<int>(start.width), editor.Width());
    EXPECT_TRUE(Near(start, editor.Width() - 10, 10, kMenuStrip));
    EXPECT_TRUE(Near(start, editor.Width() / 2, 25, Expected(0.28f, 0.33f, 0.42f))); // the strip's bottom line

    // The File menu opens on a click and Escape closes it.
    editor.Click(kFileHeaderX, 10);
    render::ImageData const fileMenu = editor.Capture();
    EditorDriver::Keep(fileMenu, "file-menu.png");
    EXPECT_TRUE(Near(fileMenu, 150, MenuRow(2), kPopup));
    EXPECT_TRUE(Near(fileMenu, 150, MenuRow(5), kPopup));
    EXPECT_FALSE(Near(start, 150, MenuRow(2), kPopup));
    editor.Key("Escape");
    render::ImageData const closed = editor.Capture();
    EXPECT_TRUE(Near(closed, 150, MenuRow(2), PixelAt(start, 150, MenuRow(2)), 0));

    // Help > About: the dialog over a dimmed window; a click outside closes it.
    editor.Click(kHelpHeaderX, 10);
    editor.Click(kHelpHeaderX, MenuRow(1));
    render::ImageData const about = editor.Capture();
    EditorDriver::Keep(about, "about.png");
    int const dialogTop = (editor.Height() - 248) / 2;
    EXPECT_TRUE(Near(about, editor.Width() / 2 - 100, dialogTop + 16, kDialogTitle));
    Rgb const dimmed = PixelAt(about, editor.Width() - 10, 10);
    EXPECT_NEAR(dimmed.r, kMenuStrip.r * 0.55, 3);
    EXPECT_NEAR(dimmed.b, kMenuStrip.b * 0.55, 3);
    editor.Click(10, editor.Height() - 10);
    EXPECT_TRUE(Near(editor.Capture(), editor.Width() - 10, 10, kMenuStrip));

    // Help > Keyboard Shortcuts: as tall as the window allows, scrolled by
    // the wheel, closed by Escape.
    editor.Click(kHelpHeaderX, 10);
    editor.Click(kHelpHeaderX, MenuRow(0));
    render::ImageData const shortcuts = editor.Capture();
    EditorDriver::Keep(shortcuts, "shortcuts.png");
    int const left = (editor.Width() - 560) / 2;
    EXPECT_TRUE(Near(shortcuts, left + 300, 24 + 16, kDialogTitle));
    EXPECT_TRUE(Near(shortcuts, left + 300, 24 + 32 + 24 + 13, Expected(0.19f, 0.23f, 0.3f))); // "General"
    editor.MoveTo(editor.Width() / 2, editor.Height() / 2);
    editor.Click(editor.Width() / 2, editor.Height() / 2, 5); // wheel down one step: 40 pixels
    editor.Click(editor.Width() / 2, editor.Height() / 2, 5);
    render::ImageData const scrolled = editor.Capture();
    EXPECT_FALSE(Near(scrolled, left + 300, 24 + 32 + 24 + 13, Expected(0.19f, 0.23f, 0.3f)));
    editor.Key("Escape");
    EXPECT_TRUE(Near(editor.Capture(), editor.Width() - 10, 10, kMenuStrip));

    // Minimised, the loop waits for events instead of drawing frames.
    double const drawingStart = editor.CpuSeconds();
    std::this_thread::sleep_for(1500ms);
    double const drawing = editor.CpuSeconds() - drawingStart;
    editor.SetMinimised(true);
    std::this_thread::sleep_for(300ms);
    double const waitingStart = editor.CpuSeconds();
    std::this_thread::sleep_for(1500ms);
    double const waiting = editor.CpuSeconds() - waitingStart;
    EXPECT_GT(drawing, 0.15) << "the probe should see a drawing loop";
    EXPECT_LT(waiting, 0.15) << "CPU seconds used in 1.5 s while minimised";
    editor.SetMinimised(false);
    EXPECT_TRUE(Near(editor.Capture(), editor.Width() - 10, 10, kMenuStrip));

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();

    std::string const layoutText = ReadFile(editor.LayoutFile());
    for (char const* slot : {"Panel_0", "Panel_1", "Panel_2"})
        EXPECT_NE(layoutText.find(slot), std::string::npos) << slot << " missing from\n" << layoutText;
    EXPECT_EQ(layoutText.find("Panel_3"), std::string::npos) << layoutText;

    // The two start-up lines come first, in order, on standard error and in the log file.
    std::string const output = editor.Output();
    std::string const startup = "===== TavikZuro 0.4.0 startup =====\nTavikZuro init window\n";
    EXPECT_EQ(output.rfind(startup, 0), 0u) << output;
    std::string const logFile = ReadFile("/tmp/TavikZuro.log");
    EXPECT_NE(logFile.find(startup), std::string::npos);
}

TEST(EditorWindow, FileCommandsGoThroughTheDialogAndCtrlSWritesWithoutAsking)
{
    EditorDriver editor;
    std::filesystem::path const opened = editor.Root() / "opened.usda";
    std::filesystem::path const imported = editor.Root() / "imported.usda";
    std::filesystem::path const saved = editor.Root() / "saved.usda";
    WriteFile(opened, "#usda 1.0\n\ndef Xform \"FromOpenedFile\"\n{\n}\n");
    WriteFile(imported, "#usda 1.0\n\ndef Xform \"FromImportedFile\"\n{\n}\n");
    editor.Start();

    // A file that is not USD: the failure shows on the menu strip and in the
    // log, and the open stage stays.
    std::filesystem::path const broken = editor.Root() / "broken.usda";
    WriteFile(broken, "this is not a USD layer\n");
    render::ImageData const before = editor.Capture();
    editor.AnswerDialogsWith(broken);
    editor.Click(kFileHeaderX, 10);
    editor.Click(kFileHeaderX, MenuRow(1)); // Open...
    std::string const failure = "Open: failed to open USD stage: " + broken.string();
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return editor.Output().find(failure) != std::string::npos; }, 20s))
        << editor.Output();
    render::ImageData const notice = editor.Capture();
    EditorDriver::Keep(notice, "open-failure.png");
    int noticePixels = 0; // the notice's orange text right of the Help header
    for (int x = 180; x < editor.Width(); ++x)
        for (int y = 4; y < 22; ++y) {
            Rgb const p = PixelAt(notice, x, y);
            noticePixels += p.r > 150 && p.r > p.b + 60;
        }
    EXPECT_GT(noticePixels, 50);
    DefaultLayout const layout{editor.Width(), editor.Height()};
    int differing = 0; // the outline still lists the same stage
    for (int x = layout.SideDivider() + 4; x < editor.Width(); ++x)
        for (int y = 60; y < 130; ++y)
            differing += PixelAt(notice, x, y).g != PixelAt(before, x, y).g;
    EXPECT_EQ(differing, 0);

    editor.AnswerDialogsWith(opened);
    editor.Click(kFileHeaderX, 10);
    editor.Click(kFileHeaderX, MenuRow(1)); // Open...
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return editor.DialogCalls().size() == 2; }, 20s));

    editor.AnswerDialogsWith(saved);
    editor.Click(kFileHeaderX, 10);
    editor.Click(kFileHeaderX, MenuRow(4)); // Save As...
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return std::filesystem::exists(saved); }, 20s)) << editor.Output();
    std::string const afterOpen = ReadFile(saved);
    EXPECT_NE(afterOpen.find(opened.generic_string()), std::string::npos) << afterOpen;
    EXPECT_EQ(afterOpen.find(imported.generic_string()), std::string::npos) << afterOpen;

    editor.AnswerDialogsWith(imported);
    editor.Click(kFileHeaderX, 10);
    editor.Click(kFileHeaderX, MenuRow(2)); // Import...
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return editor.DialogCalls().size() == 4; }, 20s));

    // Ctrl+S now writes to the saved path without asking again.
    editor.MoveTo(editor.Width() / 2, editor.Height() / 2);
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] {
            editor.Key("ctrl+s");
            return ReadFile(saved).find(imported.generic_string()) != std::string::npos;
        },
        20s))
        << ReadFile(saved) << editor.Output();
    auto const calls = editor.DialogCalls();
    ASSERT_EQ(calls.size(), 4u);
    ASSERT_FALSE(calls[1].empty());
    EXPECT_EQ(calls[1][0], "--file-selection");
    EXPECT_NE(std::find(calls[2].begin(), calls[2].end(), "--save"), calls[2].end());
    EXPECT_EQ(std::find(calls[3].begin(), calls[3].end(), "--save"), calls[3].end());
    EXPECT_NE(ReadFile(saved).find(opened.generic_string()), std::string::npos);

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

// Writes the open stage with Ctrl+S and waits until the file shows `done`.
std::string SaveAndRead(EditorDriver& editor, std::filesystem::path const& file,
                        std::function<bool(std::string const&)> const& done)
{
    return tavik::testing::SaveAndRead(editor, file, done, 20s);
}

// A root Xform prim named `name`, with or without metadata.
bool HasRootXform(std::string const& text, std::string const& name)
{
    std::string const head = "\ndef Xform \"" + name + "\"";
    return text.find(head + "\n") != std::string::npos || text.find(head + " (\n") != std::string::npos;
}

TEST(EditorWindow, CopyPasteDeleteUndoAndRedoActOnTheOutlineSelection)
{
    EditorDriver editor;
    std::filesystem::path const saved = editor.Root() / "edits.usda";
    editor.Start();
    editor.AnswerDialogsWith(saved);
    // Outline rows are 22 high from y 78: World, RoundedCube, then what is pasted (see startup.png).
    DefaultLayout const layout{editor.Width(), editor.Height()};
    int const rowX = layout.SideDivider() + 40;
    auto const row = [](int index) { return 89 + 22 * index; };
    auto const has = [](char const* name) {
        return [name](std::string const& text) { return HasRootXform(text, name); };
    };
    auto const lacks = [](char const* name) {
        return [name](std::string const& text) { return !text.empty() && !HasRootXform(text, name); };
    };

    // Ctrl+S before any save asks for the path once.
    std::string text = SaveAndRead(editor, saved, has("World"));
    EXPECT_FALSE(HasRootXform(text, "World_1"));
    ASSERT_EQ(editor.DialogCalls().size(), 1u);

    editor.Click(rowX, row(0));
    editor.Key("ctrl+c");
    editor.Key("ctrl+v");
    text = SaveAndRead(editor, saved, has("World_1"));
    EXPECT_TRUE(HasRootXform(text, "World_1")) << "paste";
    EXPECT_TRUE(HasRootXform(text, "World"));
    EditorDriver::Keep(editor.Capture(), "pasted.png");

    editor.Click(rowX, row(2)); // the pasted prim
    editor.Key("Delete");
    text = SaveAndRead(editor, saved, lacks("World_1"));
    EXPECT_FALSE(HasRootXform(text, "World_1")) << "delete";
    EXPECT_TRUE(HasRootXform(text, "World"));

    editor.MoveTo(editor.Width() / 3, editor.Height() / 2); // keys go to the window under the pointer
    editor.Key("ctrl+z");
    text = SaveAndRead(editor, saved, has("World_1"));
    EXPECT_TRUE(HasRootXform(text, "World_1")) << "undo";

    editor.Key("ctrl+shift+z");
    text = SaveAndRead(editor, saved, lacks("World_1"));
    EXPECT_FALSE(HasRootXform(text, "World_1")) << "redo";
    EXPECT_EQ(editor.DialogCalls().size(), 1u); // every later Ctrl+S wrote without asking

    // The outline's context menu (Find..., Expand all, Collapse all, Delete;
    // rows 26 high from the cursor) deletes the pasted selection as one step.
    editor.Key("ctrl+v");
    text = SaveAndRead(editor, saved, has("World_1"));
    editor.Click(rowX, row(2), 3);
    EditorDriver::Keep(editor.Capture(), "outline-menu.png");
    editor.Click(rowX + 20, row(2) + 3 * 26 + 13);
    text = SaveAndRead(editor, saved, lacks("World_1"));
    EXPECT_FALSE(HasRootXform(text, "World_1")) << "context-menu delete";
    EXPECT_TRUE(HasRootXform(text, "World"));
    editor.MoveTo(editor.Width() / 3, editor.Height() / 2);
    editor.Key("ctrl+z");
    text = SaveAndRead(editor, saved, has("World_1"));
    EXPECT_TRUE(HasRootXform(text, "World_1")) << "undo of the context-menu delete";

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

// The unsaved-changes question, centred in the window: a 32-pixel title bar
// over a 96-pixel body, 420 wide; its three buttons sit at the body's
// bottom right, 96 x 28 with 12 between them.
struct UnsavedQuestion {
    int width, height;
    int Left() const { return (width - 420) / 2; }
    int Top() const { return (height - 128) / 2; }
    int ButtonX(int index) const { return Left() + 420 - 20 - 312 + 108 * index + 48; }
    int ButtonY() const { return Top() + 32 + 52 + 14; }
    int TitleY() const { return Top() + 16; }
};
constexpr int kSave = 0;
constexpr int kDiscard = 1;
constexpr int kCancel = 2;

// Copies and pastes /World in the outline: one edit the history holds.
void PasteWorld(EditorDriver& editor)
{
    DefaultLayout const layout{editor.Width(), editor.Height()};
    editor.Click(layout.SideDivider() + 40, 89);
    editor.Key("ctrl+c");
    editor.Key("ctrl+v");
}

// Waits for the question's title bar to show over the dimmed window.
bool QuestionShows(EditorDriver& editor, UnsavedQuestion const& question)
{
    return EditorDriver::WaitUntil(
        [&] { return bool(Near(editor.Capture(), question.Left() + 200, question.TitleY(), kDialogTitle)); }, 20s);
}

TEST(EditorWindow, LeavingAnEditedStageAsksToSaveDiscardOrCancel)
{
    EditorDriver editor;
    std::filesystem::path const saved = editor.Root() / "asked.usda";
    editor.Start();
    UnsavedQuestion const question{editor.Width(), editor.Height()};

    // Without edits, nothing is asked: Open goes straight to the file dialog.
    editor.Click(kFileHeaderX, 10);
    editor.Click(kFileHeaderX, MenuRow(1)); // Open...
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return editor.DialogCalls().size() == 1; }, 20s)) << editor.Output();

    PasteWorld(editor);
    // Open with an edit asks first; Cancel keeps the stage and opens no file dialog.
    editor.Click(kFileHeaderX, 10);
    editor.Click(kFileHeaderX, MenuRow(1));
    ASSERT_TRUE(QuestionShows(editor, question)) << editor.Output();
    EditorDriver::Keep(editor.Capture(), "unsaved-question.png");
    editor.Click(question.ButtonX(kCancel), question.ButtonY());
    // File > Exit asks; Cancel keeps the window.
    editor.Click(kFileHeaderX, 10);
    editor.Click(kFileHeaderX, MenuRow(5)); // Exit
    ASSERT_TRUE(QuestionShows(editor, question)) << editor.Output();
    editor.Click(question.ButtonX(kCancel), question.ButtonY());
    EXPECT_FALSE(editor.WaitForExit(2s)) << "Cancel closed the window";
    EXPECT_EQ(editor.DialogCalls().size(), 1u) << "Cancel went on to the file dialog";

    // Closing the window asks too; Discard exits at once and writes nothing.
    editor.RequestClose();
    ASSERT_TRUE(QuestionShows(editor, question)) << editor.Output();
    editor.ClickToExit(question.ButtonX(kDiscard), question.ButtonY());
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
    EXPECT_FALSE(std::filesystem::exists(saved));

    // Save on a stage never saved asks for a path, writes it, then exits.
    editor.Start();
    editor.AnswerDialogsWith(saved);
    PasteWorld(editor);
    editor.Click(kFileHeaderX, 10);
    editor.Click(kFileHeaderX, MenuRow(5));
    ASSERT_TRUE(QuestionShows(editor, question)) << editor.Output();
    editor.ClickToExit(question.ButtonX(kSave), question.ButtonY());
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
    EXPECT_TRUE(HasRootXform(ReadFile(saved), "World_1")) << ReadFile(saved);
}

TEST(EditorWindow, DividerDragAndSplitChangeTheLayout)
{
    EditorDriver editor;
    editor.Start();
    DefaultLayout const layout{editor.Width(), editor.Height()};
    int const y = layout.StackedDivider() - 40; // below the outline's rows
    render::ImageData const before = editor.Capture();

    // Drag the viewport / outline divider from 70 % to 50 % of the width.
    int const from = layout.SideDivider();
    int const to = editor.Width() / 2;
    editor.MoveTo(from, y);
    editor.Press();
    for (int x = from; x >= to; x -= 20)
        editor.MoveTo(x, y);
    editor.MoveTo(to, y);
    editor.Release();
    render::ImageData const dragged = editor.Capture();
    EditorDriver::Keep(dragged, "divider-dragged.png");
    // The outline's header (its type dropdown) now starts where the divider was left.
    int constexpr headerY = 41;
    int changed = 0;
    for (int x = to + 2; x < from - 2; ++x)
        changed += PixelAt(dragged, x, headerY).r != PixelAt(before, x, headerY).r;
    EXPECT_GT(changed, 20) << "the headers did not move between x " << to << " and " << from;
    EXPECT_TRUE(Near(dragged, to + 100, headerY, PixelAt(before, from + 100, headerY), 0));

    // A right press on the divider opens Split / Unify; Split adds a fourth slot.
    editor.Click(to, y, 3);
    render::ImageData const menu = editor.Capture();
    EditorDriver::Keep(menu, "split-menu.png");
    EXPECT_TRUE(Near(menu, to + 100, y + 13, Expected(0.24f, 0.28f, 0.36f))); // "Split", under the cursor
    EXPECT_TRUE(Near(menu, to + 100, y + 26 + 13, kPopup));                   // "Unify"
    editor.Click(to + 20, y + 13); // "Split"
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] { return ReadFile(editor.LayoutFile()).find("Panel_3") != std::string::npos; }, 20s))
        << ReadFile(editor.LayoutFile()) << editor.Output();
    EditorDriver::Keep(editor.Capture(), "split.png");

    // The first slot's header dropdown: choosing "Log" puts a log panel in
    // its place, and the layout file follows at once.
    editor.Click(88, 39);
    EditorDriver::Keep(editor.Capture(), "panel-type-menu.png");
    editor.Click(22, 161); // the sixth option, "Log", after Empty, Viewport, Outline, Stage graph and Material graph (see panel-type-menu.png)
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] { return ReadFile(editor.LayoutFile()).find("</Templates/LogPanel>") != std::string::npos; }, 20s))
        << ReadFile(editor.LayoutFile());
    EditorDriver::Keep(editor.Capture(), "replaced.png");

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
    std::string const layoutText = ReadFile(editor.LayoutFile());
    for (char const* slot : {"Panel_0", "Panel_1", "Panel_2", "Panel_3"})
        EXPECT_NE(layoutText.find(slot), std::string::npos) << slot;
}

// The header strip of the first slot, where its type dropdown shows the panel type.
bool SameFirstHeader(render::ImageData const& a, render::ImageData const& b)
{
    for (int y = 30; y < 48; ++y)
        for (int x = 4; x < 200; ++x) {
            Rgb const p = PixelAt(a, x, y);
            Rgb const q = PixelAt(b, x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return false;
        }
    return true;
}

TEST(EditorWindow, APanelTypeChosenForASlotSurvivesARestart)
{
    EditorDriver editor;
    editor.Start();
    render::ImageData const defaults = editor.Capture();
    editor.Click(88, 39);
    editor.Click(22, 161); // "Log", as in the split test above
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] { return ReadFile(editor.LayoutFile()).find("</Templates/LogPanel>") != std::string::npos; }, 20s))
        << ReadFile(editor.LayoutFile());
    render::ImageData const chosen = editor.Capture();
    ASSERT_FALSE(SameFirstHeader(defaults, chosen)) << "the header should name the new type";
    editor.RequestClose();
    ASSERT_EQ(editor.WaitForExit(60s), 0) << editor.Output();

    editor.Start();
    render::ImageData const restarted = editor.Capture();
    EditorDriver::Keep(restarted, "restarted.png");
    EXPECT_TRUE(SameFirstHeader(chosen, restarted)) << "the first slot came back as another type";
    editor.RequestClose();
    ASSERT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
    std::string const layoutText = ReadFile(editor.LayoutFile());
    std::size_t const slot = layoutText.find("\"Panel_0\"");
    ASSERT_NE(slot, std::string::npos) << layoutText;
    std::size_t const next = layoutText.find("\"Panel_1\"", slot);
    EXPECT_NE(layoutText.substr(slot, next - slot).find("</Templates/LogPanel>"), std::string::npos) << layoutText;
}

} // namespace
} // namespace tavik::testing
