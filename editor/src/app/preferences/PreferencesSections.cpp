// The sections General and Viewport of the preferences dialog: the settings
// file, the default renderer and the imported renderer plug-in folders.
// Every action writes at once, sets its section's status and rebuilds.
#include "app/preferences/PreferencesDialog.h"

#include "app/preferences/PreferencesStyle.h"
#include "app/preferences/SettingsFileCreation.h"
#include "hydra/RendererSettings.h"
#include "hydra/TavikHydraEngine.h"
#include "services/PluginPathResolver.h"
#include "services/Settings.h"
#include "ui/dialogs/DialogStyle.h"

#include <algorithm>
#include <map>

namespace tavik::ui {

using namespace dialog_style;
using namespace preferences_style;

namespace {

// An empty or absent value means Automatic: _BuildViewport reads it with "" as fallback and
// _SetDefaultRenderer("") writes it.
constexpr char kDefaultRendererKey[] = "viewport.defaultRenderer";
constexpr char kRendererPluginPathsKey[] = "viewport.rendererPluginPaths";
const pxr::TfToken kTavikRenderer("HdTavikPlugin");
constexpr char kStormRenderer[] = "HdStormRendererPlugin";

app::Settings& Store() { return app::Settings::Get(); }

bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The separator goes in front of a part once some text is there, so {"A", "B"} with ", " gives "A,
// B", one part stands alone and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : separator) + part;
    return joined;
}

PreferencesDialog::Row Heading(std::string label)
{
    PreferencesDialog::Row row;
    row.kind = PreferencesDialog::RowKind::Heading;
    row.label = std::move(label);
    return row;
}

PreferencesDialog::Row Item(std::string label, std::string value, const render::Color& color)
{
    PreferencesDialog::Row row;
    row.label = std::move(label);
    row.value = std::move(value);
    row.valueColor = color;
    return row;
}

} // namespace

// An empty display name falls back to the plug-in id, so that the row still has a label.
std::string PreferencesDialog::_RendererDisplayName(const pxr::TfToken& id)
{
    std::string name = hydra::TavikHydraEngine::GetRendererDisplayName(id);
    return name.empty() ? id.GetString() : name;
}

// --- General -----------------------------------------------------------------------

void PreferencesDialog::_BuildGeneral()
{
    _rows.push_back(Heading("General"));
    Row file = Item("Settings file", Store().GetFile().string(), kDimTextColor);
    file.buttons = {{"Open in editor", [this] { _OpenSettingsFile(); }}, {"Reload", [this] { _ReloadSettings(); }}};
    _rows.push_back(std::move(file));
    _AddStatus(SectionId::General);
}

void PreferencesDialog::_OpenSettingsFile()
{
    const std::filesystem::path& file = Store().GetFile();
    // Done first so that the outside editor has a file to open. The result is dropped, since false
    // also covers a file that is already there; OpenWithSystem decides the status shown.
    CreateSettingsFileIfMissing(file);
    if (OpenWithSystem(file.string()))
        _SetStatus(SectionId::General, "Opened externally. Press Reload after saving your changes.", false);
    else
        _SetStatus(SectionId::General, "Cannot open " + file.string(), true);
    _Rebuild();
}

void PreferencesDialog::_ReloadSettings()
{
    // The store is read again before _Rebuild, because the rows take their values from it.
    Store().Reload();
    _SetStatus(SectionId::General, "Settings reloaded. Some changes apply after a restart.", false);
    _Rebuild();
}

// --- Viewport ----------------------------------------------------------------------

void PreferencesDialog::_BuildViewport()
{
    const std::string defaultId = Store().GetString(kDefaultRendererKey, "");
    const std::vector<std::string> folders = Store().GetStringList(kRendererPluginPathsKey);
    // Keeps what the scan found in each folder, for the "(imported)" marks and again for the
    // folder rows below. A folder listed twice keeps its first entry, as emplace does not replace.
    std::map<std::string, std::vector<std::string>> importedTypes;
    for (const std::string& folder : folders) {
        // The scan's error text is not shown here; an empty type list is enough to mark the folder
        // row.
        std::string ignored;
        importedTypes.emplace(folder, app::PluginPathResolver::FindRendererPluginTypes(std::filesystem::path(folder),
                                                                                        ignored));
    }
    auto isImported = [&](const std::string& id) {
        return std::any_of(importedTypes.begin(), importedTypes.end(),
                           [&](const auto& entry) { return Contains(entry.second, id); });
    };
    const pxr::TfTokenVector registered = hydra::TavikHydraEngine::GetRendererPlugins();
    // Takes a string rather than a token so that it can also serve as the predicate over a
    // folder's type names below.
    auto isRegistered = [&](const std::string& id) {
        return std::any_of(registered.begin(), registered.end(),
                           [&](const pxr::TfToken& token) { return token.GetString() == id; });
    };

    _rows.push_back(Heading("Viewport"));
    _rows.push_back(Item("Default renderer", "Used by the Viewport at startup", kDimTextColor));

    // Shows the display name of kTavikRenderer when it is registered and the plain id in
    // kStormRenderer otherwise.
    Row automatic = Item("Automatic",
                         isRegistered(kTavikRenderer.GetString()) ? _RendererDisplayName(kTavikRenderer) : kStormRenderer,
                         kDimTextColor);
    automatic.radio = true;
    automatic.checked = defaultId.empty();
    automatic.onClick = [this] { _SetDefaultRenderer(""); };
    _rows.push_back(std::move(automatic));

    for (const pxr::TfToken& id : registered) {
        Row row = Item(_RendererDisplayName(id), id.GetString() + (isImported(id.GetString()) ? "  (imported)" : ""),
                       kDimTextColor);
        row.radio = true;
        row.checked = defaultId == id.GetString();
        // The id is copied into the handler, because the list it comes from is gone by the time
        // the row is clicked.
        row.onClick = [this, text = id.GetString()] { _SetDefaultRenderer(text); };
        _rows.push_back(std::move(row));
    }
    // A stored default that is not registered matches none of the rows above, so it gets a checked
    // row of its own. With "X" stored, the row reads "restart required" if an imported folder
    // declares X and "not installed" if none does. It has no onClick, as there is nothing new to
    // store.
    if (!defaultId.empty() && !isRegistered(defaultId)) {
        Row missing = Item(defaultId, isImported(defaultId) ? "restart required" : "not installed", kNoticeColor);
        missing.radio = true;
        missing.checked = true;
        _rows.push_back(std::move(missing));
    }

    for (const std::string& folder : folders) {
        const std::vector<std::string>& types = importedTypes[folder];
        // One registered type is enough to count the folder as loaded. A folder that declares A
        // and B with only B registered is an "Imported plugin"; with neither registered it waits
        // for a restart.
        const bool loaded = std::any_of(types.begin(), types.end(), isRegistered);
        const char* label = loaded ? "Imported plugin" : !types.empty() ? "Imported plugin (restart)" : "Imported plugin (missing)";
        Row row = Item(label, folder, loaded ? kDimTextColor : kNoticeColor);
        row.buttons = {{"Remove", [this, folder] { _RemoveImportedRenderer(folder); }}};
        _rows.push_back(std::move(row));
    }

    Row add = Item("Add renderer", "Hydra plugin folder with a plugInfo.json", kDimTextColor);
    add.buttons = {{"Import...", [this] { _ImportRenderer(); }}};
    _rows.push_back(std::move(add));
    // An imported folder's library is loaded into the editor at the next start.
    _rows.push_back(Item("", "Imported renderers run their native code at the next start", kNoticeColor));

    const std::vector<pxr::TfToken> published = app::renderer_settings::PublishedRenderers();
    if (published.empty())
        _rows.push_back(Item("Render settings", "Listed once a viewport uses a renderer", kDimTextColor));
    for (const pxr::TfToken& id : published)
        _BuildRendererSettings(id);
    _AddStatus(SectionId::Viewport);
}

void PreferencesDialog::_SetDefaultRenderer(const std::string& id)
{
    // The id may refer to the string held by the clicked row's handler, so it is used before
    // _Rebuild makes new rows.
    Store().SetString(kDefaultRendererKey, id);
    _SetStatus(SectionId::Viewport, "Default renderer saved; it is used from the next start.", false);
    _Rebuild();
}

void PreferencesDialog::_ImportRenderer()
{
    SelectDirectoryDialog(_fileDialogOwner, "Import Hydra renderer plugin", "",
                          [this](const std::string& folder) { _ImportRendererFolder(folder); });
}

void PreferencesDialog::_ImportRendererFolder(const std::string& folder)
{
    // Checked before it is stored: only a folder that declares a renderer plug-in is kept.
    std::string error;
    const std::vector<std::string> types =
        app::PluginPathResolver::FindRendererPluginTypes(std::filesystem::path(folder), error);
    if (types.empty()) {
        _SetStatus(SectionId::Viewport, "Not imported: " + error, true);
        _Rebuild();
        return;
    }
    std::vector<std::string> list = Store().GetStringList(kRendererPluginPathsKey);
    // Paths are compared as plain text, so "/a" and "/a/" would be two entries. A folder already
    // listed is not added or written again, yet the status still reports the import.
    if (!Contains(list, folder)) {
        list.push_back(folder);
        Store().SetStringList(kRendererPluginPathsKey, std::move(list));
    }
    _SetStatus(SectionId::Viewport, "Imported " + Join(types, ", ") + ". Restart the editor to load it.", false);
    _Rebuild();
}

void PreferencesDialog::_RemoveImportedRenderer(const std::string& folder)
{
    std::vector<std::string> list = Store().GetStringList(kRendererPluginPathsKey);
    // std::remove only moves the kept entries forward; erase then cuts the tail, so duplicates of
    // the folder go as well. A folder that is not listed leaves the list as it was.
    list.erase(std::remove(list.begin(), list.end(), folder), list.end());
    Store().SetStringList(kRendererPluginPathsKey, std::move(list));
    _SetStatus(SectionId::Viewport, "Removed " + folder + ". Restart the editor to unload it.", false);
    _Rebuild();
}

} // namespace tavik::ui
