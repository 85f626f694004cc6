#pragma once

// What the preferences tests share. The dialog reads process-wide state (the
// settings store on the user configuration folder, OpenUSD's plug-in
// registry, the renderer settings model, the scripting host's venv state),
// so the binary sets all of it up once, before the first case:
// - XDG_CONFIG_HOME and XDG_DATA_HOME in a fresh temporary folder, the
//   configuration one deep enough that the settings path must be shortened;
// - fake "xdg-open" and "zenity" first on PATH: xdg-open records its
//   arguments and exits with the status in "<root>/xdg-open.status" (0 when
//   missing); zenity prints "<root>/answer" (exit 1 when missing);
// - renderer plug-in folders: "fake" and "imported" registered with the
//   plug-in registry, "later" (a renderer nobody registered), "other" (a
//   plug-in that is no renderer) and "empty" (no plugInfo.json).

#include "app/preferences/PreferencesDialog.h"
#include "ui/widgets/tests/RecordingSurface.h"

#include <pxr/tf/token.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavik::ui::test {

namespace fs = std::filesystem;

// Writes a file, making its folders first.
void WriteText(const fs::path& file, const std::string& text);

// The folders the environment made.
const fs::path& TestRoot();
fs::path PluginFolder(const std::string& name); // "fake", "imported", "later", "other", "empty"

// Publishes, as the viewports would, the settings of "HdFakeRendererPlugin"
// ("Fake"): "Ambient occlusion" (flag, default true), "Exposure" (float, 0),
// "Samples" (integer, 4), "Shadow mode" (string with choices, "PCF") and an
// unnamed string "tavik:note" (empty by default); then those of
// "HdImportedRendererPlugin" ("Imported"), which has none. Published
// settings last for the process: the one case that needs none runs first.
extern const pxr::TfToken kFakeRenderer;
extern const pxr::TfToken kImportedRenderer;
void PublishRendererSettings();

class PreferencesTest : public ::testing::Test {
protected:
    using Row = PreferencesDialog::Row;
    using RowKind = PreferencesDialog::RowKind;
    using SectionId = PreferencesDialog::SectionId;

    // Replaces the settings file with `json` and reloads the store.
    static void UseSettings(const std::string& json);
    static std::string SettingsFileText();
    // Arguments of the last xdg-open run; empty when none ran.
    static std::vector<std::string> XdgOpenArguments();
    // Runs PollFileDialogs until the running directory dialog has answered.
    static void FinishFileDialog();

    void SetUp() override;
    void TearDown() override;

    void Open(float width = 1280.0f, float height = 800.0f) { dialog.Open(width, height); }

    // Index of the first row whose label is `label` (after `from`); fails the case when there is none.
    std::size_t RowIndex(const std::string& label, std::size_t from = 0) const;
    const Row& RowLabelled(const std::string& label) const { return dialog.GetRows()[RowIndex(label)]; }
    float RowTop(std::size_t index) const;
    // The rows from the heading `heading` to the next heading, one line each:
    // "# " heading, "! " status line (its text); " | " and the value, its colour marked
    // "~" notice, "+" accent, "-" error, "=" text (none: dim); "(x)" / "( )"
    // radio, "[x]" / "[ ]" toggle, "[label]" buttons, " v" drop-down,
    // " _" editing, " *" selectable.
    std::vector<std::string> Section(const std::string& heading) const;

    void MoveTo(float x, float y) { dialog.OnCursorPos(x, y); }
    void Click(float x, float y);
    // The middle of a row's label column.
    void ClickRow(const std::string& label);
    // Where the button's label is drawn in that row.
    void ClickButton(const std::string& rowLabel, const std::string& button);
    void Type(const std::string& ascii);
    void Key(int key, int action = 1) { keyConsumed = dialog.OnKey(key, action, 0); }

    // What the dialog draws now (the frame included).
    const RecordingSurface& Draw();
    // The drawn text commands whose text is `text`.
    std::vector<render::TextCommand> TextsNamed(const std::string& text);

    PreferencesDialog dialog;
    RecordingSurface surface;
    bool keyConsumed = false;
};

} // namespace tavik::ui::test
