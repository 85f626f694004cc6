/*
 * Toggles on a press anywhere in the hovered bounds, label included, while drawing only the small
 * box as a frame.
 */
#include "ui/widgets/Checkbox.h"

#include "ui/widgets/WidgetPalette.h"

namespace tavik::ui {

Checkbox::Checkbox() : BaseElement(60.0f, 22.0f) {}

Bounds Checkbox::GetBoxBounds() const
{
    // Centred vertically: height 22 puts the box 4 pixels down.
    return {_bounds.x, _bounds.y + (_bounds.height - 14.0f) * 0.5f, 14.0f, 14.0f};
}

void Checkbox::_OnLeftPress()
{
    if (!_hovered) {
        return;
    }
    // Flipped before the callback, so onToggle sees the new state.
    checked = !checked;
    if (onToggle) {
        onToggle(checked);
    }
}

void Checkbox::Draw(DrawSurface& panel) const
{
    const Bounds box = GetBoxBounds();
    DrawControlFrame(panel, box);
    if (checked) {
        panel.Draw(box.x + 4.0f, box.y + 4.0f, box.width - 8.0f, box.height - 8.0f, palette::kCheckMark);
    }
    if (!label.empty()) {
        DrawControlLabel(panel, label, box.x + box.width + 6.0f, _bounds.y + (_bounds.height - palette::kLabelSize) * 0.5f);
    }
}

} // namespace tavik::ui
