#pragma once

#include "app/dialogs/FileDialogs.h"
#include "hydra/RendererSetting.h"
#include "ui/dialogs/ModalDialog.h"

#include <pxr/tf/token.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavik::ui {

// "Preferences": the editor's persistent preferences as one flat list of
// rows, rebuilt from the live settings (the store, the renderer plug-in
// registry, the renderer settings model and the scripting host's venv
// state) after every change, so the rows always show what is stored. There
// is no apply step: every action writes at once and reports in the status
// line of its section.
//
// The workspace owns one for its whole life, opens it from Edit >
// Preferences... and drives it through ModalDialog's public operations.
// Rows, geometry, drawing and input are in PreferencesDialog.cpp, the
// General, Viewport and Scripting sections in PreferencesSections.cpp, the
// per-renderer settings with their choice list and inline edit in
// PreferencesRendererSettings.cpp. Main thread only; directory dialogs
// started here answer on the main thread through _fileDialogOwner, also
// after the dialog was closed.
class PreferencesDialog final : public ModalDialog {
public:
    enum class SectionId : int { General = 0, Viewport = 1, Scripting = 2 };

    struct SectionStatus {
        std::string text; // empty: no status line
        bool error = false;
    };

    enum class RowKind : std::int32_t { Heading = 0, Item = 1, Status = 2 };

    struct RowButton {
        std::string label;
        std::function<void()> action;
    };

    struct Row {
        RowKind kind = RowKind::Item;
        std::string label; // heading text for Heading rows; empty for Status rows
        std::string value; // the message of a Status row
        render::Color valueColor{1.0f, 1.0f, 1.0f, 1.0f};
        std::vector<RowButton> buttons; // left to right, packed against the right edge
        bool radio = false;             // one choice of a single-choice group
        bool checked = false;
        bool toggle = false;    // an on/off setting
        bool wideLabel = false; // value column at 64 % of the body instead of 34 %
        bool editing = false;   // the value is the inline edit's text
        std::vector<std::string> choices; // non-empty: the value is a drop-down field
        bool choiceListOpen = false;
        std::function<void(std::size_t)> onChoose; // index into choices
        std::function<void()> onClick;             // set: the row is selectable
    };

    PreferencesDialog() = default;

    // What the dialog shows, as built by the last rebuild (read by tests).
    const std::vector<Row>& GetRows() const { return _rows; }
    const SectionStatus& GetStatus(SectionId section) const { return _status[static_cast<int>(section)]; }

    static constexpr float kHeadingHeight = 26.0f;
    static constexpr float kItemHeight = 28.0f;
    static constexpr float kStatusHeight = 22.0f;
    static constexpr float kChoiceHeight = 24.0f;
    static constexpr float kButtonHeight = 22.0f;
    static constexpr float kTextSize = 14.0f;

protected:
    std::string_view _Title() const override { return "Preferences"; }
    float _PreferredWidth() const override { return 680.0f; }
    float _ContentHeight() const override;
    void _DrawBody(DrawSurface& host) const override;
    void _OnClick(float x, float y) override;
    void _OnOpen() override;
    void _OnClose() override;
    bool _OnKey(int key, int action, int mods) override;
    void _OnChar(unsigned codepoint) override;

private:
    struct ChoiceList {
        std::size_t row = 0;
        Bounds bounds;
    };
    struct HitButton {
        std::size_t row = 0;
        std::size_t button = 0;
    };
    struct Edit {
        bool active = false;
        pxr::TfToken rendererId;
        hydra::TavikHydraRendererSetting setting;
        std::string text;
    };

    // --- Rows, geometry, drawing, input (PreferencesDialog.cpp) ---
    static float _RowHeight(const Row& row);
    float _ValueX() const;
    float _ValueX(const Row& row) const;
    void _ForEachVisibleRow(const std::function<bool(std::size_t, float)>& fn) const;
    Bounds _ButtonBounds(std::size_t row, std::size_t button, float top) const;
    Bounds _ChoiceFieldBounds(std::size_t row, float top) const;
    std::optional<ChoiceList> _OpenChoiceListBounds() const;
    bool _ButtonAt(float x, float y, HitButton& hit) const;
    int _SelectableRowAt(float x, float y) const;
    void _DrawRow(DrawSurface& host, std::size_t index, float top, const std::optional<ChoiceList>& list,
                  bool hovered, std::optional<std::size_t> hoveredButton, int& stripe) const;
    void _DrawChoiceList(DrawSurface& host, const ChoiceList& list) const;
    void _SetStatus(SectionId section, std::string text, bool error);
    void _AddStatus(SectionId section);
    void _Rebuild();

    // --- Sections (PreferencesSections.cpp, PreferencesScripting.cpp) ---
    // The registry's display name of a renderer, else its id.
    static std::string _RendererDisplayName(const pxr::TfToken& id);
    void _BuildGeneral();
    void _BuildViewport();
    void _BuildScripting();
    void _OpenSettingsFile();
    void _ReloadSettings();
    void _SetDefaultRenderer(const std::string& id);
    void _ImportRenderer();
    void _ImportRendererFolder(const std::string& folder);
    void _RemoveImportedRenderer(const std::string& folder);
    void _ChooseVenv();
    void _ApplyVenv(const std::string& folder);
    void _ResetVenv();

    // --- Renderer settings (PreferencesRendererSettings.cpp) ---
    void _BuildRendererSettings(const pxr::TfToken& rendererId);
    void _ToggleRendererSetting(const pxr::TfToken& rendererId, const hydra::TavikHydraRendererSetting& setting);
    void _OpenChoiceList(const pxr::TfToken& rendererId, const pxr::TfToken& key);
    void _CloseChoiceList();
    void _ChooseRendererSetting(const pxr::TfToken& rendererId, const hydra::TavikHydraRendererSetting& setting,
                                const std::string& value);
    void _BeginEdit(const pxr::TfToken& rendererId, const hydra::TavikHydraRendererSetting& setting);
    bool _CommitEdit();
    void _CancelEdit();
    void _ResetRendererSetting(const pxr::TfToken& rendererId, const pxr::TfToken& key);
    void _ResetRendererSettings(const pxr::TfToken& rendererId);

    std::vector<Row> _rows;
    std::array<SectionStatus, 3> _status;
    Edit _edit;
    bool _choiceListOpen = false;
    pxr::TfToken _choiceRendererId;
    pxr::TfToken _choiceSettingKey;
    // Last: directory dialogs answer through it while the dialog lives.
    FileDialogOwner _fileDialogOwner;
};

} // namespace tavik::ui
