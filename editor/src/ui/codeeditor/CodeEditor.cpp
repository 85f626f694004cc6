/*
 * Keeps the text as a vector of lines and implements caret movement, undo history, clipboard and
 * editing on it. An edit runs in a fixed order: _BeginEdit stores the state before the change,
 * then _lines is altered, _LinesChanged reports the replaced lines and the caret is placed in the
 * new text. An edit of kind Other stands alone in the history, while runs of another kind can
 * share one step. Positions are byte offsets; vertical movement and tab stops go through visual
 * columns. The code relies on _lines holding at least one line.
 */
#include "ui/codeeditor/CodeEditor.h"

#include "render/Utf8.h"
#include "ui/codeeditor/TextRules.h"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace tavik::ui::functions {

// Bytes taken by the character at `position`, measured by how far decoding advances. The column
// loops below step by this value, so it has to be at least 1 for them to end.
std::size_t CharacterLength(std::string_view text, std::size_t position)
{
    std::size_t next = position;
    render::DecodeUtf8(text, next);
    return next - position;
}

namespace {

std::int32_t Size(const std::string& text) { return static_cast<std::int32_t>(text.size()); }

std::int32_t LeadingBlanks(const std::string& line)
{
    std::int32_t n = 0;
    while (n < Size(line) && (line[n] == ' ' || line[n] == '\t')) {
        ++n;
    }
    return n;
}

bool IsBlank(const std::string& line) { return LeadingBlanks(line) == Size(line); }

} // namespace

std::string GetClipboardText()
{
    // GLFW accepts a null window here. The string belongs to GLFW and lasts only until the next
    // clipboard call, hence the copy; null becomes an empty string.
    const char* text = glfwGetClipboardString(nullptr);
    return text != nullptr ? std::string(text) : std::string();
}

void SetClipboardText(const std::string& text) { glfwSetClipboardString(nullptr, text.c_str()); }

// One empty line from the start, because _Clamp and the line lookups need a line to exist.
CodeEditor::CodeEditor() : _lines(1) {}

void CodeEditor::SetText(std::string_view text)
{
    _lines.clear();
    std::size_t start = 0;
    // A piece is added after the last LF too, so empty text gives one empty line and "a\n" gives
    // "a" and "".
    for (;;) {
        const std::size_t feed = text.find('\n', start);
        std::string_view piece = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
        if (!piece.empty() && piece.back() == '\r') {
            piece.remove_suffix(1);
        }
        _lines.emplace_back(piece);
        if (feed == std::string_view::npos) {
            break;
        }
        start = feed + 1;
    }
    _caret = _anchor = TextPosition{};
    _preferredColumn = 0;
    _undoStack.clear();
    _redoStack.clear();
    _FinishEdit();
    _scrollLine = _scrollColumn = 0;
    // A fresh number in both fields makes the text count as unmodified and keeps it apart from the
    // revisions of earlier texts.
    _revision = _savedRevision = _nextRevision++;
    _lineStatesAll = true;
}

std::string CodeEditor::GetText() const
{
    // Counts one LF per line, one more than is written, so the appends below fit in the reserved
    // space.
    std::size_t size = _lines.size();
    for (const std::string& line : _lines) {
        size += line.size();
    }
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += _lines[i];
    }
    return text;
}

void CodeEditor::Select(TextPosition anchor, TextPosition caret)
{
    // Ends a running group, so that typing after the move gets its own undo step.
    _FinishEdit();
    _anchor = _Clamp(anchor);
    _MoveCaret(caret, true);
}

// --- Positions -----------------------------------------------------------------

TextPosition CodeEditor::_Clamp(TextPosition p) const
{
    // The line comes first because the column's limit is the length of that line. The column is
    // limited to the line but not moved to the start of a character.
    p.line = std::clamp(p.line, 0, static_cast<std::int32_t>(_lines.size()) - 1);
    p.column = std::clamp(p.column, 0, Size(_lines[p.line]));
    return p;
}

TextPosition CodeEditor::_EndOfText() const
{
    const std::int32_t last = static_cast<std::int32_t>(_lines.size()) - 1;
    return TextPosition{last, Size(_lines[last])};
}

// Without `extend` the anchor follows, which drops the selection. The visual column is stored as
// the goal for later vertical moves. The edit group stays open here: the edit primitives end with
// this call, and the next keystroke must still be able to join.
void CodeEditor::_MoveCaret(TextPosition p, bool extend)
{
    _caret = _Clamp(p);
    if (!extend) {
        _anchor = _caret;
    }
    _preferredColumn = _VisualColumn(_caret.line, _caret.column);
    _scrollToCaret = true;
}

// Reads _preferredColumn without updating it, so a short line on the way does not lose the column:
// from visual column 10 through a line of 3 characters the caret goes to 3, then to 10 again on a
// longer line.
void CodeEditor::_MoveVertical(std::int32_t delta, bool extend)
{
    if (!extend && HasSelection()) {
        _caret = delta < 0 ? _SelectionStart() : _SelectionEnd();
    }
    const std::int32_t last = static_cast<std::int32_t>(_lines.size()) - 1;
    const std::int32_t target = std::clamp(_caret.line + delta, 0, last);
    // No line left in that direction: up goes to the start of the line, down to its end. A larger
    // step that the clamp cuts short still changes the line and keeps the column.
    if (target == _caret.line) {
        _caret.column = delta < 0 ? 0 : Size(_lines[target]);
    } else {
        _caret = TextPosition{target, _ColumnFromVisual(target, _preferredColumn)};
    }
    if (!extend) {
        _anchor = _caret;
    }
    _scrollToCaret = true;
}

TextPosition CodeEditor::_PreviousPosition(TextPosition p, bool byWord) const
{
    p = _Clamp(p);
    if (p.column == 0) {
        return p.line > 0 ? TextPosition{p.line - 1, Size(_lines[p.line - 1])} : p;
    }
    const std::string& line = _lines[p.line];
    std::int32_t c = p.column;
    if (!byWord) {
        --c;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop stops on its first
        // byte.
        while (c > 0 && (static_cast<unsigned char>(line[c]) & 0xC0) == 0x80) {
            --c;
        }
        return TextPosition{p.line, c};
    }
    // Blanks before the caret go first, then a run of word bytes or else a single other byte. In
    // "foo  bar" column 8 leads to 5, and 5 leads to 0.
    while (c > 0 && IsSpaceByte(static_cast<unsigned char>(line[c - 1]))) {
        --c;
    }
    if (c > 0 && IsWordByte(static_cast<unsigned char>(line[c - 1]))) {
        while (c > 0 && IsWordByte(static_cast<unsigned char>(line[c - 1]))) {
            --c;
        }
    } else if (c > 0) {
        --c;
    }
    return TextPosition{p.line, c};
}

TextPosition CodeEditor::_NextPosition(TextPosition p, bool byWord) const
{
    p = _Clamp(p);
    const std::string& line = _lines[p.line];
    const std::int32_t length = Size(line);
    if (p.column == length) {
        return p.line + 1 < static_cast<std::int32_t>(_lines.size()) ? TextPosition{p.line + 1, 0} : p;
    }
    std::int32_t c = p.column;
    if (!byWord) {
        ++c;
        while (c < length && (static_cast<unsigned char>(line[c]) & 0xC0) == 0x80) {
            ++c;
        }
        return TextPosition{p.line, c};
    }
    // Here the word run or single other byte goes first and the blanks after it second, so the
    // stop is where the next word begins: in "foo  bar" column 0 leads to 5.
    if (IsWordByte(static_cast<unsigned char>(line[c]))) {
        while (c < length && IsWordByte(static_cast<unsigned char>(line[c]))) {
            ++c;
        }
    } else if (!IsSpaceByte(static_cast<unsigned char>(line[c]))) {
        ++c;
    }
    while (c < length && IsSpaceByte(static_cast<unsigned char>(line[c]))) {
        ++c;
    }
    return TextPosition{p.line, c};
}

// Grows from `p` in both directions, so a position just behind a word still finds it: in "ab cd"
// column 2 gives 0 to 2, end exclusive. With no word byte on either side, start and end both stay
// at `p`.
void CodeEditor::_WordAt(TextPosition p, TextPosition& start, TextPosition& end) const
{
    p = _Clamp(p);
    const std::string& line = _lines[p.line];
    start = end = p;
    while (start.column > 0 && IsWordByte(static_cast<unsigned char>(line[start.column - 1]))) {
        --start.column;
    }
    while (end.column < Size(line) && IsWordByte(static_cast<unsigned char>(line[end.column]))) {
        ++end.column;
    }
}

void CodeEditor::_SelectAll()
{
    _FinishEdit();
    _anchor = TextPosition{};
    _caret = _EndOfText();
    _scrollToCaret = true;
}

// Walks whole characters from the line start, because a tab's width depends on the column it
// begins at. In "\tab" byte column 2 is visual column 5: the tab leads to 4, the "a" to 5.
std::int32_t CodeEditor::_VisualColumn(std::int32_t line, std::int32_t column) const
{
    const std::string& text = _lines[std::clamp(line, 0, static_cast<std::int32_t>(_lines.size()) - 1)];
    const std::int32_t end = std::clamp(column, 0, Size(text));
    std::int32_t visual = 0;
    for (std::int32_t i = 0; i < end; i += static_cast<std::int32_t>(CharacterLength(text, i))) {
        visual = NextVisualColumn(text[i], visual);
    }
    return visual;
}

// Inverse of _VisualColumn: the start of the first character that would end beyond `visual`. A
// goal inside a tab lands before the tab: in "\tx" visual 2 gives byte 0 and visual 4 gives byte
// 1. A goal beyond the line gives its end.
std::int32_t CodeEditor::_ColumnFromVisual(std::int32_t line, std::int32_t visual) const
{
    const std::string& text = _lines[std::clamp(line, 0, static_cast<std::int32_t>(_lines.size()) - 1)];
    std::int32_t v = 0;
    for (std::int32_t i = 0; i < Size(text); i += static_cast<std::int32_t>(CharacterLength(text, i))) {
        v = NextVisualColumn(text[i], v);
        if (v > visual) {
            return i;
        }
    }
    return Size(text);
}

std::string CodeEditor::_TextInRange(TextPosition a, TextPosition b) const
{
    a = _Clamp(a);
    b = _Clamp(b);
    if (b < a) {
        std::swap(a, b);
    }
    if (a.line == b.line) {
        return _lines[a.line].substr(a.column, b.column - a.column);
    }
    std::string text = _lines[a.line].substr(a.column);
    for (std::int32_t line = a.line + 1; line < b.line; ++line) {
        text += '\n';
        text += _lines[line];
    }
    text += '\n';
    text += _lines[b.line].substr(0, b.column);
    return text;
}

// --- History -------------------------------------------------------------------

CodeEditor::Snapshot CodeEditor::_TakeSnapshot() const { return Snapshot{GetText(), _caret, _anchor, _revision}; }

// Must run before the text changes, since the snapshot is the state that undo returns to. A
// joining edit stores none, so undo goes back to the start of the run. Joining needs the same
// kind, no selection and less than a second since the previous edit, not since the start of the
// run.
void CodeEditor::_BeginEdit(EditKind kind)
{
    const bool joins = _editGroupOpen && kind != EditKind::Other && kind == _lastEditKind &&
                       _time - _lastEditTime < 1.0 && !HasSelection();
    if (!joins) {
        _undoStack.push_back(_TakeSnapshot());
        if (_undoStack.size() > kMaxUndoSteps) {
            _undoStack.erase(_undoStack.begin());
        }
    }
    // Redo states followed from the text as it was, so a new edit drops them even when it joins a
    // group.
    _redoStack.clear();
    _lastEditKind = kind;
    _lastEditTime = _time;
    _editGroupOpen = kind != EditKind::Other;
    // Numbers are not reused: after an undo, a different edit cannot get the saved revision and
    // pass as unmodified.
    _revision = _nextRevision++;
}

void CodeEditor::_FinishEdit()
{
    _editGroupOpen = false;
    _lastEditKind = EditKind::Other;
}

// Splits at LF as SetText does but strips no CR: a line can itself end in CR (from "a\r\r\n"), and
// the stored positions count that byte. The old revision comes back with the text, so undoing to
// the saved state makes IsModified false again.
void CodeEditor::_Restore(Snapshot snapshot)
{
    _lines.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = snapshot.text.find('\n', start);
        _lines.emplace_back(snapshot.text, start, feed == std::string::npos ? std::string::npos : feed - start);
        if (feed == std::string::npos) {
            break;
        }
        start = feed + 1;
    }
    _caret = _Clamp(snapshot.caret);
    _anchor = _Clamp(snapshot.anchor);
    _revision = snapshot.revision;
    _lineStatesAll = true;
    _preferredColumn = _VisualColumn(_caret.line, _caret.column);
    _scrollToCaret = true;
}

void CodeEditor::_Undo()
{
    _FinishEdit();
    if (_undoStack.empty()) {
        return;
    }
    // The current state goes to the other stack before _Restore overwrites it; _Redo does the same
    // in the opposite direction.
    _redoStack.push_back(_TakeSnapshot());
    Snapshot snapshot = std::move(_undoStack.back());
    _undoStack.pop_back();
    _Restore(std::move(snapshot));
}

void CodeEditor::_Redo()
{
    _FinishEdit();
    if (_redoStack.empty()) {
        return;
    }
    _undoStack.push_back(_TakeSnapshot());
    Snapshot snapshot = std::move(_redoStack.back());
    _redoStack.pop_back();
    _Restore(std::move(snapshot));
}

// --- Edit primitives -------------------------------------------------------------

void CodeEditor::_InsertText(std::string_view text)
{
    // Inserts at the caret and does not look at the anchor, so callers delete the selection first.
    // The rest of the caret's line is cut off, the pieces are added, and the rest goes behind the
    // last piece. Inserting "x\ny" at column 2 of "abcd" gives "abx" and "ycd" with the caret at
    // column 1 of the second line.
    std::int32_t line = _caret.line;
    const std::string tail = _lines[line].substr(_caret.column);
    _lines[line].erase(_caret.column);
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = text.find('\n', start);
        std::string_view piece = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
        if (!piece.empty() && piece.back() == '\r') {
            piece.remove_suffix(1);
        }
        _lines[line] += piece;
        if (feed == std::string_view::npos) {
            break;
        }
        _lines.insert(_lines.begin() + line + 1, std::string());
        ++line;
        start = feed + 1;
    }
    // Taken before the tail is added, so the caret ends up between the inserted text and the tail.
    const std::int32_t column = Size(_lines[line]);
    _lines[line] += tail;
    // _caret still marks the line where the insertion began, so this has to precede _MoveCaret.
    _LinesChanged(_caret.line, 1, line - _caret.line + 1);
    _MoveCaret(TextPosition{line, column}, false);
}

void CodeEditor::_DeleteRange(TextPosition a, TextPosition b)
{
    a = _Clamp(a);
    b = _Clamp(b);
    if (b < a) {
        std::swap(a, b);
    }
    if (a == b) {
        return;
    }
    _lines[a.line] = _lines[a.line].substr(0, a.column) + _lines[b.line].substr(b.column);
    _lines.erase(_lines.begin() + a.line + 1, _lines.begin() + b.line + 1);
    _LinesChanged(a.line, b.line - a.line + 1, 1);
    _MoveCaret(a, false);
}

bool CodeEditor::_DeleteSelection()
{
    if (!HasSelection()) {
        return false;
    }
    _DeleteRange(_anchor, _caret);
    return true;
}

// --- Edits -------------------------------------------------------------------------

void CodeEditor::_Backspace(bool byWord)
{
    if (HasSelection()) {
        _BeginEdit(EditKind::Other);
        _DeleteSelection();
        return;
    }
    // Nothing to delete at the start of the text; returning before _BeginEdit leaves history and
    // revision untouched.
    if (_caret == TextPosition{}) {
        return;
    }
    _BeginEdit(EditKind::Deleting);
    const std::string& line = _lines[_caret.line];
    const std::int32_t c = _caret.column;
    // Inside indentation on a line without tabs, one press goes back to the previous multiple of
    // 4: from column 6 to 4, from 4 to 0.
    if (!byWord && c > 0 && c <= LeadingBlanks(line) && line.find('\t') == std::string::npos) {
        _DeleteRange(TextPosition{_caret.line, (c - 1) / 4 * 4}, _caret);
    } else {
        _DeleteRange(_PreviousPosition(_caret, byWord), _caret);
    }
}

void CodeEditor::_DeleteForward(bool byWord)
{
    if (HasSelection()) {
        _BeginEdit(EditKind::Other);
        _DeleteSelection();
        return;
    }
    // The target is found first, so at the end of the text no undo step is made. At a line's end
    // the target is the start of the next line, and the deletion joins the two.
    const TextPosition next = _NextPosition(_caret, byWord);
    if (next == _caret) {
        return;
    }
    _BeginEdit(EditKind::Deleting);
    _DeleteRange(_caret, next);
}

void CodeEditor::_NewLine()
{
    _BeginEdit(EditKind::Other);
    _DeleteSelection();
    const std::string& line = _lines[_caret.line];
    // Takes over the indentation only as far as the caret, so breaking a line inside its blanks
    // does not add to them.
    std::string indent = line.substr(0, std::min(LeadingBlanks(line), _caret.column));
    std::string before = line.substr(0, _caret.column);
    // Cutting at the first '#' and trimming blanks lets "if a:  # note" still count as ending in a
    // colon, which adds one level of four spaces.
    before = before.substr(0, before.find('#'));
    while (!before.empty() && IsSpaceByte(static_cast<unsigned char>(before.back()))) {
        before.pop_back();
    }
    if (!before.empty() && before.back() == ':') {
        indent += "    ";
    }
    _InsertText("\n" + indent);
    _FinishEdit();
}

void CodeEditor::_InsertTab()
{
    _BeginEdit(EditKind::Other);
    _DeleteSelection();
    // Measured after the selection is gone, since that can move the caret. Spaces fill up to the
    // next multiple of 4: two from visual column 6, four from 4.
    const std::int32_t visual = _VisualColumn(_caret.line, _caret.column);
    _InsertText(std::string(static_cast<std::size_t>(4 - visual % 4), ' '));
    _FinishEdit();
}

void CodeEditor::_SelectedLineRange(std::int32_t& first, std::int32_t& last) const
{
    const TextPosition start = _SelectionStart();
    const TextPosition end = _SelectionEnd();
    first = start.line;
    last = end.line;
    // A selection that ends at the start of a line shows nothing selected there, so that line is
    // left out.
    if (last > first && end.column == 0) {
        --last;
    }
}

void CodeEditor::_IndentLines(bool outdent)
{
    _BeginEdit(EditKind::Other);
    std::int32_t first = 0;
    std::int32_t last = 0;
    _SelectedLineRange(first, last);
    for (std::int32_t i = first; i <= last; ++i) {
        std::string& line = _lines[i];
        std::int32_t shift = 0;
        if (!outdent) {
            // Empty lines get no trailing blanks, and their caret or anchor stays at column 0.
            if (line.empty()) {
                continue;
            }
            line.insert(0, "    ");
            shift = 4;
        } else {
            // Outdent removes one leading tab or up to four spaces, so a line with less
            // indentation loses just what it has.
            std::int32_t removed = 0;
            if (!line.empty() && line[0] == '\t') {
                removed = 1;
            } else {
                while (removed < 4 && removed < Size(line) && line[removed] == ' ') {
                    ++removed;
                }
            }
            line.erase(0, removed);
            shift = -removed;
        }
        // Caret and anchor move with the text of their line, so the selection keeps covering the
        // same characters; a column inside the removed blanks stops at 0.
        for (TextPosition* p : {&_caret, &_anchor}) {
            if (p->line == i) {
                p->column = std::max(0, p->column + shift);
            }
        }
    }
    _LinesChanged(first, last - first + 1, last - first + 1);
    _caret = _Clamp(_caret);
    _anchor = _Clamp(_anchor);
    _scrollToCaret = true;
    _FinishEdit();
}

void CodeEditor::_ToggleComment()
{
    _BeginEdit(EditKind::Other);
    std::int32_t first = 0;
    std::int32_t last = 0;
    _SelectedLineRange(first, last);
    bool allCommented = true;
    bool anyLine = false;
    std::int32_t indent = 0;
    // First pass: finds the smallest indentation and whether each non-blank line already starts
    // with '#'. One uncommented line is enough for the second pass to add a comment to them all.
    for (std::int32_t i = first; i <= last; ++i) {
        if (IsBlank(_lines[i])) {
            continue;
        }
        const std::int32_t blanks = LeadingBlanks(_lines[i]);
        indent = anyLine ? std::min(indent, blanks) : blanks;
        anyLine = true;
        allCommented = allCommented && _lines[i][blanks] == '#';
    }
    if (anyLine) {
        for (std::int32_t i = first; i <= last; ++i) {
            std::string& line = _lines[i];
            if (IsBlank(line)) {
                continue;
            }
            // Adding uses the common indentation, so the '#' signs line up and the deeper
            // indentation stays behind them: "    a" and "        b" become "    # a" and "    #
            // b". Removing looks up each line's own '#', and takes a following space with it.
            std::int32_t at = indent;
            std::int32_t shift = 2;
            if (allCommented) {
                at = LeadingBlanks(line);
                shift = (at + 1 < Size(line) && line[at + 1] == ' ') ? -2 : -1;
                line.erase(at, -shift);
            } else {
                line.insert(at, "# ");
            }
            for (TextPosition* p : {&_caret, &_anchor}) {
                // Positions before the '#' stay. When "# " is removed, a caret between the two
                // bytes would land one byte too far left, hence the lower limit.
                if (p->line == i && p->column >= at) {
                    p->column = std::max(at, p->column + shift);
                }
            }
        }
    }
    _LinesChanged(first, last - first + 1, last - first + 1);
    _caret = _Clamp(_caret);
    _anchor = _Clamp(_anchor);
    _FinishEdit();
}

void CodeEditor::_Copy(bool cut)
{
    _FinishEdit();
    if (!HasSelection()) {
        // Without a selection the whole line is taken; its LF makes a later paste at the start of
        // a line insert a line of its own.
        SetClipboardText(_lines[_caret.line] + "\n");
        if (!cut) {
            return;
        }
        _BeginEdit(EditKind::Other);
        const std::int32_t line = _caret.line;
        // The only line is emptied rather than erased, since _lines must keep one.
        if (_lines.size() == 1) {
            _lines[0].clear();
            _LinesChanged(0, 1, 1);
        } else if (line + 1 < static_cast<std::int32_t>(_lines.size())) {
            _lines.erase(_lines.begin() + line);
            _LinesChanged(line, 2, 1); // the next line takes its place
        } else {
            _lines.erase(_lines.begin() + line);
            // The last line has no successor to take its index, so the change is reported from the
            // line above.
            _LinesChanged(line - 1, 2, 1);
        }
        _MoveCaret(TextPosition{std::min(_caret.line, static_cast<std::int32_t>(_lines.size()) - 1), 0}, false);
    } else {
        SetClipboardText(_TextInRange(_anchor, _caret));
        if (!cut) {
            return;
        }
        _BeginEdit(EditKind::Other);
        _DeleteSelection();
    }
    _FinishEdit();
    _scrollToCaret = true;
}

void CodeEditor::_Paste()
{
    const std::string text = GetClipboardText();
    if (text.empty()) {
        return;
    }
    // Replacing the selection and inserting share this one step, so a single undo brings the
    // replaced text back.
    _BeginEdit(EditKind::Other);
    _DeleteSelection();
    _InsertText(text);
    _FinishEdit();
}

} // namespace tavik::ui::functions
