/*
 * Holds the state shared by the widgets and turns raw mouse events into the _OnLeftPress and
 * _OnLeftRelease hooks. A press carries no position, so widgets rely on the hover flag from the
 * last OnCursorPos, which must therefore come first; moving or resizing the widget does not
 * refresh it.
 */
#include "ui/widgets/BaseElement.h"

#include "ui/widgets/WidgetPalette.h"

namespace tavik::ui {

BaseElement::BaseElement(float width, float height) : _bounds{0.0f, 0.0f, width, height} {}

bool BaseElement::Contains(float x, float y) const { return _bounds.Contains(x, y); }

void BaseElement::OnCursorPos(float x, float y) { _hovered = _bounds.Contains(x, y); }

void BaseElement::SetPosition(float x, float y)
{
    _bounds.x = x;
    _bounds.y = y;
}

void BaseElement::SetSize(float width, float height)
{
    _bounds.width = width;
    _bounds.height = height;
}

void BaseElement::OnMouseButton(int button, int action, int mods)
{
    if (button != 0) {
        return;
    }
    if (action == 1) {
        if (_enabled) {
            // Stored before the hook runs, so a click handler can already read them.
            _pressModifiers = mods;
            _OnLeftPress();
        }
    } else if (action == 0) {
        // Not gated by _enabled, so a widget disabled during a press still gets its release.
        _OnLeftRelease();
    }
}

void BaseElement::DrawControlFrame(DrawSurface& panel, const Bounds& r) const
{
    panel.Draw(r, palette::kControlFill);
    DrawControlBorder(panel, r, _hovered);
}

void BaseElement::DrawControlBorder(DrawSurface& panel, const Bounds& r, bool highlighted)
{
    panel.DrawBorder(r, palette::kBorderWidth, highlighted ? palette::kBorderHighlighted : palette::kBorder);
}

void BaseElement::DrawControlLabel(DrawSurface& panel, std::string_view text, float x, float y)
{
    panel.DrawText(text, x, y, palette::kLabelSize, palette::kLabelText);
}

} // namespace tavik::ui
