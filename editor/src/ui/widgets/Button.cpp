/*
 * Runs onClick synchronously from a left press and draws the button as icon with label, icon alone
 * or label alone. Hover comes from the last OnCursorPos.
 */
#include "ui/widgets/Button.h"

#include "ui/widgets/WidgetPalette.h"

#include <algorithm>

namespace tavik::ui {

Button::Button() : BaseElement(80.0f, 28.0f) {}

void Button::_OnLeftPress()
{
    // Acted on at once; the release does nothing.
    if (_enabled && _hovered && onClick) {
        onClick();
    }
}

void Button::Draw(DrawSurface& panel) const
{
    const Bounds& b = _bounds;
    panel.Draw(b, palette::kControlFill);
    DrawControlBorder(panel, b, _enabled && _hovered);
    const render::Color tint = _enabled ? iconColor : palette::kIconDisabled;
    const float x0 = b.x + 8.0f;
    const float y0 = b.y + (b.height - palette::kLabelSize) * 0.5f;
    const bool hasIcon = !icon.empty();
    // The label starts 26 pixels from the left edge: 8 padding, 14 icon, 4 gap.
    if (hasIcon && !label.empty()) {
        panel.DrawImage(icon, x0, y0, 14.0f, 14.0f, tint);
        DrawControlLabel(panel, label, x0 + 14.0f + 4.0f, y0);
    } else if (hasIcon) {
        // Centred and never larger than the button: at 80 by 28 the side is 18, at offset (31, 5).
        const float side = std::min({b.height, b.width, 18.0f});
        panel.DrawImage(icon, b.x + (b.width - side) * 0.5f, b.y + (b.height - side) * 0.5f, side, side, tint);
    } else if (!label.empty()) {
        DrawControlLabel(panel, label, x0, y0);
    }
}

} // namespace tavik::ui
