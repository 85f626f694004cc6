// The text model through the keys and characters that reach it: lines,
// undo grouping, the edits on indentation and comments, UTF-8 columns and the
// clipboard.
#include "ui/codeeditor/tests/EditorKeys.h"

#include <vector>

namespace tavik::ui::functions {
namespace {

using test::Keys;
using Lines = std::vector<std::string>;

// There is one more line than there are line feeds, so even an empty text has one line. Just one
// carriage return before a line feed is dropped: "a\r\r\nb" keeps the other as part of its first
// line. A new text starts unmodified and with no undo steps.
TEST(CodeEditorText, SplitsAtLineFeedsAndJoinsBack)
{
    const struct {
        std::string_view in;
        Lines lines;
        std::string out;
    } cases[] = {
        {"", {""}, ""},
        {"a", {"a"}, "a"},
        {"a\n", {"a", ""}, "a\n"},
        {"a\r\nb\r\n", {"a", "b", ""}, "a\nb\n"},
        {"a\r\r\nb", {"a\r", "b"}, "a\r\nb"},
        {"\n\n", {"", "", ""}, "\n\n"},
    };
    for (const auto& c : cases) {
        CodeEditor editor;
        editor.SetText(c.in);
        EXPECT_EQ(editor.GetLines(), c.lines) << c.in;
        EXPECT_EQ(editor.GetText(), c.out) << c.in;
        EXPECT_FALSE(editor.IsModified());
        EXPECT_EQ(editor.GetUndoCount(), 0u);
    }
}

TEST(CodeEditorUndo, GroupsRunsOfTypingAndDeleting)
{
    Keys k;
    k.Type("abc");
    EXPECT_EQ(k.editor.GetUndoCount(), 1u);
    k.Control(GLFW_KEY_Z);
    EXPECT_EQ(k.Text(), "");

    // A blank ends the step of the word before it and the next letter starts another, so undo
    // takes away "cd", then the space, then "ab".
    Keys spaced;
    spaced.Type("ab cd");
    EXPECT_EQ(spaced.editor.GetUndoCount(), 3u) << "a b, the space, c d";
    spaced.Control(GLFW_KEY_Z);
    EXPECT_EQ(spaced.Text(), "ab ");
    spaced.Control(GLFW_KEY_Z);
    EXPECT_EQ(spaced.Text(), "ab");
    spaced.Control(GLFW_KEY_Z, GLFW_MOD_SHIFT);
    EXPECT_EQ(spaced.Text(), "ab ");

    Keys paused;
    paused.Type("a");
    // Time passes only through Wait. 0.99 seconds still continues the step; exactly 1.0 starts a
    // new one.
    paused.Wait(0.99);
    paused.Type("b");
    paused.Wait(1.0);
    paused.Type("c");
    EXPECT_EQ(paused.editor.GetUndoCount(), 2u) << "a pause of a second starts a step";

    Keys deleting("abcdef", {0, 6});
    deleting.Press(GLFW_KEY_BACKSPACE);
    deleting.Press(GLFW_KEY_BACKSPACE);
    deleting.Type("x");
    deleting.Press(GLFW_KEY_LEFT);
    deleting.Type("y");
    EXPECT_EQ(deleting.Text(), "abcdyx");
    EXPECT_EQ(deleting.editor.GetUndoCount(), 3u) << "deleting, typing, and typing after a caret move";
    // Two undos remove "y" and "x" and leave the two deletions in place.
    deleting.Control(GLFW_KEY_Z);
    deleting.Control(GLFW_KEY_Z);
    EXPECT_EQ(deleting.Text(), "abcd");
    // Redo brings back the caret as well as the text, here at column 4, where Left had put it
    // before the "y". That is why the "!" lands in front of the "x". The second Control+Y then has
    // nothing to redo.
    deleting.Control(GLFW_KEY_Y);
    EXPECT_EQ(deleting.Text(), "abcdx");
    deleting.Type("!");
    deleting.Control(GLFW_KEY_Y);
    EXPECT_EQ(deleting.Text(), "abcd!x") << "an edit empties the redo history";
}

TEST(CodeEditorUndo, KeepsFiveHundredStepsAndTheSavedState)
{
    Keys k;
    // Each blank is a step of its own, so 600 of them pass the limit of 500 and the 100 oldest are
    // dropped. The undo loop also runs 600 times, and its last 100 presses change nothing.
    for (int i = 0; i < 600; ++i) {
        k.Type(" ");
    }
    EXPECT_EQ(k.editor.GetUndoCount(), CodeEditor::kMaxUndoSteps);
    for (int i = 0; i < 600; ++i) {
        k.Control(GLFW_KEY_Z);
    }
    EXPECT_EQ(k.Text(), std::string(100, ' ')) << "the oldest steps are gone";

    // Being modified is judged by revision and not by comparing texts. Undo and redo return to a
    // revision they had before, so redo can reach the saved one, while a fresh edit gets a new
    // revision even when the text ends up equal.
    Keys saved("x", {0, 1});
    saved.Type("y");
    saved.editor.MarkSaved();
    EXPECT_FALSE(saved.editor.IsModified());
    saved.Control(GLFW_KEY_Z);
    EXPECT_TRUE(saved.editor.IsModified());
    saved.Control(GLFW_KEY_Z, GLFW_MOD_SHIFT);
    EXPECT_FALSE(saved.editor.IsModified()) << "redo brings back the saved revision";
    saved.Type("z");
    saved.Press(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(saved.Text(), "xy");
    EXPECT_TRUE(saved.editor.IsModified()) << "the same text by another edit is a new revision";
}

// One edit from a caret (and optional anchor) on a text: the text and caret after.
struct EditCase {
    const char* name;
    std::string_view text;
    // Equal to the caret when nothing is selected. Columns here are byte offsets, not visual
    // columns, so a two-byte character counts as 2.
    TextPosition anchor;
    TextPosition caret;
    int key;
    int mods;
    std::string expected;
    TextPosition expectedCaret;
};

// Gives each case an editor of its own, so no undo history or remembered column leaks from one row
// to the next. Each key has to be reported as handled, and the case's name tells which row failed.
void RunEdits(const std::vector<EditCase>& cases)
{
    for (const EditCase& c : cases) {
        Keys k(c.text);
        k.editor.Select(c.anchor, c.caret);
        EXPECT_TRUE(k.Press(c.key, c.mods)) << c.name;
        EXPECT_EQ(k.Text(), c.expected) << c.name;
        EXPECT_EQ(k.Caret(), c.expectedCaret) << c.name << ": " << k.Caret().line << "," << k.Caret().column;
    }
}

TEST(CodeEditorEdits, BackspaceDeleteAndEnter)
{
    constexpr int C = GLFW_MOD_CONTROL;
    // Inside the indentation Backspace goes to the next lower multiple of four, 8 to 4 and 6 to 4,
    // unless the line holds a tab, even behind the caret. Enter copies only the blanks in front of
    // the caret, two of six in that row, and adds four after a colon. The colon is looked for
    // before the comment, so "if x:  # why" opens a block and "# note:" does not.
    RunEdits({
        {"one indentation level", "        x", {0, 8}, {0, 8}, GLFW_KEY_BACKSPACE, 0, "    x", {0, 4}},
        {"to the level below", "      x", {0, 6}, {0, 6}, GLFW_KEY_BACKSPACE, 0, "    x", {0, 4}},
        {"a tab anywhere: one character", "        x\t", {0, 8}, {0, 8}, GLFW_KEY_BACKSPACE, 0, "       x\t", {0, 7}},
        {"past the indentation", "    ab", {0, 6}, {0, 6}, GLFW_KEY_BACKSPACE, 0, "    a", {0, 5}},
        {"joins lines", "a\nb", {1, 0}, {1, 0}, GLFW_KEY_BACKSPACE, 0, "ab", {0, 1}},
        {"a word", "foo bar  ", {0, 9}, {0, 9}, GLFW_KEY_BACKSPACE, C, "foo ", {0, 4}},
        {"a selection", "abcd", {0, 1}, {0, 3}, GLFW_KEY_BACKSPACE, 0, "ad", {0, 1}},
        {"a code point", "a\xC3\xA9", {0, 3}, {0, 3}, GLFW_KEY_BACKSPACE, 0, "a", {0, 1}},
        {"delete a word and its blanks", "foo  bar", {0, 0}, {0, 0}, GLFW_KEY_DELETE, C, "bar", {0, 0}},
        {"delete joins", "a\nb", {0, 1}, {0, 1}, GLFW_KEY_DELETE, 0, "ab", {0, 1}},
        {"enter after a colon and a comment", "    if x:  # why", {0, 16}, {0, 16}, GLFW_KEY_ENTER, 0,
         "    if x:  # why\n        ", {1, 8}},
        {"enter keeps the indentation", "    x = 1", {0, 9}, {0, 9}, GLFW_KEY_ENTER, 0, "    x = 1\n    ", {1, 4}},
        {"enter inside the indentation", "      x", {0, 2}, {0, 2}, GLFW_KEY_KP_ENTER, 0, "  \n      x", {1, 2}},
        {"a colon in a comment only", "x  # note:", {0, 10}, {0, 10}, GLFW_KEY_ENTER, 0, "x  # note:\n", {1, 0}},
    });
}

TEST(CodeEditorEdits, TabIndentAndOutdent)
{
    // Tab fills with spaces to the next multiple of four in visual columns: after a tab and "x"
    // that is 5 to 8, so three spaces. Outdent removes one tab or up to four spaces, and the caret
    // moves back by as many bytes but not below 0. A selection ending at column 0 does not include
    // that last line, and the empty line gets no trailing spaces.
    RunEdits({
        {"tab to the next stop", "abcdef", {0, 6}, {0, 6}, GLFW_KEY_TAB, 0, "abcdef  ", {0, 8}},
        {"tab after a tab character", "\tx", {0, 2}, {0, 2}, GLFW_KEY_TAB, 0, "\tx   ", {0, 5}},
        {"outdent a tab only", "\t    x", {0, 6}, {0, 6}, GLFW_KEY_TAB, GLFW_MOD_SHIFT, "    x", {0, 5}},
        {"outdent up to four spaces", "      x", {0, 7}, {0, 7}, GLFW_KEY_TAB, GLFW_MOD_SHIFT, "  x", {0, 3}},
        {"outdent keeps the caret at 0", "  x", {0, 1}, {0, 1}, GLFW_KEY_TAB, GLFW_MOD_SHIFT, "x", {0, 0}},
        {"indent a selection, not its last line at column 0", "a\nb\nc\n\nd\ne", {1, 3}, {5, 0}, GLFW_KEY_TAB, 0,
         "a\n    b\n    c\n\n    d\ne", {5, 0}},
    });
}

TEST(CodeEditorEdits, CommentTogglesAtTheSmallestIndentation)
{
    // The smallest indentation is 2, from "  b"; the empty line does not count and gets no mark.
    // "# " goes in at column 2 on both lines, and anchor and caret, both beyond it, move by two.
    // The second toggle restores the text exactly.
    Keys k("    a\n\n  b\n", {0, 4});
    k.editor.Select({0, 4}, {2, 3});
    EXPECT_TRUE(k.Control(GLFW_KEY_SLASH));
    EXPECT_EQ(k.Text(), "  #   a\n\n  # b\n");
    EXPECT_EQ(k.editor.GetAnchor(), (TextPosition{0, 6}));
    EXPECT_EQ(k.Caret(), (TextPosition{2, 5}));
    EXPECT_TRUE(k.Control(GLFW_KEY_KP_DIVIDE));
    EXPECT_EQ(k.Text(), "    a\n\n  b\n");

    // A line that is already commented gets a second mark, so toggling again takes off one mark
    // per line and leaves "# a" a comment.
    Keys partly("# a\nb", {0, 0});
    partly.editor.Select({0, 0}, {1, 1});
    partly.Control(GLFW_KEY_SLASH);
    EXPECT_EQ(partly.Text(), "# # a\n# b") << "not all commented: every line gets one";

    // Without a blank after the "#", only that one byte is removed and the caret moves back by one
    // instead of two.
    Keys bare("#x", {0, 2});
    bare.Control(GLFW_KEY_SLASH);
    EXPECT_EQ(bare.Text(), "x");
    EXPECT_EQ(bare.Caret(), (TextPosition{0, 1}));

    // Changing nothing still takes a step and a revision.
    for (int key : {GLFW_KEY_SLASH, GLFW_KEY_TAB}) {
        Keys blank("   ", {0, 0});
        const std::uint64_t revision = blank.editor.GetRevision();
        blank.Press(key, key == GLFW_KEY_TAB ? GLFW_MOD_SHIFT : GLFW_MOD_CONTROL);
        EXPECT_EQ(blank.editor.GetUndoCount(), 1u) << key;
        EXPECT_NE(blank.editor.GetRevision(), revision) << key;
    }
}

TEST(CodeEditorCharacters, InsertsUtf8AndRefusesControlsAndNonCharacters)
{
    Keys k("ab", {0, 1});
    // Both edges of the refused ranges: 0 and 31, 127 to 159, the surrogates from 0xD800 to
    // 0xDFFF, and the first value past U+10FFFF. 160, accepted below, is the first value after the
    // second control range.
    for (unsigned int refused : {0u, 31u, 127u, 159u, 0xD800u, 0xDFFFu, 0x110000u}) {
        EXPECT_FALSE(k.editor.OnChar(refused)) << refused;
    }
    EXPECT_EQ(k.Text(), "ab");
    for (unsigned int accepted : {160u, 0xE9u, 0x20ACu, 0x1F600u}) {
        EXPECT_TRUE(k.editor.OnChar(accepted)) << accepted;
    }
    // The four characters take 2, 2, 3 and 4 bytes. The literal is split before "b" because b is a
    // hex digit and would be read as part of \x80.
    EXPECT_EQ(k.Text(), "a\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                        "b");
    // The caret was at byte 12 and steps back over the whole four-byte character.
    k.Press(GLFW_KEY_LEFT);
    EXPECT_EQ(k.Caret(), (TextPosition{0, 8})) << "one code point back";

    // The typed character takes the place of the selected "ell".
    Keys replaced("hello", {0, 0});
    replaced.editor.Select({0, 1}, {0, 4});
    replaced.Type(" ");
    EXPECT_EQ(replaced.Text(), "h o");

    // A stray byte is one column; a tab goes to the next stop.
    Keys columns("\xFFz\tx\nabcdefgh", {1, 3});
    // In the upper line the stray byte is visual column 0, "z" is 1, the tab covers 2 to 4 and "x"
    // follows at 4. The second Up starts from End at column 8, so the caret stops at the end of
    // the line, byte 4.
    columns.Press(GLFW_KEY_UP);
    EXPECT_EQ(columns.Caret(), (TextPosition{0, 2})) << "visual 3 lies inside the tab (2 to 4): before it";
    columns.Press(GLFW_KEY_DOWN);
    columns.Press(GLFW_KEY_END);
    columns.Press(GLFW_KEY_UP);
    EXPECT_EQ(columns.Caret(), (TextPosition{0, 4})) << "past the line's last column: its end";
}

TEST(CodeEditorClipboard, CopiesCutsAndPastesThroughTheSystem)
{
    if (!test::GlfwAvailable()) {
        GTEST_SKIP() << "no X display for GLFW's clipboard";
    }
    Keys k("one\ntwo\nthree", {1, 1});
    // Cutting without a selection takes the line together with its line feed and leaves the caret
    // at the start of the next one. Pasting "two\n" there puts the line back where it was.
    k.Control(GLFW_KEY_C);
    EXPECT_EQ(GetClipboardText(), "two\n") << "no selection: the whole line";
    k.Control(GLFW_KEY_X);
    EXPECT_EQ(k.Text(), "one\nthree");
    EXPECT_EQ(k.Caret(), (TextPosition{1, 0}));
    k.Control(GLFW_KEY_V);
    EXPECT_EQ(k.Text(), "one\ntwo\nthree");

    // The text never has fewer than one line, so cutting the only one leaves it empty instead of
    // removing it.
    Keys last("only", {0, 2});
    last.Control(GLFW_KEY_X);
    EXPECT_EQ(last.Text(), "") << "the only line is emptied";
    EXPECT_EQ(last.editor.GetLines().size(), 1u);

    Keys selection("abc\ndef", {0, 1});
    selection.editor.Select({0, 1}, {1, 2});
    selection.Control(GLFW_KEY_X);
    EXPECT_EQ(GetClipboardText(), "bc\nde");
    EXPECT_EQ(selection.Text(), "af");

    // Pasted text is split like a loaded one, with the carriage return dropped. "[" joins the
    // first pasted line and "]" the last, and the whole paste is a single undo step.
    SetClipboardText("x\r\ny");
    Keys paste("[]", {0, 1});
    paste.Control(GLFW_KEY_V);
    EXPECT_EQ(paste.editor.GetLines(), (Lines{"[x", "y]"}));
    EXPECT_EQ(paste.editor.GetUndoCount(), 1u);

    SetClipboardText("");
    paste.Control(GLFW_KEY_V);
    EXPECT_EQ(paste.editor.GetUndoCount(), 1u) << "an empty clipboard pastes nothing";
}

} // namespace
} // namespace tavik::ui::functions
