/*
 * Paints the visible part of the text and caches the highlighter state at the start of each line,
 * so a line can be coloured without rescanning everything above it. Draw measures the character
 * width first, because the gutter, the visible column count and the column positions depend on it;
 * then it settles the scroll position and refreshes the line states before painting any row.
 * _LinesChanged records which lines an edit made stale, and _UpdateLineStates rescans from there.
 * Each row is painted back to front: highlight or selection, line number, text, caret.
 */
#include "ui/codeeditor/CodeEditor.h"

#include "ui/codeeditor/MonospaceAdvance.h"
#include "ui/codeeditor/PythonHighlighter.h"
#include "ui/codeeditor/TextRules.h"
#include "ui/widgets/DrawSurface.h"

#include <algorithm>
#include <string>

namespace tavik::ui::functions {

namespace {

constexpr render::Color kBackground{0.09f, 0.1f, 0.12f, 1.0f};
constexpr render::Color kGutter{0.11f, 0.12f, 0.15f, 1.0f};
constexpr render::Color kLineNumber{0.4f, 0.45f, 0.54f, 1.0f};
constexpr render::Color kCaretLineNumber{0.78f, 0.82f, 0.9f, 1.0f};
constexpr render::Color kCurrentLine{0.14f, 0.16f, 0.2f, 1.0f};
constexpr render::Color kSelection{0.22f, 0.33f, 0.52f, 1.0f};
constexpr render::Color kCaret{0.9f, 0.93f, 1.0f, 1.0f};
constexpr render::Color kFocusFrame{0.34f, 0.52f, 0.8f, 1.0f};

// Width of a line in visual columns. It steps by character rather than by byte and leaves the
// advance to NextVisualColumn, since a tab can cover several columns.
std::int32_t VisualLength(const std::string& text)
{
    std::int32_t v = 0;
    for (std::size_t i = 0; i < text.size(); i += CharacterLength(text, i)) {
        v = NextVisualColumn(text[i], v);
    }
    return v;
}

} // namespace

// Keeps _lineStates aligned with _lines after an edit at `first` that took away `removed` lines
// below it and put in `inserted`. With 3 removed and 1 inserted, two entries after `first` are
// erased and the later ones move up with their lines.
void CodeEditor::_LinesChanged(std::int32_t first, std::int32_t removed, std::int32_t inserted)
{
    // A full rebuild is already due, so there is no point in patching single entries.
    if (_lineStatesAll) {
        return;
    }
    // The entry of `first` stays right: it depends only on the lines above.
    const auto at = _lineStates.begin() + std::min<std::size_t>(first + 1, _lineStates.size());
    if (removed > inserted) {
        _lineStates.erase(at, at + std::min<std::ptrdiff_t>(removed - inserted, _lineStates.end() - at));
    } else {
        _lineStates.insert(at, static_cast<std::size_t>(inserted - removed), 0);
    }
    const std::int32_t delta = inserted - removed;
    if (_lineStatesDirtyFrom < 0) {
        _lineStatesDirtyFrom = first;
        _lineStatesDirtyTo = first + inserted;
    } else {
        // An older dirty range that ends below `first` shifts with its lines; one that ends at or
        // above `first` keeps its end. With an old end of 20, first 5, none removed and 2
        // inserted, the new end is max(7, 22) = 22.
        _lineStatesDirtyTo = std::max(first + inserted, _lineStatesDirtyTo > first ? _lineStatesDirtyTo + delta
                                                                                   : _lineStatesDirtyTo);
        _lineStatesDirtyFrom = std::min(_lineStatesDirtyFrom, first);
    }
}

void CodeEditor::_UpdateLineStates()
{
    if (_lineStatesRevision == _revision && _lineStates.size() == _lines.size() && !_lineStatesAll &&
        _lineStatesDirtyFrom < 0) {
        return;
    }
    std::int32_t from = 0;
    // A new revision without a reported range, or a differing line count, leaves no entry to build
    // on. All are reset, and the range end is set to the line count so the loop below cannot stop
    // early.
    if (_lineStatesAll || _lineStates.size() != _lines.size() || _lineStatesDirtyFrom < 0) {
        _lineStates.assign(_lines.size(), 0);
        _lineStatesDirtyTo = static_cast<std::int32_t>(_lines.size());
    } else {
        // Held to the last line, so that reading the entry at `from` stays in range.
        from = std::min(_lineStatesDirtyFrom, static_cast<std::int32_t>(_lines.size()) - 1);
    }
    std::vector<std::uint8_t> classes;
    std::uint8_t state = _lineStates[from];
    for (std::int32_t i = from; i < static_cast<std::int32_t>(_lines.size()); ++i) {
        // The first line is scanned even if its entry matches, because its own text may have
        // changed.
        if (i > from && i >= _lineStatesDirtyTo && _lineStates[i] == state) {
            break; // from here on the lines and their states are as before
        }
        _lineStates[i] = state;
        HighlightLine(_lines[i], state, classes);
    }
    _lineStatesRevision = _revision;
    _lineStatesAll = false;
    _lineStatesDirtyFrom = -1;
}

void CodeEditor::_MeasureCharWidth(DrawSurface& surface)
{
    float width = surface.MeasureTextWidth("M", kFontSize, render::Font::Mono);
    if (width <= 0.0f) {
        // Nothing measures on this surface: the font file's own advance.
        width = MonospaceAdvance(kFontSize);
    }
    if (width > 0.0f) {
        // Column arithmetic divides by this width, so it is at least 1. If neither source gives a
        // width, the previous value stays.
        _charWidth = std::max(width, 1.0f);
    }
}

void CodeEditor::Draw(DrawSurface& surface)
{
    if (_bounds.width <= 0.0f || _bounds.height <= 0.0f) {
        return;
    }
    _MeasureCharWidth(surface);
    // The request outlives the early return above: one made while the editor has no area is
    // carried out by the first paint that has one.
    if (_scrollToCaret) {
        _EnsureCaretVisible();
        _scrollToCaret = false;
    }
    _ClampScroll();
    // From here on there is one entry per line, which _DrawLine indexes without a check.
    _UpdateLineStates();

    const float gutter = _GutterWidth();
    const std::int32_t lineCount = static_cast<std::int32_t>(_lines.size());
    const std::int32_t lastDrawn = std::min(lineCount, _scrollLine + _VisibleLineCount());
    surface.Draw(_bounds, kBackground);
    surface.Draw(_bounds.x, _bounds.y, gutter, _bounds.height, kGutter);
    // Passed to each row so that its storage is reused.
    std::vector<std::uint8_t> classes;
    for (std::int32_t line = _scrollLine; line < lastDrawn; ++line) {
        _DrawLine(surface, line, _bounds.y + kTopPadding + kLineHeight * static_cast<float>(line - _scrollLine), classes);
    }
    if (_focused) {
        surface.DrawBorder(_bounds, 1.0f, kFocusFrame);
    }
}

void CodeEditor::_DrawLine(DrawSurface& surface, std::int32_t line, float rowTop, std::vector<std::uint8_t>& classes)
{
    const std::string& text = _lines[line];
    const float gutter = _GutterWidth();
    const float left = _TextLeft();
    const std::int32_t columns = _VisibleColumnCount();
    const std::int32_t firstColumn = _scrollColumn;
    const std::int32_t endColumn = _scrollColumn + columns;

    // The caret's line is tinted only when nothing is selected, so this tint and the selection
    // colour are not mixed.
    if (!HasSelection()) {
        if (line == _caret.line) {
            surface.Draw(_bounds.x + gutter, rowTop, _bounds.width - gutter, kLineHeight, kCurrentLine);
        }
    } else {
        const TextPosition start = _SelectionStart();
        const TextPosition end = _SelectionEnd();
        if (line >= start.line && line <= end.line) {
            std::int32_t a = line == start.line ? _VisualColumn(line, start.column) : 0;
            // Before its last line the selection reaches one column past the text to show the line
            // break. An empty line thus gets b = 1 and still shows a one-column mark.
            std::int32_t b = line == end.line ? _VisualColumn(line, end.column) : VisualLength(text) + 1;
            // Clipped to the visible columns; a range scrolled out of view ends with b <= a and is
            // not drawn.
            a = std::max(a, firstColumn);
            b = std::min(b, endColumn);
            if (b > a) {
                surface.Draw(left + static_cast<float>(a - firstColumn) * _charWidth, rowTop,
                             static_cast<float>(b - a) * _charWidth, kLineHeight, kSelection);
            }
        }
    }

    const std::string number = std::to_string(line + 1);
    surface.DrawText(number, _bounds.x + gutter - 10.0f - static_cast<float>(number.size()) * _charWidth, rowTop + 3.0f,
                     kFontSize, line == _caret.line ? kCaretLineNumber : kLineNumber, render::Font::Mono);

    // A copy, because HighlightLine overwrites it with the state for the next line.
    std::uint8_t state = _lineStates[line];
    HighlightLine(text, state, classes);
    std::size_t runStart = 0;
    // -1 means that no run is open.
    std::int32_t runColumn = -1;
    std::uint8_t runClass = 0;
    // Draws the bytes from runStart up to runEnd, which share one class, in a single call and
    // closes the run. Does nothing visible if no run is open.
    const auto flush = [&](std::size_t runEnd) {
        if (runColumn >= 0 && runEnd > runStart) {
            surface.DrawText(std::string_view(text).substr(runStart, runEnd - runStart),
                             left + static_cast<float>(runColumn - firstColumn) * _charWidth, rowTop + 3.0f, kFontSize,
                             SyntaxColor(static_cast<SyntaxClass>(runClass)), render::Font::Mono);
        }
        runColumn = -1;
    };
    std::int32_t v = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = CharacterLength(text, i);
        const std::int32_t next = NextVisualColumn(text[i], v);
        // A tab ends the run and is not drawn; the next character opens a new run at its own
        // column.
        if (text[i] == '\t') {
            flush(i);
        } else if (v >= firstColumn) {
            if (runColumn >= 0 && classes[i] != runClass) {
                flush(i);
            }
            if (runColumn < 0) {
                runStart = i;
                runColumn = v;
                runClass = classes[i];
            }
        }
        // Advanced before the end test, so that the last flush includes the character that reached
        // endColumn.
        i += length;
        v = next;
        if (v >= endColumn) {
            break;
        }
    }
    flush(i);

    if (_focused && line == _caret.line && IsCaretVisible()) {
        const std::int32_t caretColumn = _VisualColumn(line, _caret.column);
        // endColumn itself is allowed, so the caret can stand right after the last visible column.
        if (caretColumn >= firstColumn && caretColumn <= endColumn) {
            surface.Draw(left + static_cast<float>(caretColumn - firstColumn) * _charWidth - 1.0f, rowTop + 2.0f, 2.0f,
                         16.0f, kCaret);
        }
    }
}

} // namespace tavik::ui::functions
