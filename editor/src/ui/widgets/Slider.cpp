/*
 * Turns cursor positions into a value between minimum and maximum and draws the track, fill and
 * knob for it. A press uses the x stored by the last OnCursorPos, so moves must be reported before
 * the press. While _dragging is set, further moves update the value and call onChange.
 */
#include "ui/widgets/Slider.h"

#include "ui/widgets/WidgetPalette.h"

#include <algorithm>

namespace tavik::ui {

Slider::Slider() : BaseElement(120.0f, 18.0f) {}

bool Slider::Contains(float x, float y) const
{
    if (!_enabled) {
        return false;
    }
    return x >= _bounds.x && x <= _bounds.Right() && y >= _bounds.y - 4.0f && y <= _bounds.Bottom() + 4.0f;
}

float Slider::_Fraction() const
{
    // An empty range would divide by zero, so it counts as fraction 0.
    if (maximum - minimum <= 0.0) {
        return 0.0f;
    }
    return std::clamp(static_cast<float>((value - minimum) / (maximum - minimum)), 0.0f, 1.0f);
}

void Slider::_SetValueFromCursor(float x)
{
    if (!_enabled) {
        _dragging = false;
        return;
    }
    // Clamping lets a drag run past either end while the value stays at the limit.
    const float t = _bounds.width <= 0.0f ? 0.0f : std::clamp((x - _bounds.x) / _bounds.width, 0.0f, 1.0f);
    value = minimum + (maximum - minimum) * static_cast<double>(t);
    if (onChange) {
        onChange(value);
    }
}

void Slider::OnCursorPos(float x, float y)
{
    BaseElement::OnCursorPos(x, y);
    _cursorX = x;
    if (_dragging) {
        if (!_enabled) {
            _dragging = false;
        } else {
            _SetValueFromCursor(x);
        }
    }
}

void Slider::_OnLeftPress()
{
    if (!_enabled) {
        return;
    }
    _dragging = true;
    _SetValueFromCursor(_cursorX);
}

void Slider::Draw(DrawSurface& panel) const
{
    const Bounds& b = _bounds;
    const float f = _Fraction();
    const float trackY = b.y + (b.height - 6.0f) * 0.5f;
    panel.Draw(b.x, trackY, b.width, 6.0f, _enabled ? palette::kSliderTrack : palette::kSliderTrackDisabled);
    panel.Draw(b.x, trackY, b.width * f, 6.0f, _enabled ? palette::kSliderFill : palette::kSliderFillDisabled);
    // The knob is centred on the fill's end but kept inside the bounds: width 100 at fraction 1
    // gives 96, pulled back to 92.
    const float knobX = std::min(b.x + std::max(b.width - 8.0f, 0.0f), std::max(b.x, b.x + b.width * f - 4.0f));
    panel.Draw(knobX, b.y, 8.0f, b.height, _enabled ? palette::kSliderKnob : palette::kSliderKnobDisabled);
}

} // namespace tavik::ui
