/*
 * Draws a strip of menu headers with one popup below it, and turns cursor and button events into
 * bound command handlers. Events arrive in outer coordinates, are stored as a local cursor
 * position, and are tested against header rectangles that are laid out afresh from the labels. The
 * index of the open menu, -1 when closed, decides whether a popup exists, and drawing, hovering
 * and pressing all depend on it. The event methods return whether the bar claims the event, so
 * that a caller can keep it from whatever lies beneath.
 */
#include "ui/menus/MenuBar.h"

#include "logging/Logger.h"

#include <algorithm>
#include <cmath>

namespace tavik::ui {
namespace {

constexpr render::Color kBarColor{0.15f, 0.18f, 0.23f, 1.0f};
constexpr render::Color kLineColor{0.28f, 0.33f, 0.42f, 1.0f};
constexpr render::Color kOpenHeaderColor{0.24f, 0.28f, 0.36f, 1.0f};
constexpr render::Color kHoverHeaderColor{0.22f, 0.26f, 0.33f, 1.0f};
constexpr render::Color kTextColor{0.95f, 0.97f, 0.98f, 1.0f};
constexpr render::Color kPopupColor{0.13f, 0.15f, 0.20f, 1.0f};
constexpr render::Color kHoverItemColor{0.24f, 0.28f, 0.36f, 1.0f};
constexpr render::Color kNoticeColor{0.98f, 0.70f, 0.40f, 1.0f};
constexpr float kFirstHeaderX = 4.0f;
constexpr float kNoticeGap = 24.0f;
constexpr float kTextSize = 14.0f;

// The shortcut hint becomes part of the label after four spaces and is only text: nothing here
// reacts to the keys. A null hint leaves the text as it is.
MenuBar::MenuItem Item(std::string text, char const* hint, MenuCommand command)
{
    if (hint)
        text += std::string("    ") + hint;
    return {std::move(text), command};
}

// The order here is the order on screen, and a position in these lists is the index used for the
// open menu and the hovered item.
std::vector<MenuBar::Menu> BuildMenus()
{
    return {
        {"File",
         {Item("New", nullptr, MenuCommand::New), Item("Open...", nullptr, MenuCommand::Open),
          Item("Import...", nullptr, MenuCommand::Import), Item("Save", "Ctrl+S", MenuCommand::Save),
          Item("Save As...", "Ctrl+Shift+S", MenuCommand::SaveAs), Item("Exit", nullptr, MenuCommand::Exit)}},
        {"Edit",
         {Item("Undo", "Ctrl+Z", MenuCommand::Undo), Item("Redo", "Ctrl+Shift+Z", MenuCommand::Redo),
          Item("Copy", "Ctrl+C", MenuCommand::Copy), Item("Paste", "Ctrl+V", MenuCommand::Paste),
          Item("Preferences...", nullptr, MenuCommand::Preferences)}},
        {"Help",
         {Item("Keyboard Shortcuts", nullptr, MenuCommand::KeyboardShortcuts),
          Item("About", nullptr, MenuCommand::About)}},
    };
}

} // namespace

MenuBar::MenuBar() : _menus(BuildMenus())
{
    SetTitle("Menu Bar");
    _LayoutHeaders();
}

MenuBar::~MenuBar() = default;

// A later handler replaces the earlier one, and an empty one unbinds the command, which is then
// only logged when chosen. Values outside the command range are ignored.
void MenuBar::Bind(MenuCommand command, std::function<void()> handler)
{
    int const index = static_cast<int>(command);
    if (index >= 0 && index < kMenuCommandCount)
        _handlers[static_cast<std::size_t>(index)] = std::move(handler);
}

void MenuBar::Close()
{
    _openMenu = -1;
    _hoverItem = -1;
}

bool MenuBar::ContainsBar(double x, double y) const
{
    float const localX = ToLocalX(x);
    float const localY = ToLocalY(y);
    return localX >= 0.0f && localX <= GetContentWidth() && localY >= 0.0f && localY < kHeight;
}

// While a popup is open every move is claimed, wherever the cursor is.
bool MenuBar::HandleCursorPos(double x, double y)
{
    _SetCursor(x, y);
    _UpdateHover();
    return IsOpen() || ContainsBar(x, y);
}

bool MenuBar::HandleMouseButton(int button, int action, double x, double y)
{
    _SetCursor(x, y);
    bool const onBar = _cursorX >= 0.0f && _cursorY >= 0.0f && _cursorY < kHeight;
    // Only a press (GLFW action 1) changes anything; other actions just report whether they belong
    // to the bar.
    if (action != 1)
        return onBar || IsOpen();

    _LayoutHeaders();
    int const header = _HeaderAt(_cursorX, _cursorY);
    bool const left = button == 0;
    if (!IsOpen()) {
        if (left && header >= 0) {
            // Opening a menu dismisses the notice shown beside the headers.
            _notice.clear();
            _openMenu = header;
            _UpdateHover();
            return true;
        }
        return onBar;
    }

    int const item = left ? _ItemAt(_cursorX, _cursorY) : -1;
    if (item >= 0) {
        // Saved first because Close resets the open menu to -1. Closing before the command runs
        // means its handler already finds the bar closed.
        int const menu = _openMenu;
        Close();
        _Execute(menu, item);
    } else if (left && header >= 0 && header != _openMenu) {
        // Hovering normally switches menus already; this covers a press that arrives without a
        // cursor move before it.
        _openMenu = header;
        _UpdateHover();
    } else if (!_PopupContains(_cursorX, _cursorY)) {
        // Reached by a press outside the popup, including one on the open menu's own header, which
        // thus toggles it shut. A right press inside the popup closes nothing.
        Close();
    }
    // With a menu open every press is claimed, even the one that closes it, so it does not also
    // act on what lies below.
    return true;
}

void MenuBar::Draw()
{
    _LayoutHeaders();
    float const width = GetContentWidth();
    Panel::Draw(0.0f, 0.0f, width, kHeight, kBarColor);
    Panel::Draw(0.0f, kHeight - 1.0f, width, 1.0f, kLineColor);
    for (std::size_t i = 0; i < _menus.size(); ++i) {
        // The rectangles run parallel to the menus, one for each in the same order, which the
        // layout call above ensures.
        Bounds const& header = _headerRects[i];
        int const index = static_cast<int>(i);
        if (index == _openMenu)
            Panel::Draw(header.x, 2.0f, header.width, 21.0f, kOpenHeaderColor);
        else if (index == _hoverHeader)
            Panel::Draw(header.x, 2.0f, header.width, 21.0f, kHoverHeaderColor);
        DrawText(_menus[i].label, header.x + 10.0f, 6.0f, kTextSize, kTextColor);
    }
    // Placed after the last header, so the notice moves along if menus are added or renamed.
    if (!_notice.empty() && !_headerRects.empty())
        DrawText(_notice, _headerRects.back().Right() + kNoticeGap, 6.0f, kTextSize, kNoticeColor);
    if (!IsOpen())
        return;
    Bounds const popup = _PopupBounds();
    Panel::Draw(popup, kPopupColor);
    auto const& items = _menus[static_cast<std::size_t>(_openMenu)].items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        float const top = popup.y + kItemHeight * static_cast<float>(i);
        if (static_cast<int>(i) == _hoverItem)
            Panel::Draw(popup.x, top, popup.width, kItemHeight, kHoverItemColor);
        DrawText(items[i].label, popup.x + 10.0f, top + 5.0f, kTextSize, kTextColor);
    }
    DrawBorder(popup, 2.0f, kLineColor);
}

void MenuBar::_SetCursor(double x, double y)
{
    _cursorX = ToLocalX(x);
    _cursorY = ToLocalY(y);
}

// Places the headers edge to edge. A label of four letters is 20 + 7.5 * 4 = 50 wide, so File
// covers 4 to 54 and Edit starts at 54.
void MenuBar::_LayoutHeaders()
{
    _headerRects.clear();
    float x = kFirstHeaderX;
    for (Menu const& menu : _menus) {
        // Estimated from the byte length, not measured: the strip does not
        // move when the font changes.
        float const width = 20.0f + 7.5f * static_cast<float>(menu.label.size());
        _headerRects.push_back({x, 0.0f, width, kHeight});
        x += width;
    }
}

int MenuBar::_HeaderAt(float x, float y) const
{
    for (std::size_t i = 0; i < _headerRects.size(); ++i) {
        Bounds const& r = _headerRects[i];
        // Right and bottom edges are excluded, so x = 54 belongs to Edit alone and neighbours
        // never both match.
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return static_cast<int>(i);
    }
    return -1;
}

// Hangs the popup under its header, so the headers must be laid out before. A menu without items
// still gets the height of one row.
Bounds MenuBar::_PopupBounds() const
{
    if (!IsOpen())
        return {};
    auto const count = _menus[static_cast<std::size_t>(_openMenu)].items.size();
    float const height = count == 0 ? kItemHeight : kItemHeight * static_cast<float>(count);
    return {_headerRects[static_cast<std::size_t>(_openMenu)].x, kHeight, kPopupWidth, height};
}

bool MenuBar::_PopupContains(float x, float y) const
{
    return IsOpen() && _PopupBounds().Contains(x, y);
}

int MenuBar::_ItemAt(float x, float y) const
{
    if (!_PopupContains(x, y))
        return -1;
    int const count = static_cast<int>(_menus[static_cast<std::size_t>(_openMenu)].items.size());
    // The popup of an empty menu still has an area to hit, and the clamp below would get an upper
    // bound of -1, under its lower one.
    if (count == 0)
        return -1;
    // A point two and a half rows below the bar gives 2, the third item; the clamp keeps a point
    // on the lower edge in the last row.
    int const index = static_cast<int>(std::trunc((y - kHeight) / kItemHeight));
    return std::clamp(index, 0, count - 1);
}

void MenuBar::_UpdateHover()
{
    _LayoutHeaders();
    _hoverHeader = _HeaderAt(_cursorX, _cursorY);
    // Sliding across the headers with a popup open switches menus.
    if (IsOpen() && _hoverHeader >= 0)
        _openMenu = _hoverHeader;
    // Comes after the switch above, because the hit test looks at the items of whichever menu is
    // now open.
    _hoverItem = IsOpen() ? _ItemAt(_cursorX, _cursorY) : -1;
}

// Both indices are used unchecked, so they must come from a successful hit test. A command without
// a handler leaves a log line such as "Menu: Help > About".
void MenuBar::_Execute(int menu, int item)
{
    Menu const& chosen = _menus[static_cast<std::size_t>(menu)];
    MenuItem const& entry = chosen.items[static_cast<std::size_t>(item)];
    auto const& handler = _handlers[static_cast<std::size_t>(entry.command)];
    if (handler) {
        handler();
        return;
    }
    logging::Logger::Log("Menu: " + chosen.label + " > " + entry.label, logging::LogLevel::Info);
}

} // namespace tavik::ui
