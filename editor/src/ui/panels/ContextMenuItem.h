#pragma once

#include <functional>
#include <string>

namespace tavik::ui {

// One entry of a context menu, made by Panel::BuildContextMenu and shown by
// the context menu; `action` runs on the main thread when the entry is chosen.
struct ContextMenuItem {
    std::string label;
    std::function<void()> action;
    bool enabled = true; // a disabled entry is shown but cannot be chosen
};

} // namespace tavik::ui
