#pragma once

#include <pxr/tf/token.h>

#include <string_view>

// The argument record of a bound command, passed by const reference to the
// handler a panel bound to the command token.
namespace tavik::ui {

struct CommandArgs {
    std::string_view text;  // the row id when a row (or a component in one) is activated, else empty
    bool checked = false;   // a check box's new state
    int optionIndex = -1;   // a drop-down's chosen option, -1 for none
    double value = 0.0;     // a slider's new value
    int modifiers = 0;      // GLFW modifier bits of the press: 1 Shift, 2 Control, 4 Alt, 8 Super
    pxr::TfToken argument;  // the component's "commandArgument", filled by its command function
};

} // namespace tavik::ui
