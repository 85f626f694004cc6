#pragma once

#include "ui/menus/MenuCommand.h"
#include "ui/panels/Panel.h"
#include "ui/widgets/Bounds.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tavik::ui {

// The File, Edit and Help menus across the top of the window. The workspace
// owns one for its whole life, binds a handler per command at start-up,
// gives it the whole window as bounds (its popups draw below the 26-pixel
// strip), feeds it cursor moves and buttons before the panels, and draws it
// after them every frame. One popup is open at a time. Main thread only.
//
// Coordinates handed in are window pixels; the bar keeps panel-local
// logical pixels (ToLocalX / ToLocalY).
class MenuBar final : public Panel {
public:
    struct MenuItem {
        std::string label; // item text, then four spaces and the shortcut hint if any
        MenuCommand command = MenuCommand::New;
    };
    struct Menu {
        std::string label;
        std::vector<MenuItem> items;
    };

    static constexpr float kHeight = 26.0f;
    static constexpr float kPopupWidth = 180.0f;
    static constexpr float kItemHeight = 24.0f;

    MenuBar();
    ~MenuBar() override;

    // Replaces the command's handler; it runs after its popup has closed.
    void Bind(MenuCommand command, std::function<void()> handler);
    float GetHeight() const { return kHeight; }
    bool IsOpen() const { return _openMenu >= 0; }
    void Close();

    // Whether a window point lies on the strip.
    bool ContainsBar(double x, double y) const;
    // True (consumed) while a popup is open or the point is on the strip.
    bool HandleCursorPos(double x, double y);
    // GLFW button and action; true when the bar used the event.
    bool HandleMouseButton(int button, int action, double x, double y);

    void Draw() override;

    // A failure line shown on the strip right of the headers until the next
    // one replaces it or a menu is opened; empty clears it.
    void SetNotice(std::string text) { _notice = std::move(text); }
    std::string const& GetNotice() const { return _notice; }

    // For tests and the drawing code: the laid-out header rectangles and
    // which menu, header and item are open or hovered (-1 for none).
    std::vector<Menu> const& GetMenus() const { return _menus; }
    std::vector<Bounds> const& GetHeaderRects() const { return _headerRects; }
    int GetOpenMenu() const { return _openMenu; }
    int GetHoverHeader() const { return _hoverHeader; }
    int GetHoverItem() const { return _hoverItem; }

private:
    void _SetCursor(double x, double y);
    void _LayoutHeaders();
    int _HeaderAt(float x, float y) const;
    int _ItemAt(float x, float y) const;
    void _UpdateHover();
    bool _PopupContains(float x, float y) const;
    Bounds _PopupBounds() const;
    void _Execute(int menu, int item);

    std::array<std::function<void()>, kMenuCommandCount> _handlers;
    std::vector<Menu> _menus;
    std::vector<Bounds> _headerRects;
    int _openMenu = -1;
    int _hoverHeader = -1;
    int _hoverItem = -1;
    float _cursorX = -1.0f;
    float _cursorY = -1.0f;
    std::string _notice;
};

} // namespace tavik::ui
