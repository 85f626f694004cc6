#pragma once

#include <pxr/tf/token.h>

#include <string_view>

namespace tavik::ui {

// What a component passes to the handler of its command. Filled by the
// component's command function (widget callbacks, tree-view rows, context
// menu entries) and read by the handler a panel bound with BindCommand; the
// record does not own `text`, so a handler that keeps it copies it.
struct CommandArgs {
    std::string_view text;  // the row id of an activated row, else empty
    bool checked = false;   // a Checkbox: the state it switches to
    int optionIndex = -1;   // a DropdownButton: the chosen option; -1 none
    double value = 0.0;     // a Slider: its value
    int modifiers = 0;      // GLFW modifier bits of the press (1 Shift, 2 Control, 4 Alt, 8 Super)
    pxr::TfToken argument;  // the component's "commandArgument"
};

} // namespace tavik::ui
