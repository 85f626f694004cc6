#pragma once

#include "ui/widgets/BaseElement.h"

#include <functional>

namespace tavik::ui {

// A horizontal, stepless slider. A press jumps the value to the cursor and
// starts a drag that follows every cursor move until the next left release.
class Slider : public BaseElement {
public:
    Slider();

    bool Contains(float x, float y) const override; // 4 px of tolerance above and below
    void Draw(DrawSurface& panel) const override;
    void OnCursorPos(float x, float y) override;
    bool IsDragging() const { return _dragging; }

    double minimum = 0.0;
    double maximum = 1.0;
    double value = 0.0;
    std::function<void(double)> onChange;

protected:
    void _OnLeftPress() override;
    void _OnLeftRelease() override { _dragging = false; }

private:
    float _Fraction() const;
    void _SetValueFromCursor(float x);

    float _cursorX = 0.0f;
    bool _dragging = false;
};

} // namespace tavik::ui
