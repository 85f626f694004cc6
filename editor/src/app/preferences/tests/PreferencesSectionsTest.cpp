// The General, Viewport and Scripting sections built from settings
// fixtures, and their actions through the settings file, the plug-in
// folders and the (fake) outside programs.
#include "app/preferences/tests/PreferencesFixture.h"

#include "app/dialogs/FileDialogs.h"
#include "hydra/RendererSettings.h"
#include "scripting/VirtualEnvironment.h"
#include "services/Settings.h"
#include "testsupport/ReadFile.h"

#include <sys/stat.h>

namespace tavik::ui::test {
namespace {

using Lines = std::vector<std::string>;

std::string Folder(const std::string& name) { return PluginFolder(name).string(); }

// Builds the settings text by plain concatenation, so a folder name must not contain a quote or
// backslash. For {"/a", "/b"} the result is {"viewport.rendererPluginPaths": ["/a", "/b"]}, and an
// empty vector gives an empty array.
std::string StoredList(const std::vector<std::string>& folders)
{
    std::string json = R"({"viewport.rendererPluginPaths": [)";
    // The first entry adds only its opening quote and each later one a comma before it, so no
    // separator is left over at the end.
    for (std::size_t i = 0; i < folders.size(); ++i)
        json += (i ? ", \"" : "\"") + folders[i] + "\"";
    return json + "]}";
}

// What a fresh store reads from the file: the value reached the disk.
std::string StoredString(const std::string& key)
{
    // The fallback "unset" keeps a missing key apart from a key stored as an empty string, which
    // is what choosing Automatic writes.
    return app::Settings(app::Settings::Get().GetFile()).GetString(key, "unset");
}

// Runs first: nothing has published renderer settings yet in this process.
TEST_F(PreferencesTest, SectionsFollowTheStoredSettings)
{
    const std::string path = app::Settings::Get().GetFile().string();
    // With no default stored, the Automatic row carries the mark. Rows that can be picked end in
    // *.
    const Lines registered = {"Automatic | HdStormRendererPlugin (x) *", "Fake | HdFakeRendererPlugin ( ) *",
                              "Imported | HdImportedRendererPlugin ( ) *"};
    struct Case {
        const char* what;
        std::string json;
        Lines viewport; // between "Default renderer" and "Add renderer"
    };
    // A default that is not registered reads "not installed" when no listed folder accounts for
    // it, and "restart required" when a listed folder provides it. Folder rows keep the stored
    // order and are not merged: "imported" is listed first and fourth, so it gets two rows.
    const Case cases[] = {
        {"nothing stored", "{}", registered},
        {"a registered default", R"({"viewport.defaultRenderer": "HdFakeRendererPlugin"})",
         {"Automatic | HdStormRendererPlugin ( ) *", "Fake | HdFakeRendererPlugin (x) *",
          "Imported | HdImportedRendererPlugin ( ) *"}},
        {"a default that is not installed", R"({"viewport.defaultRenderer": "HdTavikPlugin"})",
         {"Automatic | HdStormRendererPlugin ( ) *", "Fake | HdFakeRendererPlugin ( ) *",
          "Imported | HdImportedRendererPlugin ( ) *", "HdTavikPlugin | ~not installed (x)"}},
        {"imported folders, one listed twice, and a default waiting for a restart",
         R"({"viewport.defaultRenderer": "HdLaterRendererPlugin", "viewport.rendererPluginPaths": [")" +
             Folder("imported") + R"(", ")" + Folder("later") + R"(", ")" + Folder("empty") + R"(", ")" +
             Folder("imported") + R"("]})",
         {"Automatic | HdStormRendererPlugin ( ) *", "Fake | HdFakeRendererPlugin ( ) *",
          "Imported | HdImportedRendererPlugin  (imported) ( ) *", "HdLaterRendererPlugin | ~restart required (x)",
          "Imported plugin | " + Folder("imported") + " [Remove]",
          "Imported plugin (restart) | ~" + Folder("later") + " [Remove]",
          "Imported plugin (missing) | ~" + Folder("empty") + " [Remove]",
          "Imported plugin | " + Folder("imported") + " [Remove]"}},
    };
    for (const Case& c : cases) {
        UseSettings(c.json);
        Open();
        EXPECT_EQ(Section("General"), (Lines{"# General", "Settings file | " + path + " [Open in editor] [Reload]"}))
            << c.what;
        // The expected section is a fixed head, the rows of the case and a fixed tail. Comparing
        // it whole also catches an extra, missing or misplaced row, and a stray status line.
        Lines viewport = {"# Viewport", "Default renderer | Used by the Viewport at startup"};
        viewport.insert(viewport.end(), c.viewport.begin(), c.viewport.end());
        viewport.push_back("Add renderer | Hydra plugin folder with a plugInfo.json [Import...]");
        viewport.push_back(" | ~Imported renderers run their native code at the next start");
        viewport.push_back("Render settings | Listed once a viewport uses a renderer");
        EXPECT_EQ(Section("Viewport"), viewport) << c.what;
        // None of the cases stores "python.venv", so the default folder is expected each time. The
        // exact match also needs no venv change to be pending, because a pending change adds a
        // line to this section.
        EXPECT_EQ(Section("Scripting"),
                  (Lines{"# Scripting", "Python venv | " + scripting::DefaultVenvDirectory().string() +
                                            "  (default) [Choose...] [Reset]"}))
            << c.what;
        dialog.Close();
    }

    // Once a viewport has activated renderers, their groups replace the hint.
    PublishRendererSettings();
    Open();
    const Lines viewport = Section("Viewport");
    // Counts over the whole section, so the hint may not remain anywhere, above or below the
    // groups.
    EXPECT_EQ(std::count(viewport.begin(), viewport.end(), "Render settings | Listed once a viewport uses a renderer"),
              0);
    // A renderer without settings still gets a group, reduced to this single line. Being last, it
    // also shows that the section has no status line.
    EXPECT_EQ(viewport.back(), "Imported render settings | This renderer publishes no settings");
}

TEST_F(PreferencesTest, OpenInEditorCreatesAMissingFileAndHandsItToTheDesktop)
{
    const std::filesystem::path file = app::Settings::Get().GetFile();
    // With the file gone, the button has to create it first, because the desktop program is given
    // a path to open.
    std::filesystem::remove(file);
    Open();
    ClickButton("Settings file", "Open in editor");
    EXPECT_EQ(tavik::testing::ReadFile(file), "{}\n");
    // The path must arrive as the one and only argument.
    EXPECT_EQ(XdgOpenArguments(), (std::vector<std::string>{file.string()}));
    EXPECT_EQ(Section("General").back(), "! ~Opened externally. Press Reload after saving your changes.");

    // An existing file is opened as it is.
    UseSettings(R"({"viewport.defaultRenderer": "HdFakeRendererPlugin"})");
    ClickButton("Settings file", "Open in editor");
    // The text has no final newline and is compared exactly, so even rewriting the file with the
    // same values would fail here.
    EXPECT_EQ(tavik::testing::ReadFile(file), R"({"viewport.defaultRenderer": "HdFakeRendererPlugin"})");

    // No desktop program to start.
    const std::filesystem::path program = TestRoot() / "bin" / "xdg-open";
    // The program is away only during the click, so the failed start has to be noticed within it.
    // Renaming instead of deleting lets the next line put it back for later use.
    std::filesystem::rename(program, TestRoot() / "xdg-open.away");
    ClickButton("Settings file", "Open in editor");
    std::filesystem::rename(TestRoot() / "xdg-open.away", program);
    EXPECT_EQ(Section("General").back(), "! -Cannot open " + file.string());
}

TEST_F(PreferencesTest, ReloadReadsWhatAnOutsideEditorSaved)
{
    Open();
    // Written after the dialog opened and without going through the store, so only Reload can
    // bring the value into memory.
    WriteText(app::Settings::Get().GetFile(), R"({"viewport.defaultRenderer": "HdFakeRendererPlugin"})");
    ClickButton("Settings file", "Reload");
    EXPECT_EQ(app::Settings::Get().GetString("viewport.defaultRenderer", ""), "HdFakeRendererPlugin");
    EXPECT_EQ(RowLabelled("Fake").checked, true) << "the rows show the reloaded value";
    EXPECT_EQ(Section("General").back(), "! ~Settings reloaded. Some changes apply after a restart.");
}

TEST_F(PreferencesTest, ChoosingTheDefaultRendererWritesItAtOnce)
{
    Open();
    ClickRow("Fake");
    // Read through a fresh store right after the click: there is no separate save step.
    EXPECT_EQ(StoredString("viewport.defaultRenderer"), "HdFakeRendererPlugin");
    EXPECT_TRUE(RowLabelled("Fake").checked);
    EXPECT_FALSE(RowLabelled("Automatic").checked);
    EXPECT_EQ(Section("Viewport").back(), "! ~Default renderer saved; it is used from the next start.");

    ClickRow("Automatic");
    // Automatic is stored as an empty string and the key stays in the file; had it been removed,
    // the helper would return "unset".
    EXPECT_EQ(StoredString("viewport.defaultRenderer"), "");
    EXPECT_TRUE(RowLabelled("Automatic").checked);

    // The row of a default that is not installed is not selectable.
    UseSettings(R"({"viewport.defaultRenderer": "HdTavikPlugin"})");
    Open();
    // The click must change neither the stored value nor the status text, so the missing renderer
    // stays the default.
    ClickRow("HdTavikPlugin");
    EXPECT_EQ(app::Settings::Get().GetString("viewport.defaultRenderer", ""), "HdTavikPlugin");
    EXPECT_TRUE(dialog.GetStatus(SectionId::Viewport).text.empty());
}

TEST_F(PreferencesTest, ImportedFoldersAreCheckedBeforeTheyAreStored)
{
    struct Case {
        const char* what;
        std::string folder;
        std::vector<std::string> stored; // the list afterwards, starting from [imported]
        std::string status;
    };
    // Only the first case changes the list. Importing a listed folder again reports success
    // without adding a second entry, and a folder that does not exist gets the same message as one
    // without a plugInfo.json.
    const Case cases[] = {
        {"a renderer folder", Folder("later"), {Folder("imported"), Folder("later")},
         "! ~Imported HdLaterRendererPlugin. Restart the editor to load it."},
        {"a folder already listed", Folder("imported"), {Folder("imported")},
         "! ~Imported HdImportedRendererPlugin. Restart the editor to load it."},
        {"a plug-in that is no renderer", Folder("other"), {Folder("imported")},
         "! -Not imported: no Hydra renderer plugin (a type based on HdRendererPlugin) found in " + Folder("other")},
        {"no plugInfo.json", Folder("empty"), {Folder("imported")},
         "! -Not imported: no plugInfo.json found in " + Folder("empty")},
        {"no folder at all", Folder("gone"), {Folder("imported")},
         "! -Not imported: no plugInfo.json found in " + Folder("gone")},
    };
    for (const Case& c : cases) {
        // Every case starts again from a list with one folder, so an accepted import does not
        // carry over into the next case.
        UseSettings(StoredList({Folder("imported")}));
        // The answer for the fake file dialog has to be in place before the button is clicked.
        WriteText(TestRoot() / "answer", c.folder + "\n");
        Open();
        ClickButton("Add renderer", "Import...");
        // The click only starts the file dialog. The list and the status are checked after its
        // answer has been taken in here.
        FinishFileDialog();
        EXPECT_EQ(app::Settings::Get().GetStringList("viewport.rendererPluginPaths"), c.stored) << c.what;
        EXPECT_EQ(Section("Viewport").back(), c.status) << c.what;
        dialog.Close();
    }
}

TEST_F(PreferencesTest, AnImportAnsweredAfterTheDialogClosedIsStillStored)
{
    WriteText(TestRoot() / "answer", Folder("later") + "\n");
    Open();
    ClickButton("Add renderer", "Import...");
    // Closed between the question and its answer: storing the folder must not depend on the
    // preferences dialog still being open.
    dialog.Close();
    FinishFileDialog();
    EXPECT_EQ(app::Settings::Get().GetStringList("viewport.rendererPluginPaths"),
              (std::vector<std::string>{Folder("later")}));
    Open();
    EXPECT_TRUE(dialog.GetStatus(SectionId::Viewport).text.empty()) << "its notice went with the reopening";
    EXPECT_EQ(RowLabelled("Imported plugin (restart)").value, Folder("later"));
}

TEST_F(PreferencesTest, RemoveTakesEveryEntryOfTheFolder)
{
    UseSettings(StoredList({Folder("imported"), Folder("later"), Folder("imported")}));
    Open();
    // Two rows carry this label, both for the same folder. One click has to drop both entries:
    // [imported, later, imported] becomes [later].
    ClickButton("Imported plugin", "Remove");
    EXPECT_EQ(app::Settings::Get().GetStringList("viewport.rendererPluginPaths"),
              (std::vector<std::string>{Folder("later")}));
    EXPECT_EQ(Section("Viewport").back(), "! ~Removed " + Folder("imported") + ". Restart the editor to unload it.");
}

TEST_F(PreferencesTest, StatusLinesGoWhenTheDialogIsOpenedAgain)
{
    Open();
    // Reload leaves a status in General and the row click one in Viewport. Each section keeps its
    // own, so the second does not replace the first.
    ClickButton("Settings file", "Reload");
    ClickRow("Fake");
    // Makes sure there was a status to lose; otherwise the checks after reopening would prove
    // nothing.
    ASSERT_FALSE(dialog.GetStatus(SectionId::General).text.empty());
    dialog.Close();
    Open();
    EXPECT_TRUE(dialog.GetStatus(SectionId::General).text.empty());
    EXPECT_TRUE(dialog.GetStatus(SectionId::Viewport).text.empty());
}

// A venv of the embedded Python version, as `python -m venv` lays it out.
std::filesystem::path MakeVenv(const std::string& name)
{
    const std::filesystem::path root = TestRoot() / name;
    // The version is used as major.minor: "3.11" would give "version = 3.11.0" in pyvenv.cfg and
    // the folder lib/python3.11/site-packages.
    const std::string version = scripting::EmbeddedPythonVersion();
    WriteText(root / "pyvenv.cfg", "home = /usr/bin\nversion = " + version + ".0\n");
    std::filesystem::create_directories(root / "lib" / ("python" + version) / "site-packages");
    WriteText(root / "bin" / "python", "#!/bin/sh\n");
    // The interpreter is only a stub script, but it needs the execute permission to look like a
    // program that can be run.
    std::filesystem::permissions(root / "bin" / "python", std::filesystem::perms::owner_all);
    return root;
}

// Last: a venv change stays pending for the rest of the process.
TEST_F(PreferencesTest, TheVenvRowChoosesAndResetsTheScriptingVenv)
{
    Open();
    // The pending flag belongs to the process, not to the fixture. Were it already set, the later
    // checks could not tell what this test caused.
    ASSERT_FALSE(scripting::IsVenvChangePending());
    EXPECT_TRUE(dialog.GetStatus(SectionId::Scripting).text.empty());

    // Refused: nothing stored, the reason shown.
    WriteText(TestRoot() / "answer", Folder("empty") + "\n");
    ClickButton("Python venv", "Choose...");
    FinishFileDialog();
    // The fallback comes back, so the refused folder left no key behind, not even an empty one.
    EXPECT_EQ(app::Settings::Get().GetString("python.venv", "unset"), "unset");
    const Lines refused = Section("Scripting");
    // Only the start of the line is compared; the reason after it may vary and is printed if the
    // check fails.
    EXPECT_EQ(refused.back().rfind("! -Python env not changed: ", 0), 0u) << refused.back();
    EXPECT_FALSE(scripting::IsVenvChangePending());

    const std::filesystem::path venv = MakeVenv("venv");
    WriteText(TestRoot() / "answer", venv.string() + "\n");
    ClickButton("Python venv", "Choose...");
    FinishFileDialog();
    EXPECT_EQ(app::Settings::Get().GetString("python.venv", ""), venv.string());
    EXPECT_EQ(Section("Scripting"), (Lines{"# Scripting", "Python venv | " + venv.string() + " [Choose...] [Reset]",
                                           "! ~Python env set. Restart the editor to use it."}));

    ClickButton("Python venv", "Reset");
    // Reset stores an empty string, which the row then shows as the default folder.
    EXPECT_EQ(app::Settings::Get().GetString("python.venv", "unset"), "");
    EXPECT_EQ(Section("Scripting").back(), "! ~Python env reset to the default venv. Restart the editor to use it.");

    dialog.Close();
    // Reopening drops the status of the last action, yet a line remains: it comes from the pending
    // change, which going back to the default venv does not cancel.
    Open();
    EXPECT_EQ(Section("Scripting"),
              (Lines{"# Scripting",
                     "Python venv | " + scripting::DefaultVenvDirectory().string() + "  (default) [Choose...] [Reset]",
                     "! ~Python env changed: restart the editor to use it"}));
}

} // namespace
} // namespace tavik::ui::test
