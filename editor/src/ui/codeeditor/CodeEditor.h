#pragma once

#include "ui/widgets/Bounds.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::ui {
class DrawSurface;
}

namespace tavik::ui::functions {

// A place in the text: a line from 0 and a byte offset into its UTF-8 text.
struct TextPosition {
    std::int32_t line = 0;
    std::int32_t column = 0;

    friend bool operator==(const TextPosition&, const TextPosition&) = default;
    friend auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

// A multi-line editor for Python source inside a rectangle of a panel: the
// text model with caret and selection, edits with a 500-step undo history
// that groups runs of typing, the system clipboard, key and mouse input
// (GLFW codes, panel-local pixels) and drawing with Python colouring. Plain
// class; the scripting panel holds one per open document. Main thread only.
//
// Columns: a visual column counts one per code point (a malformed byte counts
// alone) and a tab advances to the next multiple of 4. Geometry: lines are
// 20 pixels high from 4 pixels below the top; the gutter is
// max(digits of the line count, 2) x charWidth + 20 wide; text starts 8
// pixels right of it.
class CodeEditor {
public:
    enum class EditKind : std::int32_t { Other = 0, Typing = 1, Deleting = 2 };

    // One undo or redo state. The lines are kept joined with LF (no line
    // holds one), so taking a step costs one allocation, not one per line.
    struct Snapshot {
        std::string text;
        TextPosition caret;
        TextPosition anchor;
        std::uint64_t revision = 0;
    };

    static constexpr std::size_t kMaxUndoSteps = 500;
    static constexpr float kLineHeight = 20.0f;
    static constexpr float kTopPadding = 4.0f;
    static constexpr float kFontSize = 14.0f;

    CodeEditor();

    // Split at LF (one CR before each LF dropped); an unmodified state with
    // no history, caret and scroll at the start.
    void SetText(std::string_view text);
    // Lines joined with LF, no line break after the last.
    std::string GetText() const;
    bool IsModified() const { return _revision != _savedRevision; }
    void MarkSaved() { _savedRevision = _revision; }

    // --- Input (panel-local pixels; GLFW keys, actions, modifier bits) ------
    void SetBounds(float x, float y, float width, float height);
    bool Contains(float x, float y) const;
    void SetFocused(bool focused);
    void OnTick(double seconds);
    bool OnScroll(double dy);
    bool OnKey(int key, int action, int mods);
    bool OnChar(unsigned int codepoint);
    bool OnMouseButton(int button, int action, int mods);
    bool OnCursorPos(float x, float y);

    // Background, gutter, current line, selection, coloured text, caret and
    // focus frame, in the monospace font at size 14.
    void Draw(DrawSurface& surface);

    // --- State, for the panel and for tests ---------------------------------
    const std::vector<std::string>& GetLines() const { return _lines; }
    TextPosition GetCaret() const { return _caret; }
    TextPosition GetAnchor() const { return _anchor; }
    bool HasSelection() const { return _caret != _anchor; }
    // Puts caret and anchor (clamped) as a mouse or key move would.
    void Select(TextPosition anchor, TextPosition caret);
    std::int32_t GetScrollLine() const { return _scrollLine; }
    std::int32_t GetScrollColumn() const { return _scrollColumn; }
    float GetCharWidth() const { return _charWidth; }
    bool IsFocused() const { return _focused; }
    bool IsDragging() const { return _dragging; }
    std::size_t GetUndoCount() const { return _undoStack.size(); }
    std::uint64_t GetRevision() const { return _revision; }
    // Multi-line string state at the start of every line, for the current text.
    const std::vector<std::uint8_t>& GetLineStates()
    {
        _UpdateLineStates();
        return _lineStates;
    }
    bool IsCaretVisible() const;

private:
    // Positions and movement.
    TextPosition _Clamp(TextPosition p) const;
    void _MoveCaret(TextPosition p, bool extend);
    void _MoveVertical(std::int32_t delta, bool extend);
    TextPosition _PreviousPosition(TextPosition p, bool byWord) const;
    TextPosition _NextPosition(TextPosition p, bool byWord) const;
    void _WordAt(TextPosition p, TextPosition& start, TextPosition& end) const;
    void _SelectAll();
    std::int32_t _VisualColumn(std::int32_t line, std::int32_t column) const;
    std::int32_t _ColumnFromVisual(std::int32_t line, std::int32_t visual) const;
    std::string _TextInRange(TextPosition a, TextPosition b) const;
    TextPosition _SelectionStart() const { return std::min(_caret, _anchor); }
    TextPosition _SelectionEnd() const { return std::max(_caret, _anchor); }
    TextPosition _EndOfText() const;

    // Geometry.
    std::int32_t _VisibleLineCount() const;
    std::int32_t _VisibleColumnCount() const;
    float _GutterWidth() const;
    float _TextLeft() const;
    TextPosition _PositionAt(float x, float y) const;
    void _ClampScroll();
    void _EnsureCaretVisible();

    // History.
    void _BeginEdit(EditKind kind);
    void _FinishEdit();
    Snapshot _TakeSnapshot() const;
    void _Restore(Snapshot snapshot);
    void _Undo();
    void _Redo();

    // Edits.
    void _InsertText(std::string_view text);
    void _DeleteRange(TextPosition a, TextPosition b);
    bool _DeleteSelection();
    void _Backspace(bool byWord);
    void _DeleteForward(bool byWord);
    void _NewLine();
    void _InsertTab();
    // The lines indent and comment act on, first to last inclusive.
    void _SelectedLineRange(std::int32_t& first, std::int32_t& last) const;
    void _IndentLines(bool outdent);
    void _ToggleComment();
    void _Copy(bool cut);
    void _Paste();

    // Keys.
    bool _MoveKey(int key, bool shift, bool control);

    // Drawing. Edits report the lines they replaced, so that recolouring
    // after a keystroke starts at the edit and stops where the old states
    // hold again; undo, redo and SetText recolour everything.
    void _LinesChanged(std::int32_t first, std::int32_t removed, std::int32_t inserted);
    void _UpdateLineStates();
    void _MeasureCharWidth(DrawSurface& surface);
    void _DrawLine(DrawSurface& surface, std::int32_t line, float rowTop, std::vector<std::uint8_t>& classes);

    std::vector<std::string> _lines;
    TextPosition _caret;
    TextPosition _anchor;
    std::int32_t _preferredColumn = 0;
    std::vector<Snapshot> _undoStack;
    std::vector<Snapshot> _redoStack;
    EditKind _lastEditKind = EditKind::Other;
    double _lastEditTime = -1.0;
    bool _editGroupOpen = false;
    std::uint64_t _revision = 0;
    std::uint64_t _savedRevision = 0;
    std::uint64_t _nextRevision = 1;
    std::vector<std::uint8_t> _lineStates;
    std::uint64_t _lineStatesRevision = ~std::uint64_t{0};
    bool _lineStatesAll = true;
    std::int32_t _lineStatesDirtyFrom = -1; // none
    std::int32_t _lineStatesDirtyTo = 0;   // end of the edited lines, exclusive
    Bounds _bounds;
    float _charWidth = 8.0f;
    std::int32_t _scrollLine = 0;
    std::int32_t _scrollColumn = 0;
    bool _scrollToCaret = false;
    bool _focused = false;
    bool _dragging = false;
    float _lastMouseX = -1.0f;
    float _lastMouseY = -1.0f;
    double _time = 0.0;
    double _blinkStart = 0.0;
    double _lastClickTime = -1.0;
    TextPosition _lastClickPosition;
};

// The system clipboard through GLFW (empty when it holds no text).
std::string GetClipboardText();
void SetClipboardText(const std::string& text);

} // namespace tavik::ui::functions
