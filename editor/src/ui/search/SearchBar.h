#pragma once

#include "ui/widgets/Bounds.h"

namespace tavik::ui {
class Panel;
}

namespace tavik::ui::functions {

class PanelSearch;

// Geometry, hover and drawing of a panel's search row: 26 logical pixels
// high from x 0, laid out by the component view at its SearchField
// component, which also passes it the cursor and clicks. Main thread.
class SearchBar {
public:
    static constexpr float kHeight = 26.0f;

    void Layout(float top, float width); // a width not above 0 becomes 0
    void OnCursorPos(float x, float y);  // hover of the close box
    bool Contains(float x, float y) const;
    bool HitClose(float x, float y) const;
    bool IsCloseHovered() const { return _closeHovered; }
    float GetTop() const { return _top; }
    float GetWidth() const { return _width; }
    // Row, field, query or placeholder, caret, match counter and close box.
    void Draw(Panel& panel, PanelSearch const& search) const;

private:
    Bounds _CloseBounds() const;

    float _top = 0.0f;
    float _width = 0.0f;
    bool _closeHovered = false;
};

} // namespace tavik::ui::functions
