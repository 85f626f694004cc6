#pragma once

#include "ui/dialogs/ModalDialog.h"

namespace tavik::ui {

// "Preferences": the frame the workspace opens from Edit > Preferences....
// TODO(preferences): the sections (general, viewport, scripting, renderer
// settings), their rows, inline editing and the settings writes; until they
// exist the body says so instead of offering controls that do nothing.
class PreferencesDialog final : public ModalDialog {
protected:
    std::string_view _Title() const override { return "Preferences"; }
    float _PreferredWidth() const override { return 680.0f; }
    float _ContentHeight() const override { return 48.0f; }
    void _DrawBody(DrawSurface& host) const override;
};

} // namespace tavik::ui
