#pragma once

#include "ui/menus/MenuCommand.h"

#include <functional>

namespace tavik::app {

class DocumentCommands;

// The commands of the menu bar that belong to the window rather than the
// document: the workspace fills them in (the dialogs over the whole window,
// asking the window to close).
struct WindowCommands {
    std::function<void()> exit;
    std::function<void()> openPreferences;
    std::function<void()> openKeyboardShortcuts;
    std::function<void()> openAbout;
};

// Binds one handler each to the menu commands 1 to 12 through `bind` (the
// workspace passes MenuBar::Bind); "New" (0) gets none and does nothing.
// Called once by Workspace::Init; the handlers keep references to `document`
// and copies of `window`, and live as long as the menu bar.
using MenuCommandBinder = std::function<void(ui::MenuCommand, std::function<void()>)>;
void BindMenuCommands(const MenuCommandBinder& bind, DocumentCommands& document, const WindowCommands& window);

} // namespace tavik::app
