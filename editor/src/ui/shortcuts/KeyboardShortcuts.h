#pragma once

#include <string>
#include <vector>

namespace tavik::ui {

// One row of the "Keyboard Shortcuts" dialog: what it does, and the keys.
struct ShortcutEntry {
    std::string action;
    std::string shortcut;
};

struct ShortcutSection {
    std::string title;
    std::vector<ShortcutEntry> entries; // in display order
};

// The editor's shortcuts as display text, in titled sections. Text only: the
// keys are handled by the workspace and the panels, not through this table;
// the shortcuts dialog is its reader. Built on the first call (thread-safe),
// never changed; every call returns the same object.
const std::vector<ShortcutSection>& GetKeyboardShortcuts();

} // namespace tavik::ui
