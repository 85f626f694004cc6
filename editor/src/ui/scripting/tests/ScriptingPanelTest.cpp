// The scripting panel's commands on the shared store: tabs, the two-step
// close, opening and saving through the installed dialogs (answered later,
// as the shell's are), runs on a stage as one undo step, the status line and
// the keys.
#include "ui/scripting/ScriptingPanel.h"

#include "scene/UndoHistory.h"
#include "scripting/PythonHost.h"
#include "scripting/VirtualEnvironment.h"
#include "services/Settings.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/TempDirectory.h"
#include "ui/scripting/ScriptDialogs.h"
#include "ui/scripting/ScriptingPanelTokens.h"
#include "ui/scripting/tests/ScriptingTestEnvironment.h"
#include "usd/StageCache.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <GLFW/glfw3.h>

#include <pxr/gf/vec2f.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavik::ui {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Dialog requests kept until the test answers them.
struct Dialogs {
    // kind is "open" or "save", but for a folder request it holds the dialog's title. path is the
    // start folder or, for a save, the proposed file.
    struct Request {
        std::string kind;
        std::string path;
        ScriptDialogAnswer answer;
    };
    // Requests stay here after they are answered, so tests can count them and address them by
    // index.
    std::vector<Request> requests;

    // The installed callbacks capture this, so the object must stay at its address for as long as
    // they are installed.
    Dialogs()
    {
        ScriptDialogs dialogs;
        dialogs.openPythonFile = [this](std::string const& start, ScriptDialogAnswer answer) {
            requests.push_back({"open", start, std::move(answer)});
        };
        dialogs.savePythonFile = [this](std::string const& proposed, ScriptDialogAnswer answer) {
            requests.push_back({"save", proposed, std::move(answer)});
        };
        dialogs.selectDirectory = [this](std::string const& title, std::string const& start, ScriptDialogAnswer answer) {
            requests.push_back({title, start, std::move(answer)});
        };
        SetScriptDialogs(std::move(dialogs));
    }
    // Puts empty callbacks in place of those that point to this object, so that no later test
    // calls into a destroyed one.
    ~Dialogs() { SetScriptDialogs({}); }
};

// The document store is one per process and outlives each test, hence the reset before every one.
// Panels are made in the test bodies, after that reset, so each body decides what they find.
class ScriptingPanelTest : public ::testing::Test {
protected:
    void SetUp() override { test::ResetScriptingState(); }
    static ScriptingPanelState& State() { return ScriptingPanelState::Get(); }
    // Reads the title through the panel's model, as a view would, so the result includes the mark
    // for a modified script.
    static std::string Title(ScriptingPanel const& panel, std::size_t row)
    {
        return panel.GetModel(ScriptingPanelTokens()->Tabs)->Data(row, ScriptingPanelTokens()->title).Get<std::string>();
    }
    // Runs a command as the interface does; text carries its argument, which for selectTab and
    // closeTab is the row as decimal digits.
    static void Command(ScriptingPanel& panel, pxr::TfToken const& command, std::string const& text = {})
    {
        CommandArgs args;
        args.text = text;
        panel.RunCommand(command, args);
    }
    // The check for empty output is needed because back() on an empty container is undefined.
    static std::string LastOutput() { return State().output.empty() ? "" : State().output.back().text; }
    Dialogs _dialogs;
    testing::TempDirectory _dir;
};

TEST_F(ScriptingPanelTest, TheFirstPanelRestoresTheOpenFiles)
{
    WriteBytes(_dir / "a.py", "a = 1\n");
    // gone.py is never created, so the restore meets one readable and one unreadable entry.
    app::Settings::Get().SetStringList("scripting.openFiles",
                                       {(_dir / "a.py").string(), (_dir / "gone.py").string()});
    // The reset marks the files as restored; clearing the flag makes the next panel's constructor
    // read the setting.
    State().restored = false;
    ScriptingPanel first;
    ASSERT_EQ(State().documents.size(), 1u) << "a file that cannot be read is skipped";
    EXPECT_EQ(Title(first, 0), "a.py");
    EXPECT_EQ(State().activeIndex, 0);
    ScriptingPanel second;
    EXPECT_EQ(State().documents.size(), 1u) << "only once per process";

    app::Settings::Get().SetStringList("scripting.openFiles", {});
    // This sets restored to true again, so the flag has to be cleared after it, not before.
    test::ResetScriptingState();
    State().restored = false;
    ScriptingPanel empty;
    ASSERT_EQ(State().documents.size(), 1u);
    // rfind with position 0 matches only at the start, which makes this a prefix test; the number
    // behind it depends on earlier tests.
    EXPECT_EQ(Title(empty, 0).rfind("Untitled ", 0), 0u);
}

// A modified tab needs two close requests for the same row, with nothing in between that cancels
// the first. An unmodified one closes at once, and closing the last tab puts a new untitled one in
// its place.
TEST_F(ScriptingPanelTest, TabsCloseInTwoStepsWhenModifiedAndNeverLeaveNone)
{
    auto const* t = ScriptingPanelTokens();
    ScriptingPanel panel;
    Command(panel, t->newScript);
    Command(panel, t->newScript);
    ASSERT_EQ(State().documents.size(), 2u);
    EXPECT_EQ(State().activeIndex, 1);
    EXPECT_TRUE(panel.IsEditorFocused());
    EXPECT_TRUE(panel.WantsTextInput());

    // The character goes to the active script, row 1, and the modified mark appears at the end of
    // its title.
    panel.OnChar('x');
    EXPECT_EQ(Title(panel, 1).back(), '*');
    Command(panel, t->closeTab, "1");
    EXPECT_EQ(State().documents.size(), 2u) << "first request: confirm";
    EXPECT_EQ(panel.GetProperty(t->confirmingClose), pxr::VtValue(true));
    panel.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    EXPECT_EQ(panel.GetConfirmCloseIndex(), -1) << "a press elsewhere cancels";
    // The cancelled request no longer counts, so it again takes two: the first asks, the second
    // closes. The active index then falls from 1 to 0, the only row left.
    Command(panel, t->closeTab, "1");
    Command(panel, t->closeTab, "1");
    EXPECT_EQ(State().documents.size(), 1u);
    EXPECT_EQ(State().activeIndex, 0);

    // This script was never edited, so Ctrl+Z finds nothing to undo and must not mark it modified.
    panel.OnKey(GLFW_KEY_Z, GLFW_PRESS, GLFW_MOD_CONTROL);
    Command(panel, t->closeTab, "0");
    ASSERT_EQ(State().documents.size(), 1u) << "a new untitled tab";
    EXPECT_EQ(State().activeIndex, 0);
    EXPECT_FALSE(State().documents[0]->editor.IsModified());

    // With one document open, row "1" is refused like text without digits, negative numbers and a
    // number too large for 32 bits. "0x" gives 0, as reading stops at the first character that is
    // no digit.
    for (std::string const& bad : {"", "-", "-1", "1", "x", "99999999999", "0x"})
        EXPECT_EQ(ParseRowIndex(bad), bad == "0x" ? 0 : -1) << bad;
}

// Opening a file takes the place of an untouched starter script, and a file that already has a tab
// is selected instead of opened twice. The list of open files in the settings follows along.
TEST_F(ScriptingPanelTest, OpeningReplacesTheUntouchedStarterAndSelectsAnOpenFile)
{
    auto const* t = ScriptingPanelTokens();
    WriteBytes(_dir / "one.py", "1\n");
    WriteBytes(_dir / "two.py", "2\n");
    ScriptingPanel panel;
    Command(panel, t->newScript);
    Command(panel, t->openScript);
    ASSERT_EQ(_dialogs.requests.size(), 1u);
    // The command has long returned by now; the answer alone loads the file.
    _dialogs.requests[0].answer((_dir / "one.py").string());
    ASSERT_EQ(State().documents.size(), 1u) << "the untouched starter gave way";
    EXPECT_EQ(app::Settings::Get().GetStringList("scripting.openFiles"),
              std::vector<std::string>{(_dir / "one.py").string()});

    panel.OpenFile((_dir / "two.py").string());
    // The extra "." spells the same file differently, so comparing the raw strings would open a
    // second tab. The active row goes from 1 back to 0.
    panel.OpenFile((_dir / "." / "one.py").string());
    EXPECT_EQ(State().documents.size(), 2u);
    EXPECT_EQ(State().activeIndex, 0) << "the tab that has it";

    Command(panel, t->openScript);
    EXPECT_EQ(_dialogs.requests.back().path, _dir.Path().string()) << "starts in the active script's folder";
    // A failed load leaves its reason in the output and adds no tab.
    panel.OpenFile((_dir / "none.py").string());
    EXPECT_EQ(LastOutput(), "Cannot read " + (_dir / "none.py").string() + ": no such file");
    EXPECT_EQ(State().documents.size(), 2u);
}

// Follows one script through its first save, a plain save and a save under another name, then
// checks that a late answer reaches only the script and the panel that asked.
TEST_F(ScriptingPanelTest, SaveAsProposesANameAndFindsItsDocumentByIdentity)
{
    auto const* t = ScriptingPanelTokens();
    // A script without a path has no folder of its own, so the proposal is built from this one.
    app::Settings::Get().SetString("scripting.lastDirectory", _dir.Path().string());
    ScriptingPanel panel;
    Command(panel, t->newScript);
    std::string const name = State().documents.back()->untitledName;
    panel.OnKey(GLFW_KEY_S, GLFW_PRESS, GLFW_MOD_CONTROL);
    ASSERT_EQ(_dialogs.requests.size(), 1u) << "no path yet: Ctrl+S asks";
    // Spaces in the untitled name become underscores: "Untitled 4" is proposed as "Untitled_4.py".
    std::string proposed = name;
    std::replace(proposed.begin(), proposed.end(), ' ', '_');
    EXPECT_EQ(_dialogs.requests[0].path, (_dir / (proposed + ".py")).string());
    _dialogs.requests[0].answer((_dir / "saved.py").string());
    EXPECT_EQ(Title(panel, 0), "saved.py");
    // The starter script already ends in a line feed, so writing it adds nothing to its 234
    // characters.
    EXPECT_EQ(ReadBytes(_dir / "saved.py").size(), 234u);

    // The cursor is still at the start of the text, so the "#" becomes the file's first byte,
    // which shows that the second save wrote the new text.
    panel.OnChar('#');
    panel.OnKey(GLFW_KEY_S, GLFW_PRESS, GLFW_MOD_CONTROL);
    EXPECT_EQ(_dialogs.requests.size(), 1u) << "a saved script is written at once";
    EXPECT_EQ(ReadBytes(_dir / "saved.py")[0], '#');
    panel.OnKey(GLFW_KEY_S, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    ASSERT_EQ(_dialogs.requests.size(), 2u) << "Ctrl+Shift+S always asks";
    EXPECT_EQ(_dialogs.requests[1].path, (_dir / "saved.py").string());

    // The document goes while its dialog is open; a new one takes its place.
    Command(panel, t->closeTab, "0");
    // Two requests are enough whether or not the script counts as modified. A document remains at
    // row 0 either way, so an answer that went by row instead of identity would write the wrong
    // script to late.py.
    Command(panel, t->closeTab, "0");
    ASSERT_EQ(State().documents.size(), 1u);
    _dialogs.requests[1].answer((_dir / "late.py").string());
    EXPECT_FALSE(std::filesystem::exists(_dir / "late.py"));
    EXPECT_EQ(LastOutput(), "Not saved: the script was closed while the dialog was open");

    // A panel that is gone gets no answers.
    auto gone = std::make_unique<ScriptingPanel>();
    // Files a third request, whose answer belongs to this panel and not to the one above.
    gone->OnKey(GLFW_KEY_S, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    // The script itself stays open, so only the missing panel can keep the answer below from
    // writing the file.
    gone.reset();
    _dialogs.requests.back().answer((_dir / "after.py").string());
    EXPECT_FALSE(std::filesystem::exists(_dir / "after.py"));
}

// Adds a stage that scripts reach through the stage cache, an undo history watching the same
// stage, and a panel connected to both. One untitled document at row 0 takes the scripts to run.
class ScriptingPanelRunTest : public ScriptingPanelTest {
protected:
    void SetUp() override
    {
        // The members, _panel included, are built before SetUp runs, so this reset also removes
        // any documents the panel's constructor put into the store.
        ScriptingPanelTest::SetUp();
        _stage = usd::Stage::CreateInMemory();
        // The scripts take GetAllStages()[0], so the cache must hold this stage and no other.
        usd::utils::StageCache::Get().Clear();
        usd::utils::StageCache::Get().Insert(_stage);
        _history = std::make_shared<functions::Clipboard>(15);
        _history->SetStage(_stage);
        _panel.SetStage(_stage);
        _panel.SetClipboard(_history);
        State().documents.push_back(NewUntitledDocument());
        State().activeIndex = 0;
    }
    // The cache is shared by the whole process and would otherwise keep this stage for the tests
    // that follow.
    void TearDown() override { usd::utils::StageCache::Get().Clear(); }
    // Replaces the text of document 0 and runs it by its key, Ctrl+Enter. The key acts on the
    // active script, so row 0 has to be the active one.
    void Run(std::string const& script)
    {
        State().documents[0]->editor.SetText(script);
        _panel.OnKey(GLFW_KEY_ENTER, GLFW_PRESS, GLFW_MOD_CONTROL);
    }
    bool Has(char const* path) const { return bool(_stage.GetPrimAtPath(pxr::SdfPath(path))); }

    usd::Stage _stage;
    // Despite its type's name this is the undo history: it hands out the undo labels and performs
    // Undo. The panel shares it, so the tests see the steps the panel records.
    std::shared_ptr<functions::Clipboard> _history;
    ScriptingPanel _panel;
};

// Defines a parent and a child, so that one undo step for the run can be told from one step per
// edit. It ends in a line feed, so tests can append further statements.
constexpr char kDefine[] = "from pxr import UsdUtils\n"
                           "stage = UsdUtils.StageCache.Get().GetAllStages()[0]\n"
                           "stage.DefinePrim('/A', 'Xform')\n"
                           "stage.DefinePrim('/A/B', 'Scope')\n";

// The run is framed by two Info lines, kind 2, with what the script printed, kind 0, between them.
TEST_F(ScriptingPanelRunTest, ARunIsOneUndoStepNamedAfterTheScript)
{
    std::string const name = State().documents[0]->untitledName;
    Run(std::string(kDefine) + "print('made', stage.GetPrimAtPath('/A/B').GetPath())\n");
    EXPECT_TRUE(Has("/A/B"));
    ASSERT_EQ(_history->GetUndoLabels(), std::vector<std::string>{"Run Script " + name});
    std::vector<std::string> lines;
    for (ScriptOutputLine const& line : State().output)
        lines.push_back(std::to_string(static_cast<int>(line.kind)) + ":" + line.text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2:> Running " + name);
    EXPECT_EQ(lines[1], "0:made /A/B");
    // The line goes on with the measured time, which differs from run to run, so only its start is
    // compared.
    EXPECT_EQ(lines[2].rfind("2:> Finished " + name + " in ", 0), 0u) << lines[2];
    EXPECT_TRUE(_panel.TakeStageEdited());
    ASSERT_TRUE(_history->Undo());
    EXPECT_FALSE(Has("/A")) << "both prims go in one step";

    // The undo above emptied the list of labels, so a step recorded for this run would show up as
    // a count of 1.
    Run("x = 1\n");
    EXPECT_EQ(_history->GetUndoLabels().size(), 0u) << "a run that changes nothing is no step";
}

// An exception does not roll the stage back. The edits made before it stay and form a step, so the
// user can still undo them.
TEST_F(ScriptingPanelRunTest, AFailingRunKeepsWhatItDidAndSaysWhy)
{
    std::string const name = State().documents[0]->untitledName;
    testing::LogRecorder log;
    Run(std::string(kDefine) + "raise ValueError('x')\n");
    EXPECT_TRUE(Has("/A/B")) << "the stage as the script left it";
    EXPECT_EQ(_history->GetUndoLabels().size(), 1u);
    bool traceback = false;
    // The traceback arrives as several Stderr lines; the one that names the exception is enough
    // here.
    for (ScriptOutputLine const& line : State().output)
        traceback = traceback || (line.kind == ScriptOutputKind::Stderr && line.text == "ValueError: x");
    EXPECT_TRUE(traceback);
    // The failure line comes after the traceback, as the last line of the output.
    EXPECT_EQ(LastOutput().rfind("> " + name + " failed after ", 0), 0u) << LastOutput();
    std::vector<std::string> errors;
    for (logging::LogEntry const& entry : log.Take())
        if (entry.level == logging::LogLevel::Error)
            errors.push_back(entry.text);
    // The whole list is compared: a run logs exactly one error, with the exception's own line and
    // not the full traceback.
    EXPECT_EQ(errors, std::vector<std::string>{"Script " + name + " failed: ValueError: x"});

    // Without a history or a stage the script still runs, with no step.
    ScriptingPanel bare;
    State().documents[0]->editor.SetText("from pxr import UsdUtils\n"
                                         "UsdUtils.StageCache.Get().GetAllStages()[0].DefinePrim('/C')\n");
    // The keypad's Enter runs a script as well. This panel was given no stage, but the script
    // finds one through the cache.
    bare.OnKey(GLFW_KEY_KP_ENTER, GLFW_PRESS, GLFW_MOD_CONTROL);
    EXPECT_TRUE(Has("/C"));
    // The one step is that of the failed run above; the history is not told about the bare panel's
    // run.
    EXPECT_EQ(_history->GetUndoLabels().size(), 1u);
}

// Clicks on the panel's own controls take the keys from the editor, so the
// window's Ctrl+Z undoes the stage, and cancel a pending close, except the
// click that asks for the same close again.
TEST_F(ScriptingPanelRunTest, ClicksOnThePanelsControlsTakeTheKeysFromTheEditor)
{
    auto const* t = ScriptingPanelTokens();
    // Clicks are aimed at component bounds, which exist only once the template's components are
    // built and laid out.
    test::BuildInstalledComponents(_panel, 900, 500);
    std::string const name = State().documents[0]->untitledName;
    State().documents[0]->editor.SetText(kDefine);
    // The editor must hold the keys first, or the check after the click on Run would prove
    // nothing.
    test::ClickOn(_panel, "Root/Editor/Text");
    ASSERT_TRUE(_panel.WantsTextInput());
    test::ClickOn(_panel, "Root/TabStrip/Run");
    EXPECT_EQ(_history->GetUndoLabels(), std::vector<std::string>{"Run Script " + name});
    EXPECT_FALSE(_panel.WantsTextInput()) << "Ctrl+Z now reaches the window";

    test::ClickOn(_panel, "Root/TabStrip/New");
    ASSERT_EQ(State().documents.size(), 2u);
    EXPECT_TRUE(_panel.WantsTextInput()) << "a new script takes the keys";
    test::ClickOn(_panel, "Root/OutputPane/Output");
    EXPECT_FALSE(_panel.WantsTextInput());

    // The second tab's cross: a modified tab closes on the second click.
    test::ClickOn(_panel, "Root/Editor/Text");
    // The new script is the active one, so this modifies the second tab, whose close then needs
    // confirming.
    _panel.OnChar('x');
    ASSERT_TRUE(State().documents[1]->editor.IsModified());
    Bounds const tabs = _panel.GetComponentBounds("Root/TabStrip/Tabs");
    // Counted from the tab area's left edge, the second tab starts at 152 and is 150 wide, so it
    // ends at 302; its cross lies 11 inside that, at 291. The numbers follow the strip's drawing
    // and must change with it, and the panel must be wide enough for both tabs at full size.
    float const crossX = tabs.x + 152.0f + 150.0f - 11.0f;
    float const crossY = tabs.y + tabs.height * 0.5f;
    test::ClickAt(_panel, crossX, crossY);
    EXPECT_EQ(_panel.GetConfirmCloseIndex(), 1);
    // The script has no path, so saving merely files a dialog request that nobody answers. It
    // stays modified, and closing it takes two clicks again.
    test::ClickOn(_panel, "Root/TabStrip/Save"); // any other click cancels
    EXPECT_EQ(_panel.GetProperty(t->confirmingClose), pxr::VtValue(false));
    test::ClickAt(_panel, crossX, crossY);
    test::ClickAt(_panel, crossX, crossY);
    EXPECT_EQ(State().documents.size(), 1u);
}

// In a narrow column the tabs that do not fit are not drawn over the buttons.
TEST_F(ScriptingPanelTest, ANarrowColumnKeepsTheTabsOffTheButtons)
{
    ScriptingPanel panel;
    State().documents.push_back(NewUntitledDocument());
    State().documents.push_back(NewUntitledDocument());
    State().activeIndex = 0;
    for (int width : {300, 420}) {
        SCOPED_TRACE(width);
        test::BuildInstalledComponents(panel, width, 400);
        // Drops the commands of the pass before, so the texts examined belong to this width alone.
        panel.ResetCommands();
        panel.Draw();
        Bounds const strip = panel.GetComponentBounds("Root/TabStrip");
        // Collects the texts that start inside a button's width at the strip's height. Only the
        // four labels may turn up, in the order of the loop below; a tab title among them means a
        // tab was drawn over a button.
        std::vector<std::string> overButtons;
        for (char const* name : {"New", "Open", "Save", "Run"}) {
            Bounds const button = panel.GetComponentBounds(std::string("Root/TabStrip/") + name);
            // A button without width would match no text, so this names the real cause before the
            // comparison fails.
            ASSERT_GT(button.width, 0.0f) << name;
            for (render::TextCommand const& text : panel.GetTextCommands())
                if (text.x >= button.x && text.x < button.Right() && text.y >= strip.y && text.y < strip.Bottom())
                    overButtons.push_back(text.text);
        }
        EXPECT_EQ(overButtons, (std::vector<std::string>{"New", "Open", "Save", "Run"}));
    }
}

// Five scripts in a 300-pixel column: whichever is current, its tab is drawn
// whole inside the strip's tab area (the tabs before it give way, never over
// the buttons) and its cross closes it; the list at the strip's end selects
// any script.
TEST_F(ScriptingPanelTest, ANarrowColumnKeepsTheCurrentTabInViewAndListsEveryScript)
{
    std::vector<std::string> const names = {"a.py", "b.py", "c.py", "d.py", "e.py"};
    for (std::string const& name : names) {
        State().documents.push_back(NewUntitledDocument());
        // A path is enough for the tab's title; the files are never created or read.
        State().documents.back()->path = _dir / name;
    }
    ScriptingPanel panel;
    test::BuildInstalledComponents(panel, 300, 400);
    for (std::size_t active = 0; active < names.size(); ++active) {
        SCOPED_TRACE(active);
        Command(panel, ScriptingPanelTokens()->selectTab, std::to_string(active));
        panel.ResetCommands();
        panel.Draw();
        Bounds const strip = panel.GetComponentBounds("Root/TabStrip");
        Bounds const tabs = panel.GetComponentBounds("Root/TabStrip/Tabs");
        // Makes sure that there is an area to look at before the texts are sorted by its edges.
        ASSERT_GT(tabs.width, 40.0f);
        // Sorts the strip's texts by where they start: inside the tab area or left of it. Those to
        // its right, where the list control sits, are left out.
        std::vector<std::string> inTabs;
        std::vector<std::string> beforeTabs;
        for (render::TextCommand const& text : panel.GetTextCommands()) {
            if (text.y < strip.y || text.y >= strip.Bottom())
                continue;
            if (text.x >= tabs.x && text.x < tabs.Right())
                inTabs.push_back(text.text);
            else if (text.x < tabs.x)
                beforeTabs.push_back(text.text);
        }
        EXPECT_NE(std::find(inTabs.begin(), inTabs.end(), names[active]), inTabs.end())
            << ::testing::PrintToString(inTabs);
        // Nothing but the button labels may stand left of the tabs, so the tabs that gave way have
        // not slid over the buttons.
        EXPECT_EQ(beforeTabs, (std::vector<std::string>{"New", "Open", "Save", "Run"}));
    }

    // The current (last) tab's cross sits at the tab area's right end.
    Bounds const tabs = panel.GetComponentBounds("Root/TabStrip/Tabs");
    // The loop ended with row 4 active. The script is unmodified, so a single click on the cross
    // closes it and d.py becomes the last.
    test::ClickAt(panel, tabs.Right() - 11.0f, tabs.y + tabs.height * 0.5f);
    ASSERT_EQ(State().documents.size(), 4u);
    EXPECT_EQ(State().documents.back()->path, _dir / "d.py");

    Bounds const list = panel.GetComponentBounds("Root/TabStrip/TabList");
    ASSERT_GT(list.width, 0.0f);
    EXPECT_LE(list.Right(), 300.0f);
    // Each pick differs from the one before, so a click without effect shows up as a wrong index.
    for (std::size_t row : {0u, 2u, 1u}) {
        SCOPED_TRACE(row);
        test::ClickOn(panel, "Root/TabStrip/TabList");
        // The opened list hangs below its control with rows as high as the control, and the click
        // goes to the middle of a row: for row 2 that is 2.5 heights below the bottom edge. The
        // list has to be opened anew for each pick.
        test::ClickAt(panel, list.Right() - 60.0f, list.Bottom() + list.height * (static_cast<float>(row) + 0.5f));
        EXPECT_EQ(State().activeIndex, static_cast<std::int32_t>(row));
        EXPECT_TRUE(panel.WantsTextInput()) << "the chosen script takes the keys";
    }
}

TEST_F(ScriptingPanelTest, StatusLineAndOutputPaneHeight)
{
    auto const* t = ScriptingPanelTokens();
    ScriptingPanel panel;
    // The host runs without a venv here: its state is the start's.
    pxr::VtValue const level = panel.GetProperty(t->statusLevel);
    ASSERT_TRUE(level.IsHolding<pxr::TfToken>());
    EXPECT_EQ(level.Get<pxr::TfToken>(), t->error);
    EXPECT_EQ(panel.GetProperty(t->statusText).Get<std::string>(), "Python is not available");
    // Changing the environment takes effect only at the next start, so the message turns from an
    // error into a warning although the interpreter's state is the same.
    scripting::ResetVenv();
    EXPECT_EQ(panel.GetProperty(t->statusText).Get<std::string>(), "Python env changed: restart the editor to use it");
    EXPECT_EQ(panel.GetProperty(t->statusLevel).Get<pxr::TfToken>(), t->warning);

    // The pane takes its fraction of the height but leaves 60 above it: 500 * 0.9 = 450 is cut to
    // 440. It is at least 40 high, so 500 * 0.05 = 25 becomes 40. At height 80 the two limits
    // collide, 20 against 40, and the minimum wins. The panel's own height caps everything, hence
    // 30 and 0.
    const struct {
        int height;
        float fraction;
        float pane;
    } cases[] = {{500, 0.3f, 150}, {500, 0.9f, 440}, {500, 0.05f, 40}, {80, 0.3f, 40}, {30, 0.3f, 30}, {0, 0.3f, 0}};
    for (auto const& c : cases) {
        panel.SetBounds(0, 0, 300, c.height);
        State().outputPaneFraction = c.fraction;
        EXPECT_EQ(panel.OutputPaneHeight(), c.pane) << c.height << " " << c.fraction;
        // The property holds a size, with the height in the second component and 0 for the width.
        EXPECT_EQ(panel.GetProperty(t->outputPaneSize), pxr::VtValue(pxr::GfVec2f(0, c.pane)));
    }
}

} // namespace
} // namespace tavik::ui
