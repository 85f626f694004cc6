#pragma once

#include "ui/dialogs/ModalDialog.h"

#include <array>
#include <functional>
#include <string_view>

namespace tavik::ui {

enum class UnsavedChangesAnswer { Save, Discard, Cancel };

// "Unsaved changes": asked before the open stage is left (exit, closing the
// window, opening another file) while its history holds edits made since
// the last open or save. Three buttons, "Save", "Discard" and "Cancel";
// closing the dialog any other way (its close box, a click outside, Escape)
// is "Cancel". The workspace owns one and opens it like its other dialogs.
class UnsavedChangesDialog final : public ModalDialog {
public:
    static constexpr std::array<std::string_view, 3> kButtonLabels{"Save", "Discard", "Cancel"};

    // Remembers what to do with the answer; the owner opens the dialog next.
    // `answer` runs once, after the dialog has closed.
    void Ask(std::function<void(UnsavedChangesAnswer)> answer) { _answer = std::move(answer); }
    // Where button `index` (in kButtonLabels order) is drawn, in the host's space.
    Bounds GetButtonBounds(std::size_t index) const;

protected:
    std::string_view _Title() const override { return "Unsaved changes"; }
    float _PreferredWidth() const override { return 420.0f; }
    float _ContentHeight() const override { return 96.0f; }
    void _DrawBody(DrawSurface& host) const override;
    float _BottomPadding() const override { return 0.0f; }
    bool _IsScrollable() const override { return false; }
    void _OnClick(float x, float y) override;
    void _OnClose() override;

private:
    void _Answer(UnsavedChangesAnswer answer);

    std::function<void(UnsavedChangesAnswer)> _answer;
};

} // namespace tavik::ui
