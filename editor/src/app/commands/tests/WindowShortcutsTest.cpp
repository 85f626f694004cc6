// The window-wide shortcuts: letters by the keyboard layout's key names, and
// which keys are consumed.
#include "app/commands/WindowShortcuts.h"
#include "app/commands/tests/CommandsTestSupport.h"
#include "app/dialogs/FileDialogs.h"
#include "scene/StageSelection.h"

#include "testsupport/TempDirectory.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace tavik::app {
namespace {

using pxr::SdfPath;

TEST(ShortcutLetter, FollowsTheLayoutsKeyName)
{
    // One key event: the key code, the name the layout gives that key, the letter wanted and
    // whether they match. GLFW returns a null name for keys that have none.
    struct Case {
        int key;
        const char* name;
        char letter;
        bool matches;
    };
    // A one-character name decides and the key code is ignored; a null or empty name falls back to
    // the code. The semicolon rows guard the case folding: 'Z' is 0x5A, ':' is 0x3A and the last
    // name is 0x1A. They share the low five bits, so a match that masked the others away would
    // take all three for the same letter.
    const Case cases[] = {
        {GLFW_KEY_Z, "z", 'Z', true},
        {GLFW_KEY_Z, "Z", 'Z', true},
        {GLFW_KEY_Y, "z", 'Z', true},   // German layout: the key that types z
        {GLFW_KEY_Z, "y", 'Z', false},  // ... and the one in Z's place does not
        {GLFW_KEY_Q, "a", 'Z', false},
        {GLFW_KEY_Z, nullptr, 'Z', true}, // no name: by key code
        {GLFW_KEY_Z, "", 'Z', true},
        {GLFW_KEY_Y, nullptr, 'Z', false},
        {GLFW_KEY_C, nullptr, 'C', true},
        {GLFW_KEY_V, nullptr, 'V', true},
        {GLFW_KEY_S, nullptr, 'S', true},
        {GLFW_KEY_S, nullptr, 'C', false},
        {GLFW_KEY_Z, "zz", 'Z', false},   // a longer name never matches
        {GLFW_KEY_S, "\xc3\x9f", 'S', false},
        {GLFW_KEY_SEMICOLON, ":", 'Z', false}, // 0x3A has no case to fold into 'Z'
        {GLFW_KEY_SEMICOLON, "\x1a", 'Z', false},
        {GLFW_KEY_C, "c", 'V', false},
    };
    for (const Case& c : cases) {
        // Streaming a null char pointer is undefined, hence the substitute text.
        EXPECT_EQ(MatchesShortcutLetter(c.key, c.name, c.letter), c.matches)
            << "key " << c.key << " name " << (c.name ? c.name : "(null)") << " letter " << c.letter;
    }
}

// Sends key presses to HandleWindowShortcut with real commands behind it and a swapped layout in
// front, so both the return value and the effect on the stage can be checked.
class WindowShortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        _stage = testing::MakeEditStage(_host);
        // No dialog program may answer: a dialog that starts stays open until cancelled.
        const char* path = std::getenv("PATH");
        _savedPath = path ? path : "";
        setenv("PATH", _dir.Path().c_str(), 1);
    }
    void TearDown() override
    {
        // Ends dialogs a test left open before PATH is restored, so that they do not reach the
        // next test.
        ui::CancelFileDialogs();
        setenv("PATH", _savedPath.c_str(), 1);
    }
    // A German layout: Y and Z swapped; every other letter by its code.
    static const char* _GermanName(int key)
    {
        static const std::map<int, const char*> names = {
            {GLFW_KEY_Y, "z"}, {GLFW_KEY_Z, "y"}, {GLFW_KEY_C, "c"}, {GLFW_KEY_V, "v"}, {GLFW_KEY_S, "s"}};
        const auto found = names.find(key);
        // A key missing from the map gets a null name and is then matched by its code.
        return found == names.end() ? nullptr : found->second;
    }
    // True means the shortcut consumed the key; false leaves it to the focused panel.
    bool _Press(int key, int mods) { return HandleWindowShortcut(key, mods, _commands, _GermanName); }
    bool _Has(const char* path) const { return _stage.GetPrimAtPath(SdfPath(path)).IsValid(); }

    tavik::testing::TempDirectory _dir;
    testing::FakeHost _host;
    usd::Stage _stage;
    DocumentCommands _commands{_host};
    std::string _savedPath;
};

constexpr int kCtrl = GLFW_MOD_CONTROL;
constexpr int kShift = GLFW_MOD_SHIFT;

TEST_F(WindowShortcuts, EditKeysConsumeOnlyWhenTheyApply)
{
    EXPECT_FALSE(_Press(GLFW_KEY_C, kCtrl)) << "nothing selected: the panel gets Ctrl+C";
    EXPECT_FALSE(_Press(GLFW_KEY_V, kCtrl)) << "empty copy buffer: the panel gets Ctrl+V";
    EXPECT_FALSE(_Press(GLFW_KEY_DELETE, 0)) << "nothing selected: the panel gets Delete";
    // On this layout GLFW_KEY_Y types z, so this press is Ctrl+Z.
    EXPECT_TRUE(_Press(GLFW_KEY_Y, kCtrl)) << "Ctrl+Z is consumed with nothing to undo";
    EXPECT_FALSE(_Press(GLFW_KEY_Y, 0)) << "no Ctrl: not a shortcut";

    scene::SetStageSelectedPrimPath(_stage, SdfPath("/World/B"));
    EXPECT_FALSE(_Press(GLFW_KEY_C, kCtrl | kShift)) << "Ctrl+Shift+C is not a shortcut";
    // The refused press must have no effect either: the copy buffer still has no layer.
    EXPECT_EQ(_commands.GetCopiedPrims().layer, nullptr);
    EXPECT_TRUE(_Press(GLFW_KEY_C, kCtrl));
    EXPECT_FALSE(_Press(GLFW_KEY_V, kCtrl | kShift)) << "Ctrl+Shift+V is not a shortcut";
    EXPECT_FALSE(_Has("/World/B_1"));
    EXPECT_TRUE(_Press(GLFW_KEY_V, kCtrl));
    // The name B is taken, so the pasted prim becomes B_1.
    EXPECT_TRUE(_Has("/World/B_1"));

    // Undo and redo on the key that types z, whatever else is held.
    EXPECT_FALSE(_Press(GLFW_KEY_Z, kCtrl)) << "the key in Z's place types y here";
    EXPECT_TRUE(_Has("/World/B_1"));
    // Undo ignores Alt, and Shift turns it into redo. For C and V, by contrast, Shift makes the
    // press no shortcut at all.
    EXPECT_TRUE(_Press(GLFW_KEY_Y, kCtrl | GLFW_MOD_ALT));
    EXPECT_FALSE(_Has("/World/B_1"));
    EXPECT_TRUE(_Press(GLFW_KEY_Y, kCtrl | kShift));
    EXPECT_TRUE(_Has("/World/B_1"));

    // Selects the pasted copy, so that the delete leaves the original /World/B out of it.
    scene::SetStageSelectedPrimPath(_stage, SdfPath("/World/B_1"));
    EXPECT_TRUE(_Press(GLFW_KEY_DELETE, kShift)) << "Delete with any modifiers";
    EXPECT_FALSE(_Has("/World/B_1"));
}

TEST_F(WindowShortcuts, SaveKeysWriteOrAsk)
{
    EXPECT_TRUE(_Press(GLFW_KEY_S, kCtrl));
    EXPECT_TRUE(ui::IsFileDialogOpen()) << "never saved: Ctrl+S asks";
    ui::CancelFileDialogs();

    const std::string path = (_dir / "saved.usda").string();
    ASSERT_TRUE(_commands.SaveStageAs(path));
    // With the file gone, finding it again after the key press proves that Ctrl+S wrote it;
    // otherwise the earlier save would satisfy the check.
    std::filesystem::remove(path);
    EXPECT_TRUE(_Press(GLFW_KEY_S, kCtrl));
    EXPECT_FALSE(ui::IsFileDialogOpen()) << "Ctrl+S writes the current path without asking";
    EXPECT_TRUE(std::filesystem::exists(path));

    EXPECT_TRUE(_Press(GLFW_KEY_S, kCtrl | kShift));
    EXPECT_TRUE(ui::IsFileDialogOpen()) << "Ctrl+Shift+S always asks";
    ui::CancelFileDialogs();

    // Replaces only the host's stage, which is the one the commands work on. There is nothing to
    // save, so no dialog opens, yet the key still does not go on to the panel.
    _host.stage = usd::Stage();
    EXPECT_TRUE(_Press(GLFW_KEY_S, kCtrl | kShift)) << "consumed even without a stage";
    EXPECT_FALSE(ui::IsFileDialogOpen());
}

} // namespace
} // namespace tavik::app
