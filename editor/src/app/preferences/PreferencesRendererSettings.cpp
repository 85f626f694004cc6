// The preferences dialog's per-renderer settings: one group of rows per
// renderer that published its settings in this process, with toggles, the
// choice list and the inline text edit. Values are stored as overrides in
// the settings file, from where the viewports apply them on their next tick.
#include "app/preferences/PreferencesDialog.h"

#include "app/preferences/PreferencesStyle.h"
#include "hydra/RendererSettings.h"
#include "ui/dialogs/DialogStyle.h"

#include <algorithm>

namespace tavik::ui {

namespace renderer_settings = app::renderer_settings;
using hydra::TavikHydraRendererSetting;
using namespace dialog_style;
using namespace preferences_style;

namespace {

std::string SettingName(const TavikHydraRendererSetting& setting)
{
    return setting.name.empty() ? setting.key.GetString() : setting.name;
}

// The type is tested first because UncheckedGet does not check it. An empty value or one of
// another type counts as false.
bool HoldsTrue(const pxr::VtValue& value) { return value.IsHolding<bool>() && value.UncheckedGet<bool>(); }

} // namespace

// Adds a title row and one row per published setting: a toggle for flags, an inline edit for
// settings without choices, and a drop-down for the others. The handlers capture the renderer id
// and the descriptor or key by value, since the rows outlive this function's locals.
void PreferencesDialog::_BuildRendererSettings(const pxr::TfToken& rendererId)
{
    const std::vector<TavikHydraRendererSetting> descriptors = renderer_settings::Descriptors(rendererId);
    const std::map<std::string, std::string> overrides = renderer_settings::LoadOverrides(rendererId);
    auto overridden = [&](const TavikHydraRendererSetting& d) { return overrides.count(d.key.GetString()) > 0; };

    Row title;
    title.label = _RendererDisplayName(rendererId) + " render settings";
    title.value = descriptors.empty() ? "This renderer publishes no settings" : "Applied to every viewport using it";
    title.valueColor = kDimTextColor;
    // Overrides of keys the renderer does not publish are not offered for resetting.
    if (std::any_of(descriptors.begin(), descriptors.end(), overridden))
        title.buttons = {{"Reset all", [this, rendererId] { _ResetRendererSettings(rendererId); }}};
    _rows.push_back(std::move(title));

    for (const TavikHydraRendererSetting& d : descriptors) {
        Row row;
        row.label = SettingName(d);
        row.wideLabel = true;
        const pxr::VtValue current = renderer_settings::CurrentValue(rendererId, d);
        const bool hasOverride = overridden(d);
        row.valueColor = hasOverride ? kAccentColor : kDimTextColor;
        const std::vector<std::string>& choices = renderer_settings::Choices(d);
        // Both the renderer and the key must match, so an equal key published by another renderer
        // does not open a second edit.
        const bool editingThis = _edit.active && _edit.rendererId == rendererId && _edit.setting.key == d.key;
        if (d.kind == TavikHydraRendererSetting::Kind::Flag) {
            row.toggle = true;
            row.checked = HoldsTrue(current);
            row.onClick = [this, rendererId, d] { _ToggleRendererSetting(rendererId, d); };
        } else if (choices.empty()) {
            // The edited row shows the unsaved text, even when it is empty. "(none)" is only a
            // display for an empty stored value; _BeginEdit formats the value afresh and never
            // starts with that word.
            if (editingThis) {
                row.value = _edit.text;
                row.editing = true;
                row.valueColor = kTextColor;
            } else {
                row.value = renderer_settings::FormatValue(current);
                if (row.value.empty())
                    row.value = "(none)";
            }
            row.onClick = [this, rendererId, d] { _BeginEdit(rendererId, d); };
        } else {
            row.value = renderer_settings::FormatValue(current);
            row.choices = choices;
            row.choiceListOpen = _choiceListOpen && _choiceRendererId == rendererId && _choiceSettingKey == d.key;
            row.onChoose = [this, rendererId, d](std::size_t index) {
                // The choices are looked up again when one is picked, so the index is checked
                // against the list as it is then.
                const std::vector<std::string>& values = renderer_settings::Choices(d);
                if (index < values.size())
                    _ChooseRendererSetting(rendererId, d, values[index]);
            };
            row.onClick = [this, rendererId, key = d.key] { _OpenChoiceList(rendererId, key); };
        }
        if (hasOverride)
            row.buttons = {{"Reset", [this, rendererId, key = d.key] { _ResetRendererSetting(rendererId, key); }}};
        _rows.push_back(std::move(row));
    }
}

// Reads the current value again instead of trusting the row, then stores the opposite as text. No
// error text is requested; the rebuild shows whatever value holds afterwards.
void PreferencesDialog::_ToggleRendererSetting(const pxr::TfToken& rendererId, const TavikHydraRendererSetting& setting)
{
    const bool on = HoldsTrue(renderer_settings::CurrentValue(rendererId, setting));
    renderer_settings::SetOverride(rendererId, setting, on ? "false" : "true", nullptr);
    _Rebuild();
}

// Remembers the list by renderer and key, not by row index, because the rebuild replaces the rows.
// Opening one list replaces any other, as there is only one such pair.
void PreferencesDialog::_OpenChoiceList(const pxr::TfToken& rendererId, const pxr::TfToken& key)
{
    _choiceListOpen = true;
    _choiceRendererId = rendererId;
    _choiceSettingKey = key;
    _Rebuild();
}

void PreferencesDialog::_CloseChoiceList()
{
    _choiceListOpen = false;
    _choiceRendererId = {};
    _choiceSettingKey = {};
    _Rebuild();
}

void PreferencesDialog::_ChooseRendererSetting(const pxr::TfToken& rendererId,
                                               const TavikHydraRendererSetting& setting, const std::string& value)
{
    renderer_settings::SetOverride(rendererId, setting, value, nullptr);
    // Closing also rebuilds, so the override must be stored first for the new value to show.
    _CloseChoiceList();
}

// Starting the edit that is already active does nothing, which keeps the typed text. An edit of
// another setting would be overwritten unsaved; _OnClick commits or cancels it before calling
// this.
void PreferencesDialog::_BeginEdit(const pxr::TfToken& rendererId, const TavikHydraRendererSetting& setting)
{
    if (_edit.active && _edit.rendererId == rendererId && _edit.setting.key == setting.key)
        return;
    _edit = {true, rendererId, setting,
             renderer_settings::FormatValue(renderer_settings::CurrentValue(rendererId, setting))};
    _Rebuild();
}

// Returns true when the text was stored or no edit was active. On false the edit stays active with
// its text, and the caller decides whether to keep it open, as Enter does, or cancel it, as a
// click elsewhere and closing do.
bool PreferencesDialog::_CommitEdit()
{
    if (!_edit.active)
        return true;
    std::string error;
    if (renderer_settings::SetOverride(_edit.rendererId, _edit.setting, _edit.text, &error)) {
        // Cleared before the rebuild, so the row returns to showing the stored value.
        _edit = {};
        _Rebuild();
        return true;
    }
    _SetStatus(SectionId::Viewport, "Not saved: " + SettingName(_edit.setting) + " " + error, true);
    _Rebuild();
    return false;
}

// Discards only the typed text; the stored override is not touched.
void PreferencesDialog::_CancelEdit()
{
    _edit = {};
    _Rebuild();
}

// Removes one override, after which the rebuilt row loses its accent colour and its "Reset"
// button.
void PreferencesDialog::_ResetRendererSetting(const pxr::TfToken& rendererId, const pxr::TfToken& key)
{
    renderer_settings::ClearOverride(rendererId, key);
    _Rebuild();
}

void PreferencesDialog::_ResetRendererSettings(const pxr::TfToken& rendererId)
{
    renderer_settings::ClearOverrides(rendererId);
    // Set before the rebuild, which turns the message into a row.
    _SetStatus(SectionId::Viewport, _RendererDisplayName(rendererId) + " render settings reset to their defaults.",
               false);
    _Rebuild();
}

} // namespace tavik::ui
