/*
 * Implements the popup half of a dropdown: where the list lies, which row the cursor is on and
 * what a left press does. OnCursorPos stores the row in _hoveredOption and a later press acts on
 * that stored row, so the cursor position must be reported before the press. Drawing and hit
 * testing share _PopupBounds, so rows are hit where they are drawn.
 */
#include "ui/widgets/DropdownButton.h"

#include "ui/widgets/WidgetPalette.h"

#include <algorithm>

namespace tavik::ui {

namespace {
// An empty list still takes one row, which Draw fills with "No options".
int RowCount(const std::vector<std::string>& options) { return options.empty() ? 1 : static_cast<int>(options.size()); }
} // namespace

Bounds DropdownButton::_PopupBounds() const
{
    const Bounds& b = _bounds;
    const float height = b.height * static_cast<float>(RowCount(options));
    const bool limited = _popupArea.width > 0.0f && _popupArea.height > 0.0f;
    const float width = std::max(b.width, popupWidth);
    float x = b.x;
    if (width > b.width) {
        x = b.Right() - width;
        if (limited) {
            x = std::max(x, _popupArea.x);
        }
    }
    const Bounds below{x, b.y + b.height, width, height};
    // Above only when it cannot fit below and there is more room above: a
    // list running off the window's bottom edge could not be chosen from.
    if (limited && below.Bottom() > _popupArea.Bottom() && b.y - _popupArea.y > _popupArea.Bottom() - below.y) {
        return {x, b.y - height, width, height};
    }
    return below;
}

int DropdownButton::_OptionIndexAt(float px, float py) const
{
    const float h = _bounds.height;
    // Without options the placeholder row is not a choice, and a zero height would divide by zero
    // below.
    if (options.empty() || h <= 0.0f) {
        return -1;
    }
    const Bounds popup = _PopupBounds();
    if (px < popup.x || px > popup.Right() || py < popup.y || py > popup.Bottom()) {
        return -1;
    }
    // The bottom edge belongs to the last row.
    const int n = static_cast<int>(options.size());
    // With h 20 and the popup at y 20, py 45 gives 25 / 20, row 1; py 80 gives 3, clamped to 2 for
    // three rows.
    return std::clamp(static_cast<int>((py - popup.y) / h), 0, n - 1);
}

bool DropdownButton::Contains(float x, float y) const
{
    return BaseElement::Contains(x, y) || (_open && _OptionIndexAt(x, y) >= 0);
}

void DropdownButton::OnCursorPos(float x, float y)
{
    BaseElement::OnCursorPos(x, y);
    _hoveredOption = _open ? _OptionIndexAt(x, y) : -1;
}

void DropdownButton::Close()
{
    _open = false;
    _hoveredOption = -1;
}

void DropdownButton::_OnLeftPress()
{
    const int n = static_cast<int>(options.size());
    // The row is checked against the current size because options is public and may have shrunk
    // since the last cursor move.
    if (_open && _hoveredOption >= 0 && _hoveredOption < n) {
        // Close resets _hoveredOption, so the index is copied first; onSelect then runs with the
        // list already closed.
        const int chosen = _hoveredOption;
        Close();
        if (onSelect) {
            onSelect(chosen);
        }
    } else if (_hovered) {
        _open = !_open;
        if (!_open) {
            _hoveredOption = -1;
        }
    } else {
        Close();
    }
}

void DropdownButton::Draw(DrawSurface& panel) const
{
    Button::Draw(panel);
    if (!_open) {
        return;
    }
    const Bounds popup = _PopupBounds();
    panel.Draw(popup, palette::kPopupFill);
    const float rowHeight = _bounds.height;
    const int rows = RowCount(options);
    for (int i = 0; i < rows; ++i) {
        const float top = popup.y + static_cast<float>(i) * rowHeight;
        if (i == _hoveredOption) {
            panel.Draw(popup.x, top, popup.width, rowHeight, palette::kPopupHoveredRow);
        }
        const std::string_view text = options.empty() ? std::string_view("No options") : std::string_view(options[i]);
        DrawControlLabel(panel, text, popup.x + 8.0f, top + (rowHeight - palette::kLabelSize) * 0.5f);
    }
    DrawControlBorder(panel, popup, false);
}

} // namespace tavik::ui
