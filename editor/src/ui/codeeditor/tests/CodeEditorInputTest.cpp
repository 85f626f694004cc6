// Keys that move, the mouse (clicks, double clicks, drags), scrolling and the
// caret blink.
#include "ui/codeeditor/tests/EditorKeys.h"

namespace tavik::ui::functions {
namespace {

using test::Keys;

// The editor at (10, 20), 400 x 208: ten visible lines; with the initial
// character width of 8 and up to 99 lines the text starts at x = 10 + 36 + 8.
constexpr float kLeft = 54.0f;
// The vertical middle of a visible row: the editor's top, 4 of padding, whole rows of 20 and half
// a row. RowY(0) is 34. The row counts from the top of the view, so after scrolling it is not the
// line index.
float RowY(int row) { return 20.0f + 4.0f + 20.0f * static_cast<float>(row) + 10.0f; }
// The left edge of a visual column, so ColumnX(2) is 70. A click snaps to the nearer side of a
// character, so tests add less than half a column, 4, to stay on this side.
float ColumnX(int column) { return kLeft + 8.0f * static_cast<float>(column); }

// Sets the bounds but never draws, so the character width keeps its initial 8 and ColumnX stays
// valid.
Keys Placed(std::string_view text)
{
    Keys k(text);
    k.editor.SetBounds(10.0f, 20.0f, 400.0f, 208.0f);
    return k;
}

// The button event carries no coordinates, so the cursor has to move first. The result is that of
// the press alone; the release is sent so that later cursor moves do not extend the selection.
bool Click(CodeEditor& editor, float x, float y, int mods = 0)
{
    editor.OnCursorPos(x, y);
    const bool handled = editor.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, mods);
    editor.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, mods);
    return handled;
}

TEST(CodeEditorKeys, MoveTheCaretAndTheSelection)
{
    // Home goes to the first character after the indentation, column 4, and from there to column
    // 0.
    Keys home("    x = 1", {0, 9});
    home.Press(GLFW_KEY_HOME);
    EXPECT_EQ(home.Caret(), (TextPosition{0, 4}));
    home.Press(GLFW_KEY_HOME);
    EXPECT_EQ(home.Caret(), (TextPosition{0, 0})) << "Home toggles";
    home.Press(GLFW_KEY_END, GLFW_MOD_SHIFT);
    EXPECT_EQ(home.editor.GetAnchor(), (TextPosition{0, 0}));
    EXPECT_EQ(home.Caret(), (TextPosition{0, 9}));
    home.Press(GLFW_KEY_LEFT);
    EXPECT_EQ(home.Caret(), (TextPosition{0, 0})) << "Left only collapses a selection to its start";
    EXPECT_FALSE(home.editor.HasSelection());

    Keys edges("abc\nde\nfgh", {0, 2});
    edges.Press(GLFW_KEY_UP);
    EXPECT_EQ(edges.Caret(), (TextPosition{0, 0})) << "Up on the first line";
    edges.Control(GLFW_KEY_END);
    EXPECT_EQ(edges.Caret(), (TextPosition{2, 3}));
    // Left sets the remembered column to 2. Down on the last line runs to its end at 3 but keeps
    // that 2, so the two Ups end at column 2 of "abc" and not at 3.
    edges.Press(GLFW_KEY_LEFT);
    edges.Press(GLFW_KEY_DOWN);
    EXPECT_EQ(edges.Caret(), (TextPosition{2, 3})) << "Down on the last line";
    edges.Press(GLFW_KEY_UP);
    EXPECT_EQ(edges.Caret(), (TextPosition{1, 2})) << "keeps its column across a shorter line";
    edges.Press(GLFW_KEY_UP);
    EXPECT_EQ(edges.Caret(), (TextPosition{0, 2}));
    // Selects from column 2 back to the start, so the caret is at the selection's front. Right
    // then goes to the far end, not one character on from the caret.
    edges.Control(GLFW_KEY_HOME, GLFW_MOD_SHIFT);
    edges.Press(GLFW_KEY_RIGHT);
    EXPECT_EQ(edges.Caret(), (TextPosition{0, 2})) << "Right only collapses to the end";
    edges.Control(GLFW_KEY_RIGHT);
    EXPECT_EQ(edges.Caret(), (TextPosition{0, 3}));
    edges.Control(GLFW_KEY_RIGHT);
    EXPECT_EQ(edges.Caret(), (TextPosition{1, 0})) << "from a line's end to the next line";

    // Punctuation is a stop of its own: "foo" ends at 3, the dot at 4, and "bar" with its two
    // blanks at 9. Going left skips the blanks first and lands on the start of "bar".
    Keys words("foo.bar  baz", {0, 0});
    words.Control(GLFW_KEY_RIGHT);
    EXPECT_EQ(words.Caret(), (TextPosition{0, 3}));
    words.Control(GLFW_KEY_RIGHT);
    EXPECT_EQ(words.Caret(), (TextPosition{0, 4}));
    words.Control(GLFW_KEY_RIGHT);
    EXPECT_EQ(words.Caret(), (TextPosition{0, 9})) << "a word and the blanks after it";
    words.Control(GLFW_KEY_LEFT);
    EXPECT_EQ(words.Caret(), (TextPosition{0, 4}));

    Keys all("a\nbc", {0, 0});
    all.Control(GLFW_KEY_A);
    EXPECT_EQ(all.editor.GetAnchor(), (TextPosition{0, 0}));
    EXPECT_EQ(all.Caret(), (TextPosition{1, 2}));
    EXPECT_TRUE(all.Press(GLFW_KEY_ESCAPE));
    EXPECT_FALSE(all.editor.HasSelection());
    EXPECT_FALSE(all.Press(GLFW_KEY_ESCAPE)) << "left to the window";

    // A height of 208 less 8 of padding gives ten rows of 20, and a page moves by all ten.
    Keys page(std::string(50, '\n'), {0, 0});
    page.editor.SetBounds(0, 0, 400, 208);
    page.Press(GLFW_KEY_PAGE_DOWN, GLFW_MOD_SHIFT);
    EXPECT_EQ(page.Caret(), (TextPosition{10, 0}));
    EXPECT_EQ(page.editor.GetAnchor(), (TextPosition{0, 0}));
}

TEST(CodeEditorKeys, LeavesWhatItDoesNotUseToThePanel)
{
    Keys k("x", {0, 1});
    EXPECT_FALSE(k.Control(GLFW_KEY_ENTER)) << "the panel runs the script";
    EXPECT_FALSE(k.Control(GLFW_KEY_KP_ENTER));
    EXPECT_FALSE(k.Press(GLFW_KEY_F5));
    EXPECT_FALSE(k.Control(GLFW_KEY_Q));
    // Only presses and repeats act. The text ends up empty after this one deletion, which also
    // shows that the refused Control+Enter inserted no line break.
    EXPECT_FALSE(k.editor.OnKey(GLFW_KEY_BACKSPACE, GLFW_RELEASE, 0));
    EXPECT_TRUE(k.editor.OnKey(GLFW_KEY_BACKSPACE, GLFW_REPEAT, 0));
    EXPECT_EQ(k.Text(), "");
}

TEST(CodeEditorMouse, ClicksDoubleClicksAndDrags)
{
    Keys k = Placed("first line\nsecond\n\tx");
    EXPECT_FALSE(Click(k.editor, 5.0f, RowY(0))) << "outside the rectangle";
    // x is 73, which is 2.4 columns into the text and so nearer to column 2 than to 3.
    EXPECT_TRUE(Click(k.editor, ColumnX(2) + 3.0f, RowY(0)));
    EXPECT_EQ(k.Caret(), (TextPosition{0, 2}));
    EXPECT_TRUE(Click(k.editor, ColumnX(2) + 3.0f, RowY(0)));
    EXPECT_EQ(k.editor.GetAnchor(), (TextPosition{0, 0})) << "double click: the word";
    EXPECT_EQ(k.Caret(), (TextPosition{0, 5}));
    EXPECT_TRUE(Click(k.editor, ColumnX(2) + 3.0f, RowY(0)));
    EXPECT_FALSE(k.editor.HasSelection()) << "a third press is a single one";

    EXPECT_TRUE(Click(k.editor, ColumnX(40), RowY(1), GLFW_MOD_SHIFT));
    EXPECT_EQ(k.editor.GetAnchor(), (TextPosition{0, 2}));
    EXPECT_EQ(k.Caret(), (TextPosition{1, 6})) << "Shift extends; past the end: the line's end";
    // The tab covers visual columns 0 to 4 with its middle at 2. This x is at 2.9, so the caret
    // goes after the tab; the click at column 1 below goes before it.
    Click(k.editor, ColumnX(3) - 1.0f, RowY(2));
    EXPECT_EQ(k.Caret(), (TextPosition{2, 1})) << "past the middle of the tab: after it";
    // A click elsewhere separates the two clicks on the tab's row, so the second cannot count as a
    // double click.
    Click(k.editor, ColumnX(9), RowY(9));
    Click(k.editor, ColumnX(1), RowY(2));
    EXPECT_EQ(k.Caret(), (TextPosition{2, 0}));

    k.editor.OnCursorPos(ColumnX(1), RowY(0));
    ASSERT_TRUE(k.editor.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0));
    EXPECT_TRUE(k.editor.OnCursorPos(ColumnX(3), RowY(1)));
    EXPECT_EQ(k.editor.GetAnchor(), (TextPosition{0, 1}));
    EXPECT_EQ(k.Caret(), (TextPosition{1, 3}));
    // A release is handled only while a drag is on. The second one is refused, and the cursor move
    // after it leaves the selection alone.
    EXPECT_TRUE(k.editor.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0)) << "a release ends the drag";
    EXPECT_FALSE(k.editor.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0));
    EXPECT_FALSE(k.editor.OnCursorPos(ColumnX(5), RowY(1)));
    EXPECT_EQ(k.Caret(), (TextPosition{1, 3}));
    EXPECT_FALSE(k.editor.OnMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0));
}

TEST(CodeEditorMouse, DraggingPastTheEdgesScrollsOneLinePerMove)
{
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "line\n";
    }
    Keys k = Placed(text);
    // A negative offset scrolls down: 5 steps of 3 lines.
    k.editor.OnScroll(-5.0);
    EXPECT_EQ(k.editor.GetScrollLine(), 15) << "three lines per wheel step";
    k.editor.OnCursorPos(ColumnX(0), RowY(2));
    k.editor.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    // y = 300 is below the bottom edge at 228. Each cursor event scrolls by one line, even at an
    // unchanged position, so two events go from 15 to 17.
    k.editor.OnCursorPos(ColumnX(0), 300.0f);
    k.editor.OnCursorPos(ColumnX(0), 300.0f);
    EXPECT_EQ(k.editor.GetScrollLine(), 17);
    // y = 0 is 24 above the first row, or 1.2 rows, which rounds down to two rows above the view:
    // 16 - 2 = 14. Rounding towards zero would give 15.
    k.editor.OnCursorPos(ColumnX(0), 0.0f);
    EXPECT_EQ(k.editor.GetScrollLine(), 16);
    EXPECT_EQ(k.Caret().line, 14) << "the line the cursor points at, above the view";
    // Focus is given first so that the next call really takes it away.
    k.editor.SetFocused(true);
    k.editor.SetFocused(false);
    EXPECT_FALSE(k.editor.IsDragging()) << "losing focus ends a drag";
    k.editor.OnScroll(100.0);
    EXPECT_EQ(k.editor.GetScrollLine(), 0);
    // The text has 41 lines, the last one empty, so index 40 may become the top line with nothing
    // below it.
    k.editor.OnScroll(-100.0);
    EXPECT_EQ(k.editor.GetScrollLine(), 40) << "the last line at most";
}

TEST(CodeEditorCaret, BlinksFromItsLastRestartWhileFocused)
{
    Keys k("x");
    EXPECT_FALSE(k.editor.IsCaretVisible()) << "not focused";
    // The ticks add up to 0, 0.59, 0.61, 0.99 and 1.01 seconds: the caret is lit for about the
    // first 0.6 of each second, then dark until the next one begins.
    k.editor.SetFocused(true);
    const struct {
        double tick;
        bool visible;
    } steps[] = {{0.0, true}, {0.59, true}, {0.02, false}, {0.38, false}, {0.02, true}};
    for (const auto& step : steps) {
        k.Wait(step.tick);
        EXPECT_EQ(k.editor.IsCaretVisible(), step.visible);
    }
    // Each wait of 0.7 ends in the dark phase, so a visible caret afterwards can only come from
    // the restart.
    k.Wait(0.7);
    EXPECT_FALSE(k.editor.IsCaretVisible());
    k.Press(GLFW_KEY_RIGHT);
    EXPECT_TRUE(k.editor.IsCaretVisible()) << "a key restarts the phase";
    k.Wait(0.7);
    k.Type("y");
    EXPECT_TRUE(k.editor.IsCaretVisible()) << "so does a character";
}

} // namespace
} // namespace tavik::ui::functions
