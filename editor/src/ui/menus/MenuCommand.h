#pragma once

#include <cstdint>

namespace tavik::ui {

// The items of the menu bar, by the index of their handler. The workspace
// binds a handler to each value it answers (MenuBar::Bind); the order is the
// menus' order, File, Edit, Help.
enum class MenuCommand : std::int32_t {
    New = 0,
    Open = 1,
    Import = 2,
    Save = 3,
    SaveAs = 4,
    Exit = 5,
    Undo = 6,
    Redo = 7,
    Copy = 8,
    Paste = 9,
    Preferences = 10,
    KeyboardShortcuts = 11,
    About = 12,
};

inline constexpr int kMenuCommandCount = 13;

} // namespace tavik::ui
