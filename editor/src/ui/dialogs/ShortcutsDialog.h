#pragma once

#include "ui/dialogs/ModalDialog.h"

namespace tavik::ui {

// "Keyboard Shortcuts": the display table of GetKeyboardShortcuts under a
// fixed Action / Shortcut heading, scrolled by the wheel; rows cut by the
// body's edges are left out.
class ShortcutsDialog final : public ModalDialog {
protected:
    std::string_view _Title() const override { return "Keyboard Shortcuts"; }
    float _PreferredWidth() const override { return 560.0f; }
    float _ContentHeight() const override;
    void _DrawBody(DrawSurface& host) const override;
    float _HeaderHeight() const override { return 24.0f; }
    void _DrawHeader(DrawSurface& host, Bounds const& header) const override;
};

} // namespace tavik::ui
