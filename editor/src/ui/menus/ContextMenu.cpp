/*
 * Keeps a popup list of fixed-height rows, placed once when it opens and then drawn on a host
 * panel. Drawing and hit-testing both derive the rows from the same stored origin and item list. A
 * press acts on the row last hovered and carries no position of its own, so cursor moves must be
 * passed on before the press.
 */
#include "ui/menus/ContextMenu.h"

#include "ui/panels/Panel.h"

#include <algorithm>
#include <cmath>

namespace tavik::ui {
namespace {

constexpr render::Color kFillColor{0.13f, 0.15f, 0.20f, 1.0f};
constexpr render::Color kBorderColor{0.28f, 0.33f, 0.42f, 1.0f};
constexpr render::Color kHoverColor{0.24f, 0.28f, 0.36f, 1.0f};
constexpr render::Color kEnabledText{0.95f, 0.97f, 0.98f, 1.0f};
constexpr render::Color kDisabledText{0.45f, 0.50f, 0.58f, 1.0f};

// Keeps one axis inside the area: 750 wanted in 800 with a menu of 132 gives 668. A menu larger
// than the area starts at 0 and runs over the far edge.
float Place(float wanted, float areaExtent, float menuExtent)
{
    if (wanted < 0.0f)
        return 0.0f;
    return std::min(wanted, std::max(0.0f, areaExtent - menuExtent));
}

} // namespace

void ContextMenu::Open(std::vector<ContextMenuItem> items, float x, float y, float areaWidth, float areaHeight)
{
    _items = std::move(items);
    _open = !_items.empty();
    _x = Place(x, areaWidth, kWidth);
    _y = Place(y, areaHeight, _Height());
    // Comes last because the hit test reads the open flag, the items and the final origin.
    _hoverItem = _open ? _ItemAt(x, y) : -1;
}

void ContextMenu::Close()
{
    _open = false;
    _hoverItem = -1;
    _items.clear();
}

void ContextMenu::Draw(Panel& host) const
{
    if (!_open)
        return;
    Bounds const bounds = _Bounds();
    host.Draw(bounds, kFillColor);
    for (std::size_t i = 0; i < _items.size(); ++i) {
        float const top = _y + kRowHeight * static_cast<float>(i);
        ContextMenuItem const& item = _items[i];
        if (static_cast<int>(i) == _hoverItem && item.enabled)
            host.Draw(_x, top, kWidth, kRowHeight, kHoverColor);
        host.DrawText(item.label, _x + 10.0f, top + 6.0f, 14.0f, item.enabled ? kEnabledText : kDisabledText);
    }
    host.DrawBorder(bounds, 2.0f, kBorderColor);
}

void ContextMenu::OnCursorPos(float x, float y) { _hoverItem = _open ? _ItemAt(x, y) : -1; }

bool ContextMenu::OnMouseButton(int button, int action)
{
    bool const wasOpen = _open;
    if (!_open || action != 1)
        return wasOpen;
    if (button != 0 || _hoverItem < 0) {
        Close();
        return wasOpen;
    }
    // Copied first: the action may open the menu again, which replaces the items.
    ContextMenuItem const chosen = _items[static_cast<std::size_t>(_hoverItem)];
    // A press on a disabled row is swallowed and the menu stays open.
    if (!chosen.enabled)
        return wasOpen;
    // Closed before the action runs; closing afterwards would shut a menu that the action had just
    // opened.
    Close();
    if (chosen.action)
        chosen.action();
    return wasOpen;
}

bool ContextMenu::Contains(float x, float y) const { return _open && _Bounds().Contains(x, y); }

int ContextMenu::_ItemAt(float x, float y) const
{
    if (!Contains(x, y))
        return -1;
    int const index = static_cast<int>(std::trunc((y - _y) / kRowHeight));
    // A point exactly on the lower edge divides to one past the last row: with 3 rows, 78 / 26 = 3
    // becomes 2.
    return std::clamp(index, 0, static_cast<int>(_items.size()) - 1);
}

float ContextMenu::_Height() const { return kRowHeight * static_cast<float>(_items.size()); }

Bounds ContextMenu::_Bounds() const { return {_x, _y, kWidth, _Height()}; }

} // namespace tavik::ui
