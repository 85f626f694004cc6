#pragma once

#include "ui/dialogs/ModalDialog.h"

#include <filesystem>

namespace tavik::ui {

// "About": the application icon, the name and version line and a credit
// line, scaled down together when the window is too small for them.
class AboutDialog final : public ModalDialog {
public:
    AboutDialog();

protected:
    std::string_view _Title() const override { return "About"; }
    float _PreferredWidth() const override { return 320.0f; }
    float _ContentHeight() const override { return 216.0f; }
    void _DrawBody(DrawSurface& host) const override;
    float _BottomPadding() const override { return 0.0f; }
    bool _IsScrollable() const override { return false; }

private:
    std::filesystem::path _iconPath;
};

} // namespace tavik::ui
