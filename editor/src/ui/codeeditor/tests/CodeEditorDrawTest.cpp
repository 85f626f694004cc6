// What the editor draws: gutter and line numbers, coloured runs, selection,
// current line and caret, measured with a fixed-width surface.
#include "ui/codeeditor/tests/RecordingSurface.h"
#include "ui/codeeditor/CodeEditor.h"
#include "ui/codeeditor/MonospaceAdvance.h"
#include "ui/codeeditor/PythonHighlighter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::ui::functions {
namespace {

using test::RecordingSurface;

// Compares floats exactly, with no tolerance, so it matches only a colour drawn from the same
// literal values.
bool Same(const render::Color& a, const render::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// RectsOf finds rectangles by these four values alone. They have to follow the editor's own
// colours: after a change on one side only, the checks that expect no rectangle would pass
// whatever is drawn.
constexpr render::Color kCurrentLine{0.14f, 0.16f, 0.2f, 1.0f};
constexpr render::Color kSelection{0.22f, 0.33f, 0.52f, 1.0f};
constexpr render::Color kCaret{0.9f, 0.93f, 1.0f, 1.0f};
constexpr render::Color kCaretLineNumber{0.78f, 0.82f, 0.9f, 1.0f};

// Returns copies in recorded order, so a result stays usable after surface.Clear() and its index
// follows the drawing order of the lines.
std::vector<RecordingSurface::Rect> RectsOf(const RecordingSurface& s, const render::Color& color)
{
    std::vector<RecordingSurface::Rect> found;
    std::copy_if(s.rects.begin(), s.rects.end(), std::back_inserter(found),
                 [&](const RecordingSurface::Rect& r) { return Same(r.color, color); });
    return found;
}

// With columns 10 wide and rows 20 high, each run starts where the previous one ends: "def" covers
// 48 to 78, the blank 78 to 88, then "f" at 88. Neighbouring bytes of one class share a run, as in
// "):". The final line feed makes an empty third line, which draws its number and no run.
TEST(CodeEditorDraw, ColouredRunsLineNumbersAndGutter)
{
    CodeEditor editor;
    editor.SetText("def f(self):\n    return 1  # one\n");
    editor.SetBounds(0, 0, 400, 100);
    RecordingSurface surface(10.0f);
    editor.Draw(surface);
    EXPECT_EQ(editor.GetCharWidth(), 10.0f);

    // Gutter 2 x 10 + 20 = 40 wide; text from 48.
    std::vector<std::string> runs;
    for (const auto& t : surface.texts) {
        EXPECT_EQ(t.font, render::Font::Mono);
        runs.push_back(t.text + "@" + std::to_string(static_cast<int>(t.x)) + "," + std::to_string(static_cast<int>(t.y)));
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"1@20,7", "def@48,7", " @78,7", "f@88,7", "(@98,7", "self@108,7",
                                              "):@148,7", "2@20,27", "    @48,27", "return@88,27", " @148,27",
                                              "1@158,27", "  @168,27", "# one@188,27", "3@20,47"}));
    // The index counts line numbers and runs together: 0 is the number 1, 3 is "f", 5 is "self"
    // and 7 is the number 2. After SetText the caret is on the first line, so only that number is
    // highlighted.
    EXPECT_TRUE(Same(surface.texts[0].color, kCaretLineNumber)) << "the caret's line number";
    EXPECT_TRUE(Same(surface.texts[3].color, SyntaxColor(SyntaxClass::Definition)));
    EXPECT_TRUE(Same(surface.texts[5].color, SyntaxColor(SyntaxClass::SelfParameter)));
    EXPECT_FALSE(Same(surface.texts[7].color, kCaretLineNumber));

    // Eight line feeds make 9 lines and 98 make 99. Both need the same gutter, 2 x 10 + 20 = 40,
    // so the text does not shift when a tenth line appears. The gutter is the second rectangle
    // drawn.
    CodeEditor nine;
    nine.SetText(std::string(8, '\n'));
    CodeEditor ninetyNine;
    ninetyNine.SetText(std::string(98, '\n'));
    for (CodeEditor* e : {&nine, &ninetyNine}) {
        e->SetBounds(0, 0, 400, 100);
        surface.Clear();
        e->Draw(surface);
        EXPECT_EQ(surface.rects[1].width, 40.0f) << "two digits at least";
    }
}

TEST(CodeEditorDraw, SelectionReplacesTheCurrentLineAndTheCaretBlinks)
{
    CodeEditor editor;
    editor.SetText("abc\nde\nfgh");
    editor.SetBounds(0, 0, 400, 100);
    RecordingSurface surface(10.0f);
    editor.Draw(surface);
    EXPECT_EQ(RectsOf(surface, kCurrentLine).size(), 1u);
    EXPECT_TRUE(RectsOf(surface, kCaret).empty()) << "no caret without focus";

    editor.SetFocused(true);
    surface.Clear();
    editor.Draw(surface);
    const auto caret = RectsOf(surface, kCaret);
    ASSERT_EQ(caret.size(), 1u);
    // The text starts at 48 and the caret is drawn one pixel to the left of its column.
    EXPECT_EQ(caret[0].x, 47.0f);
    editor.OnTick(0.7);
    surface.Clear();
    editor.Draw(surface);
    EXPECT_TRUE(RectsOf(surface, kCaret).empty()) << "the blink's dark phase";

    editor.Select({0, 1}, {2, 2});
    surface.Clear();
    editor.Draw(surface);
    EXPECT_TRUE(RectsOf(surface, kCurrentLine).empty());
    const auto selection = RectsOf(surface, kSelection);
    // One rectangle per selected line. "abc" from column 1 has two characters plus one column for
    // the line break, so 30 from x = 48 + 10. "de" is also 2 + 1 columns. The last line stops at
    // the caret, after two columns, with no break.
    ASSERT_EQ(selection.size(), 3u);
    EXPECT_EQ(selection[0].x, 58.0f);
    EXPECT_EQ(selection[0].width, 30.0f) << "to the end of the line and its line break";
    EXPECT_EQ(selection[1].width, 30.0f);
    EXPECT_EQ(selection[2].width, 20.0f);
}

TEST(CodeEditorDraw, ScrollsTheCaretIntoViewAndDrawsOnlyVisibleColumns)
{
    CodeEditor editor;
    std::string text;
    for (int i = 0; i < 30; ++i) {
        // GCC 12 at -O2 takes the moved string's short buffer for its whole
        // text and reports an overflow that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
        text += std::string(100, 'x') + "\n";
#pragma GCC diagnostic pop
    }
    editor.SetText(text);
    editor.SetBounds(0, 0, 200, 108); // five lines; (200 - 40 - 16) / 10 = 14 columns
    editor.Select({20, 50}, {20, 50});
    // The editor takes its column width from the surface while drawing, so the scroll position is
    // checked after Draw.
    RecordingSurface surface(10.0f);
    editor.Draw(surface);
    EXPECT_EQ(editor.GetScrollLine(), 16) << "the caret's line becomes the last visible one";
    // Columns 40 to 53 are visible, which leaves columns to the right of the caret at 50;
    // scrolling just far enough would have given 37.
    EXPECT_EQ(editor.GetScrollColumn(), 40);
    std::size_t longest = 0;
    for (const auto& t : surface.texts) {
        longest = std::max(longest, t.text.size());
    }
    EXPECT_EQ(longest, 14u);
    EXPECT_EQ(surface.texts.size(), 10u) << "five numbers and five runs";
}

TEST(CodeEditorDraw, WithoutMeasuringTheColumnIsTheMonospaceAdvance)
{
    const float advance = MonospaceAdvance(CodeEditor::kFontSize);
    // Guards the comparison below: without a usable font there would be no meaningful advance to
    // compare with.
    ASSERT_GT(advance, 5.0f) << "the installed monospace font";
    CodeEditor editor;
    editor.SetBounds(0, 0, 200, 100);
    RecordingSurface cannotMeasure(0.0f);
    editor.Draw(cannotMeasure);
    EXPECT_FLOAT_EQ(editor.GetCharWidth(), advance);
    EXPECT_NE(editor.GetCharWidth(), 1.0f);
}

} // namespace
} // namespace tavik::ui::functions
