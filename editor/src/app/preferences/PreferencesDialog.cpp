// The preferences dialog's row list: rebuilding, geometry, drawing, hit
// tests, clicks, keys and typed characters. The rows themselves come from
// PreferencesSections.cpp and PreferencesRendererSettings.cpp.
#include "app/preferences/PreferencesDialog.h"

#include "app/preferences/ElideFront.h"
#include "app/preferences/PreferencesStyle.h"
#include "render/Utf8.h"
#include "ui/dialogs/DialogStyle.h"

#include <algorithm>
#include <cmath>

namespace tavik::ui {

using namespace dialog_style;
using namespace preferences_style;

namespace {

// GLFW's key and action codes.
constexpr int kKeyEscape = 256;
constexpr int kKeyEnter = 257;
constexpr int kKeyBackspace = 259;
constexpr int kKeyKeypadEnter = 335;
constexpr int kPress = 1;
constexpr int kRepeat = 2;

constexpr float kHeadingTextX = 12.0f;
constexpr float kItemTextX = 24.0f;
constexpr float kRightInset = 16.0f; // buttons, drop-down fields and lists end here
constexpr float kTextRightInset = 12.0f;
constexpr float kButtonGap = 6.0f;
constexpr float kBoxSize = 12.0f;

// Appends the code point as one to four UTF-8 bytes: the first byte carries the length marker and
// the top bits, and each later byte carries six bits. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& text, unsigned codepoint)
{
    // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so U+FFFD is stored instead,
    // as EF BF BD.
    if ((codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF)
        codepoint = 0xFFFD;
    if (codepoint < 0x80) {
        text.push_back(static_cast<char>(codepoint));
    } else if (codepoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codepoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
    } else if (codepoint < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (codepoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (codepoint >> 18)));
        text.push_back(static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
    }
}

// Removes a whole code point, not a byte: first the trailing continuation bytes, then the byte
// that leads them. E2 82 AC disappears in one call, and an empty string stays empty.
void RemoveLastCharacter(std::string& text)
{
    while (!text.empty() && render::IsUtf8ContinuationByte(text.back()))
        text.pop_back();
    if (!text.empty())
        text.pop_back();
}

// Button widths are estimated from the label's bytes, not measured.
float ButtonWidth(const std::string& label) { return 7.5f * static_cast<float>(label.size()) + 20.0f; }

// Draws nothing when maxWidth is zero or less, because ElideFront then returns an empty string.
// Callers can therefore pass the difference of two positions without checking its sign.
void DrawShortened(DrawSurface& host, std::string_view text, float x, float y, float maxWidth,
                   const render::Color& color)
{
    const std::string shown = ElideFront(host, text, maxWidth);
    if (!shown.empty())
        host.DrawText(shown, x, y, PreferencesDialog::kTextSize, color);
}

} // namespace

// --- Geometry --------------------------------------------------------------------

float PreferencesDialog::_RowHeight(const Row& row)
{
    switch (row.kind) {
    case RowKind::Heading:
        return kHeadingHeight;
    case RowKind::Status:
        return kStatusHeight;
    case RowKind::Item:
        break;
    }
    return kItemHeight;
}

// Sums the same heights that _ForEachVisibleRow steps by; a new row kind needs its height in
// _RowHeight so that both stay in agreement.
float PreferencesDialog::_ContentHeight() const
{
    float height = 0.0f;
    for (const Row& row : _rows)
        height += _RowHeight(row);
    return height;
}

float PreferencesDialog::_ValueX() const
{
    const Bounds body = _BodyBounds();
    return body.x + 0.34f * body.width;
}

// The value column is a share of the body width: in a body 600 wide at x 0 it starts at 384 for a
// wide label and at 204 otherwise.
float PreferencesDialog::_ValueX(const Row& row) const
{
    const Bounds body = _BodyBounds();
    return body.x + (row.wideLabel ? 0.64f : 0.34f) * body.width;
}

// Calls fn with the index and top edge of each row that _IsInBody accepts, until fn returns true.
// Skipped rows still advance top. Drawing, hit tests and the choice list all take their positions
// from this walk, so what is drawn and what is clicked agree.
void PreferencesDialog::_ForEachVisibleRow(const std::function<bool(std::size_t, float)>& fn) const
{
    float top = _ContentTop();
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        const float height = _RowHeight(_rows[i]);
        if (_IsInBody(top, height) && fn(i, top))
            return;
        top += height;
    }
}

// Buttons are packed from the right edge, so a button's place depends on the widths of those after
// it. With the body ending at 600, a last button "Reset" is 7.5 * 5 + 20 = 57.5 wide and spans
// 526.5 to 584; the one before it ends at 520.5. An index past the last button gives empty bounds.
Bounds PreferencesDialog::_ButtonBounds(std::size_t row, std::size_t button, float top) const
{
    const std::vector<RowButton>& buttons = _rows[row].buttons;
    if (button >= buttons.size())
        return {};
    const Bounds body = _BodyBounds();
    float right = body.x + body.width - kRightInset;
    Bounds bounds;
    // The comparison happens before the decrement, so k runs from the last button down to the
    // requested one and the unsigned counter also stops correctly when button is 0.
    for (std::size_t k = buttons.size(); k-- > button;) {
        const float width = ButtonWidth(buttons[k].label);
        bounds = {right - width, top + 3.0f, width, kButtonHeight};
        right = bounds.x - kButtonGap;
    }
    return bounds;
}

// The field begins 6 pixels left of the value text to give it padding, and ends before the row's
// first button, or at the right inset when there are none.
Bounds PreferencesDialog::_ChoiceFieldBounds(std::size_t row, float top) const
{
    const Bounds body = _BodyBounds();
    const float left = _ValueX(_rows[row]) - 6.0f;
    const float right =
        _rows[row].buttons.empty() ? body.x + body.width - kRightInset : _ButtonBounds(row, 0, top).x - kButtonGap;
    return {left, top + 3.0f, right - left, kButtonHeight};
}

// Finds the row that the last rebuild marked as open. The result is empty when no visible row is
// marked, which can happen while _choiceListOpen is still set, so callers must test it.
std::optional<PreferencesDialog::ChoiceList> PreferencesDialog::_OpenChoiceListBounds() const
{
    std::optional<ChoiceList> found;
    _ForEachVisibleRow([&](std::size_t index, float top) {
        const Row& row = _rows[index];
        if (!row.choiceListOpen)
            return false;
        const Bounds body = _BodyBounds();
        const Bounds dialog = _DialogBounds();
        const float height = kChoiceHeight * static_cast<float>(row.choices.size());
        float listTop = top + _RowHeight(row);
        // The limit is the dialog's edge, not the body's, so the list may reach past the rows.
        // Five choices need 120 pixels: for a row from 400 to 428 in a dialog ending at 500, the
        // list would end at 548, so it opens upwards from 280.
        if (listTop + height > dialog.y + dialog.height)
            listTop = top - height; // no room below inside the dialog
        const float left = _ValueX(row) - 6.0f;
        const float right = body.x + body.width - kRightInset;
        found = ChoiceList{index, Bounds{left, listTop, right - left, height}};
        return true;
    });
    return found;
}

// Writes hit only when it returns true; otherwise the caller's value is left as it was.
bool PreferencesDialog::_ButtonAt(float x, float y, HitButton& hit) const
{
    bool found = false;
    _ForEachVisibleRow([&](std::size_t index, float top) {
        for (std::size_t button = 0; button < _rows[index].buttons.size(); ++button) {
            if (_ButtonBounds(index, button, top).Contains(x, y)) {
                hit = {index, button};
                found = true;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Returns -1 outside the body and on rows without onClick. A row owns its top edge but not its
// bottom edge, so a point on the border between two rows belongs to the lower one.
int PreferencesDialog::_SelectableRowAt(float x, float y) const
{
    if (!_BodyBounds().Contains(x, y))
        return -1;
    int found = -1;
    _ForEachVisibleRow([&](std::size_t index, float top) {
        if (y < top || y >= top + _RowHeight(_rows[index]))
            return false;
        if (_rows[index].onClick)
            found = static_cast<int>(index);
        // Stops even when the row is not selectable, since no other row can contain the same y.
        return true;
    });
    return found;
}

// --- Drawing ---------------------------------------------------------------------

void PreferencesDialog::_DrawBody(DrawSurface& host) const
{
    const std::optional<ChoiceList> list = _OpenChoiceListBounds();
    std::optional<HitButton> hoveredButton;
    int hoveredRow = -1;
    // While a list is open, a click can only choose from it or close it, so nothing beneath it is
    // highlighted as clickable.
    if (!list) {
        HitButton hit;
        if (_ButtonAt(_PointerX(), _PointerY(), hit))
            hoveredButton = hit;
        hoveredRow = _SelectableRowAt(_PointerX(), _PointerY());
    }
    int stripe = 0;
    _ForEachVisibleRow([&](std::size_t index, float top) {
        std::optional<std::size_t> button;
        if (hoveredButton && hoveredButton->row == index)
            button = hoveredButton->button;
        _DrawRow(host, index, top, list, static_cast<int>(index) == hoveredRow, button, stripe);
        return false;
    });
    // Drawn after the rows because it has to cover those it overlaps.
    if (list)
        _DrawChoiceList(host, *list);
}

void PreferencesDialog::_DrawRow(DrawSurface& host, std::size_t index, float top, const std::optional<ChoiceList>& list,
                                 bool hovered, std::optional<std::size_t> hoveredButton, int& stripe) const
{
    const Row& row = _rows[index];
    const Bounds body = _BodyBounds();
    const float height = _RowHeight(row);
    // True when the row and the open list overlap vertically. The comparisons are strict, so the
    // list's own row does not count: a row from 100 to 128 only touches a list starting at 128.
    // Overlapped rows end their text 6 pixels before the list and leave out their buttons and
    // drop-down field.
    const bool underList = list && list->bounds.y < top + height && top < list->bounds.Bottom();
    float right = underList ? list->bounds.x - 6.0f : body.x + body.width - kTextRightInset;

    if (row.kind == RowKind::Heading) {
        host.Draw(body.x, top, body.width, kHeadingHeight, kSectionBackground);
        host.DrawText(row.label, body.x + kHeadingTextX, top + 6.0f, kTextSize, kTextColor);
        // Each heading restarts the striping, so the first item below it is plain and the second
        // is striped.
        stripe = 0;
        return;
    }
    if (row.kind == RowKind::Status) {
        DrawShortened(host, row.value, body.x + kItemTextX, top + 4.0f, right - (body.x + kItemTextX),
                      row.valueColor);
        return;
    }

    if (hovered)
        host.Draw(body.x, top, body.width, kItemHeight, kHover);
    else if (stripe % 2 == 1)
        host.Draw(body.x, top, body.width, kItemHeight, kStripeBackground);
    // Hovered rows are counted too; otherwise the stripes below would swap as the pointer moves.
    ++stripe;

    float labelX = body.x + kItemTextX;
    if (row.radio || row.toggle) {
        // Centred in the row: (28 - 12) / 2 = 8 pixels from the top. The 6 pixel mark inside
        // leaves 3 pixels on each side.
        const Bounds box{labelX, top + (kItemHeight - kBoxSize) / 2.0f, kBoxSize, kBoxSize};
        host.DrawBorder(box, 1.0f, row.checked ? kAccentColor : kDimTextColor);
        if (row.checked)
            host.Draw(box.x + 3.0f, box.y + 3.0f, 6.0f, 6.0f, kAccentColor);
        labelX += 20.0f;
    }

    if (!underList) {
        right -= 4.0f;
        for (std::size_t k = 0; k < row.buttons.size(); ++k) {
            const Bounds b = _ButtonBounds(index, k, top);
            host.Draw(b, hoveredButton == k ? kHover : kControlBackground);
            host.DrawBorder(b, 1.0f, kBorderColor);
            const float width = host.MeasureTextWidth(row.buttons[k].label, kTextSize, render::Font::Ui);
            host.DrawText(row.buttons[k].label, b.x + (b.width - width) / 2.0f, b.y + (kButtonHeight - 14.0f) / 2.0f,
                          kTextSize, kTextColor);
            // Ends up left of the leftmost button, so the label and value below cannot run into
            // the buttons.
            right = std::min(right, b.x - kButtonGap);
        }
    }

    const float valueX = _ValueX(row);
    // With a value or an edit, the label stops 12 pixels before the value column, or earlier if
    // right is closer; without one it may use the whole row. For a body 600 wide at x 0, a plain
    // label has 204 - 12 - 24 = 168 pixels.
    const float labelWidth =
        (!row.value.empty() || row.editing) ? std::min(valueX - kTextRightInset, right) - labelX : right - labelX;
    DrawShortened(host, row.label, labelX, top + 7.0f, labelWidth, kTextColor);

    // A drop-down row under the list falls through to the plain value branch. If it shares the
    // list's value column, its remaining width is -12 and no value is drawn.
    if (!row.choices.empty() && !underList) {
        const Bounds field = _ChoiceFieldBounds(index, top);
        host.Draw(field, kControlBackground);
        host.DrawBorder(field, 1.0f, row.choiceListOpen ? kAccentColor : kBorderColor);
        const float arrowX = field.x + field.width - 16.0f;
        DrawShortened(host, row.value, valueX, top + 7.0f, arrowX - valueX, row.valueColor);
        // Three bars, 10, 6 and 2 pixels wide, stacked to form an arrow pointing down.
        for (int i = 0; i < 3; ++i)
            host.Draw(arrowX + 2.0f * i, field.y + field.height / 2.0f - 3.0f + 2.0f * i, 10.0f - 4.0f * i, 2.0f,
                      kDimTextColor);
    } else if (row.editing) {
        const Bounds box{valueX - 4.0f, top + 3.0f, right - valueX + 4.0f, kButtonHeight};
        host.DrawBorder(box, 1.0f, kAccentColor);
        // Shortening from the front keeps the end of the text in view, where typing happens. The
        // 12 pixels held back leave room for the caret inside the box.
        const std::string shown = ElideFront(host, row.value, box.width - 12.0f);
        if (!shown.empty())
            host.DrawText(shown, valueX, top + 7.0f, kTextSize, row.valueColor);
        const float caretX = valueX + host.MeasureTextWidth(shown, kTextSize, render::Font::Ui) + 1.0f;
        host.Draw(caretX, box.y + 3.0f, 1.5f, box.height - 6.0f, kTextColor);
    } else if (!row.value.empty()) {
        DrawShortened(host, row.value, valueX, top + 7.0f, right - valueX, row.valueColor);
    }
}

void PreferencesDialog::_DrawChoiceList(DrawSurface& host, const ChoiceList& list) const
{
    const Row& row = _rows[list.row];
    host.Draw(list.bounds, kBackground);
    for (std::size_t i = 0; i < row.choices.size(); ++i) {
        const Bounds entry{list.bounds.x, list.bounds.y + kChoiceHeight * static_cast<float>(i), list.bounds.width,
                           kChoiceHeight};
        if (entry.Contains(_PointerX(), _PointerY()))
            host.Draw(entry, kHover);
        // The current choice is recognised by comparing text, so it is accented only if the row's
        // formatted value equals the choice string exactly.
        host.DrawText(row.choices[i], _ValueX(row), entry.y + 5.0f, kTextSize,
                      row.choices[i] == row.value ? kAccentColor : kTextColor);
    }
    host.DrawBorder(list.bounds, 1.0f, kAccentColor);
}

// --- Status lines and rebuilding ---------------------------------------------------

void PreferencesDialog::_SetStatus(SectionId section, std::string text, bool error)
{
    // Only stores the message, replacing the section's previous one. It becomes visible at the
    // next _Rebuild, so set it before rebuilding.
    _status[static_cast<int>(section)] = {std::move(text), error};
}

// The line appears wherever _rows ends at the time of the call, so its place among the rows
// depends on when the section is built.
void PreferencesDialog::_AddStatus(SectionId section)
{
    const SectionStatus& status = _status[static_cast<int>(section)];
    if (status.text.empty())
        return;
    Row row;
    row.kind = RowKind::Status;
    row.value = status.text;
    row.valueColor = status.error ? kErrorColor : kNoticeColor;
    _rows.push_back(std::move(row));
}

// Destroys every row together with its functions, so references and indices into _rows do not
// survive this call. What must outlast it lives outside the rows: _status, _edit and the identity
// of the open choice list.
void PreferencesDialog::_Rebuild()
{
    _rows.clear();
    _BuildGeneral();
    _BuildViewport();
    _BuildScripting();
    _Relayout();
}

// --- Opening, closing and input ----------------------------------------------------

void PreferencesDialog::_OnOpen()
{
    // Leftovers of an earlier opening are cleared before the rebuild, because the rows are built
    // from this state.
    _status = {};
    _edit = {};
    _choiceListOpen = false;
    _choiceRendererId = {};
    _choiceSettingKey = {};
    _Rebuild();
}

void PreferencesDialog::_OnClose()
{
    // A pending edit is saved on closing. A rejected one stays active after _CommitEdit, so it has
    // to be dropped explicitly.
    if (_edit.active && !_CommitEdit())
        _CancelEdit();
}

void PreferencesDialog::_OnClick(float x, float y)
{
    // An open list takes the whole click: inside it chooses, outside it only closes the list,
    // without acting on the row under the pointer.
    if (_choiceListOpen) {
        const std::optional<ChoiceList> list = _OpenChoiceListBounds();
        if (list && list->bounds.Contains(x, y)) {
            const Row& row = _rows[list->row];
            const std::size_t last = row.choices.size() - 1;
            // A click 50 pixels below the top gives 50 / 24, so index 2. The bottom edge of a
            // three-entry list gives 72 / 24 = 3, which is limited to the last index, 2.
            const auto index =
                std::min(static_cast<std::size_t>(std::floor((y - list->bounds.y) / kChoiceHeight)), last);
            // Choosing rebuilds the rows, which destroys the row's own function.
            const std::function<void(std::size_t)> choose = row.onChoose;
            if (choose)
                choose(index);
            return;
        }
        _CloseChoiceList();
        return;
    }

    // Copied before the edit is committed: committing rebuilds the rows.
    std::function<void()> action;
    HitButton hit;
    // Buttons are tested before rows, so a click on a button does not also trigger the row's
    // onClick.
    if (_ButtonAt(x, y, hit)) {
        action = _rows[hit.row].buttons[hit.button].action;
    } else if (const int row = _SelectableRowAt(x, y); row >= 0) {
        // Clicking the row being edited keeps the edit and its text.
        if (_rows[static_cast<std::size_t>(row)].editing)
            return;
        action = _rows[static_cast<std::size_t>(row)].onClick;
    }
    // The edit ends before the action runs, so the action works on stored values. "Reset" on the
    // edited row therefore first tries to save the text and then clears the override.
    if (_edit.active && !_CommitEdit())
        _CancelEdit();
    if (action)
        action();
}

// Returns true when the key was used here. During an edit that covers every key, releases
// included; with neither an edit nor a list to close, the key is left to the caller.
bool PreferencesDialog::_OnKey(int key, int action, int)
{
    if (_choiceListOpen && key == kKeyEscape && action == kPress) {
        _CloseChoiceList();
        return true;
    }
    if (!_edit.active)
        return false;
    if (action != kPress && action != kRepeat)
        return true;
    if (key == kKeyEscape) {
        if (action == kPress)
            _CancelEdit();
    } else if (key == kKeyEnter || key == kKeyKeypadEnter) {
        // The result can be ignored: a rejected value leaves the edit open with an error in the
        // status line, so the user can correct it.
        _CommitEdit();
    } else if (key == kKeyBackspace) {
        RemoveLastCharacter(_edit.text);
        _Rebuild();
    }
    return true;
}

// Characters go to the end of the text, matching the caret and Backspace. Nothing is validated
// until _CommitEdit, and the rebuild copies the new text into the row.
void PreferencesDialog::_OnChar(unsigned codepoint)
{
    if (!_edit.active)
        return;
    AppendUtf8(_edit.text, codepoint);
    _Rebuild();
}

} // namespace tavik::ui
