/*
 * Turns keys, typed characters, mouse events and time into edits, caret moves and scrolling, and
 * holds the geometry that maps between the screen and text positions. OnKey takes commands and
 * leaves printable characters to OnChar. A mouse press carries no coordinates, so OnMouseButton
 * relies on the position that OnCursorPos stored last. Text positions count bytes within a line
 * while the screen counts visual columns, and _PositionAt converts from the second to the first.
 * Handlers return whether they used the event, and many set _blinkStart to the current time so
 * that the caret shows at once.
 */
#include "ui/codeeditor/CodeEditor.h"

#include "ui/codeeditor/TextRules.h"
#include "ui/shortcuts/KeyNames.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace tavik::ui::functions {

namespace {

constexpr int kShift = GLFW_MOD_SHIFT;
constexpr int kControl = GLFW_MOD_CONTROL;

// Encodes one code point as one to four bytes: the lead byte holds the top bits, each further byte
// six more. 0x20AC takes the three-byte case and gives E2 82 AC. The range is not checked here;
// OnChar does that before calling.
std::string EncodeUtf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

void CodeEditor::SetBounds(float x, float y, float width, float height)
{
    // A negative size becomes 0, for which Draw paints nothing.
    _bounds = Bounds{x, y, std::max(width, 0.0f), std::max(height, 0.0f)};
}

bool CodeEditor::Contains(float x, float y) const { return _bounds.Contains(x, y); }

void CodeEditor::SetFocused(bool focused)
{
    // Setting the same focus again must not restart the blinking.
    if (focused == _focused) {
        return;
    }
    _focused = focused;
    _blinkStart = _time;
    if (!focused) {
        // Without this, cursor moves after the loss of focus would go on extending the selection.
        _dragging = false;
    }
}

void CodeEditor::OnTick(double seconds) { _time += seconds; }

bool CodeEditor::OnScroll(double dy)
{
    // Three lines per wheel step, with a positive dy moving towards the start: dy = 1 takes
    // _scrollLine from 10 to 7.
    _scrollLine -= static_cast<std::int32_t>(std::lround(dy * 3.0));
    _ClampScroll();
    return true;
}

bool CodeEditor::_MoveKey(int key, bool shift, bool control)
{
    const std::string& line = _lines[_caret.line];
    switch (key) {
    case GLFW_KEY_RIGHT:
    case GLFW_KEY_LEFT: {
        const bool right = key == GLFW_KEY_RIGHT;
        // Without shift, an arrow key on a selection goes to its edge on that side instead of one
        // step away from the caret.
        if (!shift && HasSelection()) {
            _MoveCaret(right ? _SelectionEnd() : _SelectionStart(), false);
        } else {
            _MoveCaret(right ? _NextPosition(_caret, control) : _PreviousPosition(_caret, control), shift);
        }
        return true;
    }
    case GLFW_KEY_DOWN:
        _MoveVertical(1, shift);
        return true;
    case GLFW_KEY_UP:
        _MoveVertical(-1, shift);
        return true;
    case GLFW_KEY_PAGE_DOWN:
        _MoveVertical(_VisibleLineCount(), shift);
        return true;
    case GLFW_KEY_PAGE_UP:
        _MoveVertical(-_VisibleLineCount(), shift);
        return true;
    case GLFW_KEY_HOME: {
        if (control) {
            _MoveCaret(TextPosition{}, shift);
            return true;
        }
        // Home switches between the first non-blank character and column 0. With four leading
        // spaces, it goes from column 9 to 4, and from 4 to 0.
        std::int32_t blanks = 0;
        while (blanks < static_cast<std::int32_t>(line.size()) && (line[blanks] == ' ' || line[blanks] == '\t')) {
            ++blanks;
        }
        _MoveCaret(TextPosition{_caret.line, _caret.column == blanks ? 0 : blanks}, shift);
        return true;
    }
    case GLFW_KEY_END:
        _MoveCaret(control ? _EndOfText() : TextPosition{_caret.line, static_cast<std::int32_t>(line.size())}, shift);
        return true;
    default:
        return false;
    }
}

bool CodeEditor::OnKey(int key, int action, int mods)
{
    if (action != GLFW_PRESS && action != GLFW_REPEAT) {
        return false;
    }
    _blinkStart = _time;
    const bool shift = (mods & kShift) != 0;
    const bool control = (mods & kControl) != 0;
    switch (key) {
    case GLFW_KEY_ESCAPE:
        // Escape is used only if there is a selection to drop; otherwise the caller gets it back.
        if (!HasSelection()) {
            return false;
        }
        // Moving the anchor onto the caret empties the selection while the caret stays put.
        _anchor = _caret;
        return true;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
        if (control) {
            return false; // the scripting panel runs the script
        }
        _NewLine();
        return true;
    case GLFW_KEY_TAB:
        if (shift) {
            _IndentLines(true);
        } else if (_caret.line == _anchor.line) {
            // Caret and anchor on one line covers both an empty selection and one within the line.
            // Only a selection across lines indents them as a block.
            _InsertTab();
        } else {
            _IndentLines(false);
        }
        return true;
    case GLFW_KEY_BACKSPACE:
        _Backspace(control);
        return true;
    case GLFW_KEY_DELETE:
        _DeleteForward(control);
        return true;
    case GLFW_KEY_RIGHT:
    case GLFW_KEY_LEFT:
    case GLFW_KEY_DOWN:
    case GLFW_KEY_UP:
    case GLFW_KEY_PAGE_DOWN:
    case GLFW_KEY_PAGE_UP:
    case GLFW_KEY_HOME:
    case GLFW_KEY_END:
        _FinishEdit();
        return _MoveKey(key, shift, control);
    default:
        break;
    }
    // Without control the remaining keys are not commands; their text arrives separately through
    // OnChar.
    if (!control) {
        return false;
    }
    if (key == GLFW_KEY_SLASH || key == GLFW_KEY_KP_DIVIDE) {
        _ToggleComment();
    } else if (IsShortcutLetter(key, 'A')) {
        _SelectAll();
    } else if (IsShortcutLetter(key, 'C')) {
        _Copy(false);
    } else if (IsShortcutLetter(key, 'X')) {
        _Copy(true);
    } else if (IsShortcutLetter(key, 'V')) {
        _Paste();
    } else if (IsShortcutLetter(key, 'Z')) {
        // Redo is thus reached by control+shift+Z as well as control+Y.
        shift ? _Redo() : _Undo();
    } else if (IsShortcutLetter(key, 'Y')) {
        _Redo();
    } else {
        return false;
    }
    return true;
}

bool CodeEditor::OnChar(unsigned int codepoint)
{
    // Refuses control characters, surrogates and values beyond Unicode's range, so EncodeUtf8 gets
    // only encodable code points. Line breaks and tabs cannot enter this way; they go through
    // OnKey.
    if (codepoint < 32 || (codepoint >= 127 && codepoint <= 159) || (codepoint >= 0xD800 && codepoint <= 0xDFFF) ||
        codepoint > 0x10FFFF) {
        return false;
    }
    // Begun before the selection is deleted, so that the deletion and the insertion fall under the
    // same edit.
    _BeginEdit(codepoint == ' ' ? EditKind::Other : EditKind::Typing);
    _DeleteSelection();
    _InsertText(EncodeUtf8(static_cast<char32_t>(codepoint)));
    _blinkStart = _time;
    return true;
}

bool CodeEditor::OnMouseButton(int button, int action, int mods)
{
    if (button != GLFW_MOUSE_BUTTON_LEFT) {
        return false;
    }
    if (action == GLFW_RELEASE) {
        // A release is used only if it ends a drag that was started in this editor.
        const bool wasDragging = _dragging;
        _dragging = false;
        return wasDragging;
    }
    if (action != GLFW_PRESS || !Contains(_lastMouseX, _lastMouseY)) {
        return false;
    }
    _FinishEdit();
    const TextPosition p = _PositionAt(_lastMouseX, _lastMouseY);
    const double now = glfwGetTime();
    // A second press within 0.4 seconds selects the word, provided it lands on the same text
    // position; the pixels may differ. It sets the last time to -1, which puts the next press at
    // least a second away on GLFW's clock, as long as that clock counts up from zero.
    if (now - _lastClickTime < 0.4 && p == _lastClickPosition) {
        _lastClickPosition = p;
        _lastClickTime = -1.0; // a third press starts over
        _WordAt(p, _anchor, _caret);
        _dragging = false;
        _blinkStart = _time;
        return true;
    }
    _lastClickPosition = p;
    _lastClickTime = now;
    _MoveCaret(p, (mods & kShift) != 0);
    _dragging = true;
    _blinkStart = _time;
    return true;
}

bool CodeEditor::OnCursorPos(float x, float y)
{
    _lastMouseX = x;
    _lastMouseY = y;
    if (!_dragging) {
        return false;
    }
    // Outside the area each cursor event scrolls by one line. This comes before _PositionAt, which
    // adds _scrollLine, so the selection reaches the newly shown line.
    if (y < _bounds.y) {
        _scrollLine = std::max(0, _scrollLine - 1);
    } else if (y > _bounds.Bottom()) {
        _scrollLine = std::min(static_cast<std::int32_t>(_lines.size()) - 1, _scrollLine + 1);
    }
    _MoveCaret(_PositionAt(x, y), true);
    _blinkStart = _time;
    return true;
}

// --- Geometry ------------------------------------------------------------------------

std::int32_t CodeEditor::_VisibleLineCount() const
{
    // Counts only rows that fit completely, but at least one, so that the page keys still move in
    // a very low area.
    return std::max(1, static_cast<std::int32_t>(std::floor((_bounds.height - 2 * kTopPadding) / kLineHeight)));
}

std::int32_t CodeEditor::_VisibleColumnCount() const
{
    // Of the 16 units, 8 are the gap before the text that _TextLeft adds; the other 8 stay free on
    // the right.
    return std::max(1, static_cast<std::int32_t>(std::floor((_bounds.width - _GutterWidth() - 16.0f) / _charWidth)));
}

// Fits the highest line number, with room for at least two digits: the gutter is equally wide for
// 5 and 99 lines and grows at 100.
float CodeEditor::_GutterWidth() const
{
    std::int32_t digits = 1;
    for (std::size_t n = _lines.size(); n >= 10; n /= 10) {
        ++digits;
    }
    return static_cast<float>(std::max(digits, 2)) * _charWidth + 20.0f;
}

float CodeEditor::_TextLeft() const { return _bounds.x + _GutterWidth() + 8.0f; }

// Finds the text position nearest to a point; points outside are drawn to the first or last line
// or to an end of the line. Adding 0.5 before rounding down picks the nearer gap between
// characters: 3.6 columns gives 4, 3.4 gives 3.
TextPosition CodeEditor::_PositionAt(float x, float y) const
{
    const std::int32_t line =
        std::clamp(static_cast<std::int32_t>(std::floor((y - _bounds.y - kTopPadding) / kLineHeight)) + _scrollLine, 0,
                   static_cast<std::int32_t>(_lines.size()) - 1);
    const std::int32_t target =
        std::max(0, static_cast<std::int32_t>(std::floor((x - _TextLeft()) / _charWidth + 0.5f)) + _scrollColumn);
    const std::string& text = _lines[line];
    std::int32_t v = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(text.size());
         i += static_cast<std::int32_t>(CharacterLength(text, i))) {
        const std::int32_t w = NextVisualColumn(text[i], v);
        // A point inside a tab goes to the nearer end. For a tab over columns 0 to 4, targets 1
        // and 2 give its start and 3 gives the position after it.
        if (text[i] == '\t' && target > v && target < w) {
            return TextPosition{line, target - v > (w - v) / 2 ? i + 1 : i};
        }
        if (v >= target) {
            return TextPosition{line, i};
        }
        v = w;
    }
    return TextPosition{line, static_cast<std::int32_t>(text.size())};
}

// The last line may scroll up to the top row but no further. _lines must not be empty, since
// std::clamp needs a lower bound no greater than the upper one. Sideways there is no upper limit.
void CodeEditor::_ClampScroll()
{
    _scrollLine = std::clamp(_scrollLine, 0, static_cast<std::int32_t>(_lines.size()) - 1);
    _scrollColumn = std::max(_scrollColumn, 0);
}

// Scrolls vertically by just enough, but sideways by 4 columns more, to leave some text around the
// caret. With 80 visible columns from column 0 and the caret at 100, _scrollColumn becomes 24 and
// the caret stands 76 columns in.
void CodeEditor::_EnsureCaretVisible()
{
    const std::int32_t lines = _VisibleLineCount();
    if (_caret.line < _scrollLine) {
        _scrollLine = _caret.line;
    } else if (_caret.line >= _scrollLine + lines) {
        _scrollLine = _caret.line - lines + 1;
    }
    const std::int32_t v = _VisualColumn(_caret.line, _caret.column);
    const std::int32_t columns = _VisibleColumnCount();
    if (v < _scrollColumn) {
        _scrollColumn = std::max(v - 4, 0);
    } else if (v >= _scrollColumn + columns) {
        _scrollColumn = std::max(v - columns + 4, 0);
    }
    _ClampScroll();
}

// Shown for the first 0.6 of each second since _blinkStart, so setting that to _time makes the
// caret visible immediately.
bool CodeEditor::IsCaretVisible() const { return _focused && std::fmod(_time - _blinkStart, 1.0) < 0.6; }

} // namespace tavik::ui::functions
