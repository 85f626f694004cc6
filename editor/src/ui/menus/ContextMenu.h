#pragma once

#include "ui/panels/ContextMenuItem.h"
#include "ui/widgets/Bounds.h"

#include <vector>

namespace tavik::ui {

class Panel;

// The one popup list the workspace opens at the cursor: a panel's own
// entries (Panel::BuildContextMenu) or the Split / Unify menu of a divider.
// Not a panel: it draws on a host panel that covers the window, in that
// host's local coordinates. It is open exactly while it holds items. Main
// thread only.
class ContextMenu {
public:
    static constexpr float kWidth = 132.0f;
    static constexpr float kRowHeight = 26.0f;

    // Takes the items; placed at (x, y), moved left and up to stay inside the
    // area. An empty list leaves the menu closed.
    void Open(std::vector<ContextMenuItem> items, float x, float y, float areaWidth, float areaHeight);
    void Close();
    bool IsOpen() const { return _open; }

    void Draw(Panel& host) const;
    void OnCursorPos(float x, float y);
    // GLFW button and action; true when the menu was open. A left press on
    // an enabled item closes the menu, then runs the item's action.
    bool OnMouseButton(int button, int action);
    bool Contains(float x, float y) const;

    float GetX() const { return _x; }
    float GetY() const { return _y; }
    int GetHoverItem() const { return _hoverItem; }
    std::vector<ContextMenuItem> const& GetItems() const { return _items; }

private:
    int _ItemAt(float x, float y) const;
    float _Height() const;
    Bounds _Bounds() const;

    std::vector<ContextMenuItem> _items;
    float _x = 0.0f;
    float _y = 0.0f;
    int _hoverItem = -1;
    bool _open = false;
};

} // namespace tavik::ui
