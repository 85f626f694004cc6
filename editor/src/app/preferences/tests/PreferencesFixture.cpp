/*
 * Prepares one process-wide environment for the preferences tests and gives each case the means to
 * drive the dialog and read it back. The environment redirects the configuration folders, puts
 * small scripts first on PATH and registers plug-ins; cases then talk to those scripts through
 * files under the test root. Before each case the settings and those files are reset, because they
 * outlive the fixture object. Input helpers turn a row label into a position and send mouse events
 * there, while Section turns rows into text lines to compare.
 */
#include "app/preferences/tests/PreferencesFixture.h"

#include "app/dialogs/FileDialogs.h"
#include "app/preferences/PreferencesStyle.h"
#include "hydra/RendererSettings.h"
#include "ui/dialogs/DialogStyle.h"
#include "services/Settings.h"
#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <pxr/plug/registry.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tavik::ui::test {

using tavik::testing::ReadFile;
using tavik::testing::WriteFile;
using Kind = hydra::TavikHydraRendererSetting::Kind;

const pxr::TfToken kFakeRenderer("HdFakeRendererPlugin");
const pxr::TfToken kImportedRenderer("HdImportedRendererPlugin");

void WriteText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    WriteFile(file, text);
}

namespace {

// The arguments go into the JSON unescaped, so they must hold no quotes or backslashes. The base
// type is what tells a renderer from another plug-in.
std::string RendererPlugInfo(const std::string& name, const std::string& type, const std::string& base,
                             const std::string& displayName)
{
    return R"({"Plugins": [{"Name": ")" + name + R"(", "Type": "resource", "Root": ".", "Info": {"Types": {")" +
           type + R"(": {"bases": [")" + base + R"("], "displayName": ")" + displayName + R"(", "priority": 200}}}}]})";
}

class PreferencesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The variables are set before anything here asks for the settings store, so that its file
        // lies in the temporary folder.
        const fs::path& root = _root.Path();
        ::setenv("XDG_CONFIG_HOME", (root / "a-configuration-folder-whose-name-is-long-enough" / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

        fs::create_directories(root / "bin");
        // Written under another name and renamed, so a reader never sees half of it.
        const std::string args = (root / "xdg-open.args").string();
        // printf writes one argument per line, the form XdgOpenArguments splits again. The paths
        // stand in single quotes, so the root must not contain one. Without a status file cat
        // fails and echo supplies the 0.
        WriteText(root / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".part' && mv '" + args +
                                                 ".part' '" + args + "'\nexit $(cat '" +
                                                 (root / "xdg-open.status").string() + "' 2>/dev/null || echo 0)\n");
        WriteText(root / "bin" / "zenity", "#!/bin/sh\n[ -f '" + (root / "answer").string() + "' ] || exit 1\ncat '" +
                                               (root / "answer").string() + "'\n");
        // The scripts are written as plain files and need the execute bit to be run from PATH.
        for (const char* program : {"xdg-open", "zenity"})
            fs::permissions(root / "bin" / program, fs::perms::owner_all);
        // The old PATH is kept behind the new folder, since the scripts themselves need cat and
        // mv.
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

        WriteText(PluginFolder("fake") / "plugInfo.json",
                  RendererPlugInfo("fakeRenderer", "HdFakeRendererPlugin", "HdRendererPlugin", "Fake"));
        // This plugInfo.json lies one level deeper, so the registration below names the lib folder
        // while PluginFolder returns its parent.
        WriteText(PluginFolder("imported") / "lib" / "plugInfo.json",
                  RendererPlugInfo("importedRenderer", "HdImportedRendererPlugin", "HdRendererPlugin", "Imported"));
        // Left out of the registration below: its type can be found on disk but is not registered,
        // the state the dialog labels "Imported plugin (restart)".
        WriteText(PluginFolder("later") / "plugInfo.json",
                  RendererPlugInfo("laterRenderer", "HdLaterRendererPlugin", "HdRendererPlugin", "Later"));
        WriteText(PluginFolder("other") / "plugInfo.json",
                  RendererPlugInfo("otherPlugin", "HdOtherThing", "UsdSchemaBase", "Other"));
        fs::create_directories(PluginFolder("empty"));
        pxr::PlugRegistry::GetInstance().RegisterPlugins(
            std::vector<std::string>{PluginFolder("fake").string(), (PluginFolder("imported") / "lib").string()});
    }

    tavik::testing::TempDirectory _root;
};

// Registered during static initialization, so SetUp runs without a main of our own. GoogleTest
// owns the object; this pointer only gives access to its folder.
PreferencesEnvironment* const kEnvironment =
    static_cast<PreferencesEnvironment*>(::testing::AddGlobalTestEnvironment(new PreferencesEnvironment));

} // namespace

const fs::path& TestRoot() { return kEnvironment->_root.Path(); }

fs::path PluginFolder(const std::string& name) { return TestRoot() / "plugins" / name; }

void PublishRendererSettings()
{
    // The type held by each default value matches its Kind: bool, float, int or string.
    app::renderer_settings::PublishDescriptors(
        kFakeRenderer, {
                           {"Ambient occlusion", pxr::TfToken("tavik:enableSSAO"), pxr::VtValue(true), Kind::Flag},
                           {"Exposure", pxr::TfToken("tavik:exposure"), pxr::VtValue(0.0f), Kind::Float},
                           {"Samples", pxr::TfToken("tavik:samples"), pxr::VtValue(4), Kind::Integer},
                           {"Shadow mode", pxr::TfToken("tavik:shadowMode"), pxr::VtValue(std::string("PCF")),
                            Kind::String},
                           {"", pxr::TfToken("tavik:note"), pxr::VtValue(std::string()), Kind::String},
                       });
    app::renderer_settings::PublishDescriptors(kImportedRenderer, {});
}

// --- PreferencesTest ---------------------------------------------------------------

void PreferencesTest::UseSettings(const std::string& json)
{
    WriteText(app::Settings::Get().GetFile(), json);
    app::Settings::Get().Reload();
}

std::string PreferencesTest::SettingsFileText() { return ReadFile(app::Settings::Get().GetFile()); }

std::vector<std::string> PreferencesTest::XdgOpenArguments()
{
    const fs::path file = TestRoot() / "xdg-open.args";
    std::vector<std::string> lines;
    // xdg-open is started, not waited for: give it a moment to write.
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(file))
        return lines;
    std::string line;
    // A line counts only once its newline is read, so text after the last newline is dropped. An
    // argument that contains a newline comes back as two entries.
    for (char c : ReadFile(file)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

void PreferencesTest::FinishFileDialog()
{
    // Up to 500 polls with pauses of 10 ms, so about five seconds before the case fails.
    for (int i = 0; i < 500 && IsFileDialogOpen(); ++i) {
        PollFileDialogs();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // ASSERT_FALSE returns from this helper only; the calling case goes on after the failure.
    ASSERT_FALSE(IsFileDialogOpen()) << "the directory dialog did not answer";
}

void PreferencesTest::SetUp()
{
    UseSettings("{}");
    std::error_code ignored;
    // An old xdg-open.args would pass for a new run, and an old answer would be given to the next
    // directory dialog.
    for (const char* name : {"answer", "xdg-open.args", "xdg-open.status"})
        fs::remove(TestRoot() / name, ignored);
}

// A directory dialog still running holds a callback into this case's dialog, so it is cancelled
// before the fixture is destroyed.
void PreferencesTest::TearDown() { CancelFileDialogs(); }

// The search includes the row at from itself. ADD_FAILURE does not end the case, so a miss returns
// the row count, one past the last index.
std::size_t PreferencesTest::RowIndex(const std::string& label, std::size_t from) const
{
    const std::vector<Row>& rows = dialog.GetRows();
    for (std::size_t i = from; i < rows.size(); ++i)
        if (rows[i].label == label)
            return i;
    ADD_FAILURE() << "no row labelled \"" << label << "\"";
    return rows.size();
}

// Adds the heights of the rows before index to the scrolled top of the body; the numbers must
// match the dialog's layout. Row 1 after a heading lies at 0 + 26, and scrolled by 40 it is 14
// above the body.
float PreferencesTest::RowTop(std::size_t index) const
{
    float top = dialog.GetBodyBounds().y - dialog.GetScroll();
    const std::vector<Row>& rows = dialog.GetRows();
    for (std::size_t i = 0; i < index && i < rows.size(); ++i)
        top += rows[i].kind == RowKind::Heading ? 26.0f : rows[i].kind == RowKind::Status ? 22.0f : 28.0f;
    return top;
}

std::vector<std::string> PreferencesTest::Section(const std::string& heading) const
{
    auto colour = [](const render::Color& c) -> std::string {
        using namespace preferences_style;
        if (SameColor(c, kNoticeColor))
            return "~";
        if (SameColor(c, kAccentColor))
            return "+";
        if (SameColor(c, kErrorColor))
            return "-";
        if (SameColor(c, dialog_style::kTextColor))
            return "=";
        return "";
    };
    std::vector<std::string> lines;
    const std::vector<Row>& rows = dialog.GetRows();
    for (std::size_t i = RowIndex(heading); i < rows.size(); ++i) {
        const Row& row = rows[i];
        // The section's own heading passes because no line has been stored yet; the next heading
        // ends the loop.
        if (row.kind == RowKind::Heading && !lines.empty())
            break;
        if (row.kind == RowKind::Status) {
            lines.push_back("! " + colour(row.valueColor) + row.value);
            continue;
        }
        // The marks are added in a fixed order that expected lines must follow. A checked,
        // clickable radio row with a dim value gives "Automatic | HdStormRendererPlugin (x) *".
        std::string line = row.kind == RowKind::Heading ? "# " : "";
        line += row.label;
        if (!row.value.empty())
            line += " | " + colour(row.valueColor) + row.value;
        if (row.radio)
            line += row.checked ? " (x)" : " ( )";
        if (row.toggle)
            line += row.checked ? " [x]" : " [ ]";
        for (const PreferencesDialog::RowButton& button : row.buttons)
            line += " [" + button.label + "]";
        if (!row.choices.empty())
            line += " v";
        if (row.editing)
            line += " _";
        if (row.onClick)
            line += " *";
        lines.push_back(line);
    }
    return lines;
}

void PreferencesTest::Click(float x, float y)
{
    // The mouse button events carry no position, so the cursor has to be moved first.
    dialog.OnCursorPos(x, y);
    dialog.OnMouseButton(0, 1);
    dialog.OnMouseButton(0, 0);
}

void PreferencesTest::ClickRow(const std::string& label)
{
    const std::size_t index = RowIndex(label);
    Click(dialog.GetBodyBounds().x + 60.0f, RowTop(index) + 14.0f);
}

// Several rows can carry the same button, such as "Remove", so the drawn label is picked by its y
// within the row's 28 pixels. A button that is scrolled out of view is not drawn and fails the
// case.
void PreferencesTest::ClickButton(const std::string& rowLabel, const std::string& button)
{
    const float top = RowTop(RowIndex(rowLabel));
    for (const render::TextCommand& text : TextsNamed(button)) {
        if (text.y >= top && text.y < top + 28.0f) {
            Click(text.x + 1.0f, text.y + 4.0f);
            return;
        }
    }
    ADD_FAILURE() << "no button \"" << button << "\" drawn in row \"" << rowLabel << "\"";
}

void PreferencesTest::Type(const std::string& ascii)
{
    // Each byte is sent as one character, which holds for ASCII only; the cast keeps higher bytes
    // from turning negative.
    for (char c : ascii)
        dialog.OnChar(static_cast<unsigned char>(c));
}

const RecordingSurface& PreferencesTest::Draw()
{
    // Cleared so that the surface holds one frame. The returned reference is to that shared
    // surface, so the next Draw, also one made by TextsNamed or ClickButton, replaces what it
    // shows.
    surface.Clear();
    dialog.Draw(surface);
    return surface;
}

std::vector<render::TextCommand> PreferencesTest::TextsNamed(const std::string& text)
{
    // Copies, so the result stays valid after a later Draw.
    std::vector<render::TextCommand> found;
    for (const render::TextCommand& command : Draw().texts)
        if (command.text == text)
            found.push_back(command);
    return found;
}

} // namespace tavik::ui::test
