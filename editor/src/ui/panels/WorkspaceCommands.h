#pragma once

#include <pxr/tf/token.h>

namespace tavik::ui {

// Commands that the workspace binds in every panel it configures, so that
// panel templates may name them (the outline's context-menu "Delete"). A
// panel outside a workspace leaves them unbound: its entries for them are
// disabled.

// Deletes the selected prims as the Delete key does.
inline pxr::TfToken const& DeleteSelectionCommand()
{
    static pxr::TfToken const token("deleteSelection", pxr::TfToken::Immortal);
    return token;
}

} // namespace tavik::ui
