#pragma once

#include <pxr/tf/token.h>

#include <string>

namespace tavik::ui {

// One panel type the user may choose in a panel header's type dropdown, made
// from a template prim by CollectPanelTypes.
struct PanelTypeOption {
    pxr::TfToken type;       // the panel-type token (the template prim's name)
    std::string displayName; // the label shown to the user
    int menuOrder = 0;       // position key in the menu
};

} // namespace tavik::ui
