/*
 * Drives panels without a window, by dispatching cursor, button, key and character events to them,
 * and checks which command handlers run, what the context menu offers and how the search takes
 * over the keyboard. Most panels are built from one inline layout whose sizes explain the
 * coordinates used in the tests. A click needs a cursor position dispatched before it, because a
 * button event carries none. The search tests use panels that count collections and record what
 * reaches their own hooks.
 */
#include "ui/panels/Panel.h"
#include "ui/panels/tests/PanelFixtures.h"
#include "ui/schema/Tokens.h"
#include "ui/widgets/DropdownButton.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using test::StageFromText;
using test::TypedPanel;

// Button, action and modifiers are plain ints passed in that order, and the same number means
// different things by its place: 1 is a press as the second argument and Shift as the third.
// Swapped arguments would still compile.
constexpr int kLeft = 0, kPress = 1, kRelease = 0, kControl = 2, kShift = 1;

// Header 30 high (a type dropdown and a "go" button), a search row shown
// while the search is open, and a context menu with every kind of entry.
char const* const kLayout = R"(#usda 1.0
def Panel "Slot"
{
    string displayName = "Viewport"
    def ColumnLayout "Root"
    {
        float2 anchorMin = (0, 0)
        float2 anchorMax = (1, 1)
        def RowLayout "Header"
        {
            float2 preferredSize = (0, 30)
            def DropdownButton "PanelType"
            {
                float2 preferredSize = (100, 20)
                token optionsSource = "panelTypes"
                token command = "selectPanelType"
            }
            def Button "Go"
            {
                float2 preferredSize = (40, 20)
                string label = "Go"
                token command = "go"
                token commandArgument = "fromHeader"
            }
            def Button "Nowhere"
            {
                float2 preferredSize = (40, 20)
                token command = "unbound"
            }
        }
        def SearchField "Search"
        {
            float2 preferredSize = (0, 26)
            token binding:visible = "panel.searchOpen"
        }
        def Component "Body"
        {
            bool fillHeight = true
        }
    }
    def ContextMenu "ContextMenu"
    {
        def MenuItem "Alpha"
        {
            string label = "Alpha"
            token command = "alpha"
            token commandArgument = "first"
        }
        def MenuItem "NoCommand"
        {
            string label = "No command"
        }
        def MenuItem "Hidden"
        {
            string label = "Hidden"
            token command = "alpha"
            bool visible = false
        }
        def MenuItem "WhileSearching"
        {
            string label = "While searching"
            token command = "alpha"
            token binding:enabled = "panel.searchOpen"
        }
        def MenuItem "Unbound"
        {
            string label = "Unbound"
            token command = "nobodyBindsThis"
        }
        def Label "NotAnItem"
        {
            string text = "skipped"
        }
    }
}
)";

std::vector<PanelTypeOption> Options()
{
    auto const* t = schema::Tokens();
    // The position in this list is the optionIndex that selectPanelType receives: 0 asks for the
    // empty panel, 1 for the log panel.
    return {{t->EmptyPanel, "Empty", 0}, {t->LogPanel, "Log", 1}};
}

// A log-typed panel with recording handlers and the layout above.
class CommandsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = StageFromText(kLayout);
        panel.SetBounds(0, 0, 400, 300);
        // Each handler records its command, its argument and one number. "go:fromHeader:1" is the
        // command go, the argument authored on the button and the modifier value of Shift.
        panel.BindCommand(pxr::TfToken("go"), [this](CommandArgs const& args) {
            calls.push_back("go:" + args.argument.GetString() + ":" + std::to_string(args.modifiers));
        });
        // Records the option index in place of the modifiers, to show what a command that was not
        // chosen from an option list receives.
        panel.BindCommand(pxr::TfToken("alpha"), [this](CommandArgs const& args) {
            calls.push_back("alpha:" + args.argument.GetString() + ":" + std::to_string(args.optionIndex));
        });
        panel.BuildComponents(stage.GetPrimAtPath(pxr::SdfPath("/Slot")), Options());
    }

    // The stage is declared before the panel and so outlives it when the fixture is destroyed.
    usd::Stage stage;
    TypedPanel panel{schema::Tokens()->LogPanel};
    std::vector<std::string> calls;
};

TEST_F(CommandsFixture, BuildTitlesThePanelAndFillsTheTypeDropdown)
{
    EXPECT_EQ(panel.GetTitle(), "Viewport");
    // The path is relative to the prim the components were built from, so it starts at Root and
    // not at Slot.
    ComponentNode* dropdown = panel.GetComponents().Find("Root/Header/PanelType");
    ASSERT_NE(dropdown, nullptr);
    auto* widget = dynamic_cast<DropdownButton*>(dropdown->widget.get());
    ASSERT_NE(widget, nullptr);
    // The dropdown names only the source "panelTypes" in the layout; the labels come from the
    // options given to BuildComponents, in their order.
    EXPECT_EQ(widget->options, (std::vector<std::string>{"Empty", "Log"}));

    // An empty displayName titles the panel with its type.
    usd::Stage untitled = StageFromText("#usda 1.0\ndef Panel \"Slot\" {\n string displayName = \"\"\n def Component \"Root\" {}\n}\n");
    TypedPanel other{schema::Tokens()->PropertiesPanel};
    // An empty option list is accepted, and the title does not depend on it.
    other.BuildComponents(untitled.GetPrimAtPath(pxr::SdfPath("/Slot")), {});
    EXPECT_EQ(other.GetTitle(), "PropertiesPanel");
}

TEST_F(CommandsFixture, ContentTopFollowsHeaderAndSearchRow)
{
    EXPECT_EQ(panel.GetContentTop(), 30.0f);
    EXPECT_EQ(panel.GetComponentBounds("Root/Search").height, 0.0f); // hidden
    panel.OpenSearch();
    // The search row, 26 high, appears directly below the header, 30 high, so the content starts
    // at 30 + 26 = 56. While hidden the row takes up no height.
    EXPECT_EQ(panel.GetContentTop(), 56.0f);
    Bounds const search = panel.GetComponentBounds("Root/Search");
    EXPECT_EQ(search.y, 30.0f);
    EXPECT_EQ(search.height, 26.0f);
    panel.CloseSearch();
    EXPECT_EQ(panel.GetContentTop(), 30.0f);
}

TEST_F(CommandsFixture, ClicksRunTheBoundHandlerWithTheComponentsArgument)
{
    // The header's items are 100, 40 and 40 wide, so "Go" spans x 100 to 140 and "Nowhere" 140 to
    // 180. The positions 120 and 160 are their middles, and y = 10 is within their height of 20.
    panel.DispatchCursorPos(120.0, 10.0); // over "Go"
    EXPECT_TRUE(panel.DispatchMouseButton(kLeft, kPress, kShift));
    panel.DispatchMouseButton(kLeft, kRelease, 0);
    // One entry proves that press and release together run the command once. The 1 comes from the
    // press, as the release passes no modifiers.
    EXPECT_EQ(calls, (std::vector<std::string>{"go:fromHeader:1"}));

    calls.clear();
    panel.DispatchCursorPos(160.0, 10.0); // over "Nowhere": its command has no handler
    panel.DispatchMouseButton(kLeft, kPress, 0);
    panel.DispatchMouseButton(kLeft, kRelease, 0);
    EXPECT_TRUE(calls.empty());

    // A second bind replaces the first handler.
    panel.BindCommand(pxr::TfToken("go"), [this](CommandArgs const&) { calls.push_back("second"); });
    // Runs the command directly, without any component or cursor, so only the table of handlers is
    // tested.
    panel.RunCommand(pxr::TfToken("go"), CommandArgs{});
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

TEST_F(CommandsFixture, APressBeforeAnyCursorPositionHitsNothing)
{
    class Recording : public TypedPanel {
    public:
        using TypedPanel::TypedPanel;
        // The comma operator counts the press and then returns false, so the panel reports the
        // press as not taken.
        bool OnMouseButton(int, int, int) override { return ++presses, false; }
        int presses = 0;
    };
    Recording fresh{schema::Tokens()->LogPanel};
    fresh.SetBounds(0, 0, 400, 300);
    fresh.BuildComponents(stage.GetPrimAtPath(pxr::SdfPath("/Slot")), Options());
    // Before the first cursor event the position is negative and thus outside every component. A
    // start at 0 would count as being over the top left corner of the layout.
    EXPECT_EQ(fresh.GetCursorLocalX(), -1.0f);
    EXPECT_FALSE(fresh.DispatchMouseButton(kLeft, kPress, 0));
    // No component was hit, yet the panel's own hook still received the press.
    EXPECT_EQ(fresh.presses, 1);
}

TEST_F(CommandsFixture, SelectPanelTypeRequestsAnotherTypeOnce)
{
    auto const* t = schema::Tokens();
    // The option list holds indices 0 and 1, so -1 and 2 lie just outside both ends.
    for (int index : {-1, 2, 1}) { // out of range, out of range, its own type
        CommandArgs args;
        args.optionIndex = index;
        panel.RunCommand(t->selectPanelType, args);
        EXPECT_EQ(panel.TakeRequestedPanelReplacement(), nullptr) << index;
    }
    usd::Stage shown = usd::Stage::CreateInMemory();
    // Set before the request, since the replacement is expected to show the same stage as the
    // panel it replaces.
    panel.SetStage(shown);
    CommandArgs args;
    args.optionIndex = 0;
    panel.RunCommand(t->selectPanelType, args);
    // Ownership moves to the caller and the request is cleared, which is why a second call below
    // gives null.
    std::unique_ptr<Panel> replacement = panel.TakeRequestedPanelReplacement();
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->GetPanelType(), t->EmptyPanel);
    EXPECT_TRUE(replacement->GetStage() == shown);
    EXPECT_TRUE(replacement->GetComponents().IsEmpty()); // the layout store builds it
    EXPECT_EQ(panel.TakeRequestedPanelReplacement(), nullptr); // answered once

    // A request for the panel's own type is dropped.
    Panel plain;
    // A plain Panel is of the empty type, which is option 0. The arguments that made the log panel
    // ask for a replacement therefore name this panel's own type.
    plain.BuildComponents(stage.GetPrimAtPath(pxr::SdfPath("/Slot")), Options());
    plain.RunCommand(t->selectPanelType, args);
    EXPECT_EQ(plain.TakeRequestedPanelReplacement(), nullptr);
}

TEST_F(CommandsFixture, ContextMenuEntries)
{
    std::vector<ContextMenuItem> items;
    // y = 12 lies in the header, which ends at 30; the panel offers no menu there and adds no
    // entry.
    EXPECT_FALSE(panel.BuildContextMenu(10.0f, 12.0f, items)); // inside the header
    EXPECT_TRUE(items.empty());

    ASSERT_TRUE(panel.BuildContextMenu(10.0f, 100.0f, items));
    // Of the five menu items the hidden one is left out, and the label is no menu item, so four
    // remain in the order of the layout.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].label, "Alpha");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].label, "No command");
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ(items[2].label, "While searching");
    EXPECT_FALSE(items[2].enabled); // bound to a property that is false
    EXPECT_EQ(items[3].label, "Unbound");
    EXPECT_FALSE(items[3].enabled); // a command the panel does not bind cannot act
    // The entry carries its command and authored argument with it. The option index is -1 because
    // no list was involved.
    items[0].action();
    EXPECT_EQ(calls, (std::vector<std::string>{"alpha:first:-1"}));

    panel.OpenSearch();
    // Emptied so that index 2 means "While searching" again, whether the call appends or replaces.
    items.clear();
    ASSERT_TRUE(panel.BuildContextMenu(10.0f, 100.0f, items));
    // The enabled state is worked out when a menu is built, so the open search shows only in this
    // new list. The point at y = 100 is still below the taller top area, which now ends at 56.
    EXPECT_TRUE(items[2].enabled);
}

// A searchable panel over fixed candidates that records its handlers.
class SearchingPanel : public TypedPanel {
public:
    SearchingPanel() : TypedPanel(schema::Tokens()->LogPanel) {}
    void CollectSearchCandidates(std::vector<functions::SearchCandidate>& candidates) override
    {
        // The count lets a test tell a reused list of candidates from one that was gathered again.
        ++collected;
        candidates = offered;
    }
    void RevealSearchMatch(std::string const& id) override { revealed.push_back(id); }
    void OnKey(int key, int, int) override { keys.push_back(key); }
    // Keeps only the low byte, which is enough for the ASCII characters the tests expect to arrive
    // here.
    void OnChar(unsigned int codepoint) override { text.push_back(char(codepoint)); }

    std::vector<functions::SearchCandidate> offered = {
        {"/World/Sphere", "Sphere"}, {"/World/Cube", "Cube"}, {"/World/sphere2", "sphere2"}};
    int collected = 0;
    std::vector<std::string> revealed;
    std::vector<int> keys;
    std::string text;
};

TEST(PanelDispatch, AnOpenSearchOwnsTheKeyboard)
{
    SearchingPanel panel;
    // With the search closed, characters and keys go straight to the panel's own hooks.
    panel.DispatchChar('s');
    panel.DispatchKey(90, kPress, kControl);
    EXPECT_EQ(panel.text, "s");
    EXPECT_EQ(panel.keys, (std::vector<int>{90}));

    panel.OpenSearch();
    for (char c : std::string("SPH"))
        panel.DispatchChar(unsigned(c));
    panel.DispatchChar(0xE9); // not taken, and not passed on
    panel.DispatchKey(90, kPress, kControl); // Ctrl+Z goes to the search, not to OnKey
    EXPECT_EQ(panel.text, "s");
    EXPECT_EQ(panel.keys, (std::vector<int>{90}));
    EXPECT_EQ(panel.GetSearch().Query(), "SPH");
    // Capital letters find both "Sphere" and "sphere2", so case does not matter, and the cube is
    // no match.
    EXPECT_EQ(panel.GetSearch().MatchCount(), 2u);
    EXPECT_TRUE(panel.IsSearchMatch("/World/sphere2"));
    EXPECT_FALSE(panel.IsSearchMatch("/World/Cube"));
    EXPECT_TRUE(panel.IsActiveSearchMatch("/World/Sphere"));
    EXPECT_EQ(panel.revealed, (std::vector<std::string>{"/World/Sphere"})); // the first match, once

    // Moves the active match on by one and reveals it, so the panel hears of each newly active
    // match.
    panel.DispatchKey(264, kPress, 0); // Down
    EXPECT_EQ(panel.revealed.back(), "/World/sphere2");
    // A shorter query must not jump back to the first match as long as the active one still
    // matches.
    panel.DispatchKey(259, kPress, 0); // Backspace: "SP" still matches both; the active one stays
    EXPECT_EQ(panel.GetSearch().Query(), "SP");
    EXPECT_TRUE(panel.IsActiveSearchMatch("/World/sphere2"));

    // Stale matches are recomputed lazily, at the next draw.
    int const before = panel.collected;
    panel.OnStageContentsChanged();
    // The notification alone collects nothing, so several changes between two draws need not each
    // cost a collection.
    EXPECT_EQ(panel.collected, before);
    // The dispatch calls above worked without bounds or components; both are set before the panel
    // is drawn.
    panel.SetBounds(0, 0, 100, 100);
    panel.BuildComponents(StageFromText(kLayout).GetPrimAtPath(pxr::SdfPath("/Slot")), Options());
    panel.Draw();
    EXPECT_EQ(panel.collected, before + 1);

    // Closing also clears the query, and the next character reaches the panel again: "s" becomes
    // "st".
    panel.DispatchKey(256, kPress, 0); // Escape
    EXPECT_FALSE(panel.IsSearchOpen());
    EXPECT_EQ(panel.GetSearch().Query(), "");
    panel.DispatchChar('t');
    EXPECT_EQ(panel.text, "st");
}

// One search collects its candidates once; each keystroke's matches are
// those a full pass over the candidates finds, whether the query grew,
// shrank or changed; a content change or a new search collects again.
TEST(PanelDispatch, ASearchCollectsOnceAndNarrowsPerKeystroke)
{
    SearchingPanel panel;
    panel.offered = {{"/a", "Sphere"}, {"/b", "Cube"}, {"/c", "sphere2"}, {"/d", "Spot"}, {"/e", "cubes"},
                     {"/f", "SPHERICAL"}};
    // The reference result: a full pass over the offered candidates for each query. It keeps their
    // order, as the helper below does, so comparing the two lists compares the sets of matches.
    auto const expected = [&](std::string const& query) {
        std::vector<std::string> ids;
        for (functions::SearchCandidate const& c : panel.offered)
            if (functions::MatchesQuery(c.text, query))
                ids.push_back(c.id);
        return ids;
    };
    // Asks the panel about every candidate one by one, so a wrong match is noticed as well as a
    // missing one.
    auto const matched = [&] {
        std::vector<std::string> ids;
        for (functions::SearchCandidate const& c : panel.offered)
            if (panel.IsSearchMatch(c.id))
                ids.push_back(c.id);
        return ids;
    };
    panel.OpenSearch();
    struct Step {
        char typed; // 0: Backspace
        char const* query;
    };
    // The query grows, shrinks, is emptied and changes case. "spheri" fits only SPHERICAL, and the
    // Backspace after it must bring back "Sphere" and "sphere2", which fails if narrowing forgets
    // the candidates it dropped.
    Step const steps[] = {{'s', "s"}, {'p', "sp"}, {'h', "sph"}, {'e', "sphe"}, {'r', "spher"}, {'i', "spheri"},
                          {0, "spher"}, {0, "sphe"}, {0, "sph"},  {0, "sp"},    {0, "s"},      {'c', "sc"},
                          {0, "s"},     {0, ""},    {'c', "c"},   {'u', "cu"},  {'B', "cuB"}};
    for (Step const& step : steps) {
        if (step.typed)
            panel.DispatchChar(unsigned(step.typed));
        else
            panel.DispatchKey(259, kPress, 0);
        ASSERT_EQ(panel.GetSearch().Query(), step.query);
        EXPECT_EQ(matched(), expected(step.query)) << step.query;
    }
    EXPECT_EQ(panel.collected, 1) << "one search, one collection";

    // The content changes: collected again at the next draw, and the new
    // candidates match.
    panel.offered.push_back({"/g", "Cubby"});
    // The panel does not notice the added candidate by itself; this call marks the collected list
    // as stale, and the draw below gathers it again.
    panel.OnStageContentsChanged();
    panel.SetBounds(0, 0, 100, 100);
    panel.BuildComponents(StageFromText(kLayout).GetPrimAtPath(pxr::SdfPath("/Slot")), Options());
    panel.Draw();
    EXPECT_EQ(panel.collected, 2);
    // The query was "cuB" and becomes "cu", which the added "Cubby" matches too.
    panel.DispatchKey(259, kPress, 0);
    EXPECT_EQ(matched(), expected("cu"));
    EXPECT_TRUE(panel.IsSearchMatch("/g"));

    // A new search starts over.
    panel.OpenSearch();
    // Added after the search was opened but before its first character. It is still found, because
    // candidates are collected at that character and not at opening. That makes the third
    // collection, and the old query "cu" is gone.
    panel.offered.push_back({"/h", "Spline"});
    panel.DispatchChar('s');
    EXPECT_EQ(panel.collected, 3);
    EXPECT_EQ(matched(), expected("s"));
}

// A panel that keeps its candidates is searched in place, never collected.
class KeepingPanel : public SearchingPanel {
public:
    // Returns a pointer to the panel's own list, which stays valid as long as the panel lives. The
    // inherited counter shows that the panel was not also asked to collect.
    std::vector<functions::SearchCandidate> const* KeptSearchCandidates() override { return &kept; }
    std::vector<functions::SearchCandidate> kept = {{"/World/Cone", "Cone"}, {"/World/Cube", "Cube"}};
};

TEST(PanelDispatch, KeptCandidatesAreSearchedInPlace)
{
    KeepingPanel panel;
    panel.OpenSearch();
    panel.DispatchChar('c');
    panel.DispatchChar('u');
    EXPECT_EQ(panel.collected, 0);
    // "c" fits both names, while "cu" leaves only the cube, which then becomes the active match.
    EXPECT_EQ(panel.GetSearch().MatchCount(), 1u);
    EXPECT_TRUE(panel.IsActiveSearchMatch("/World/Cube"));
    EXPECT_EQ(panel.kept.size(), 2u); // left as it was
    EXPECT_EQ(panel.kept[1].id, "/World/Cube");
}

TEST(PanelDispatch, CloseBoxOfTheSearchRowClosesTheSearch)
{
    usd::Stage stage = StageFromText(kLayout);
    SearchingPanel panel;
    // The width of 400 fixes where the close box lies, since it is placed from the right edge.
    panel.SetBounds(0, 0, 400, 300);
    panel.BuildComponents(stage.GetPrimAtPath(pxr::SdfPath("/Slot")), Options());
    panel.OpenSearch();
    // Close box: x from 400 - 24, y from 30 + 4.
    panel.DispatchCursorPos(385.0, 42.0);
    // The cursor at (385, 42) is inside the box, whose corner is at (376, 34). The press alone
    // closes the search, without waiting for the release.
    EXPECT_TRUE(panel.DispatchMouseButton(kLeft, kPress, 0));
    EXPECT_FALSE(panel.IsSearchOpen());
    // With the search closed its row takes no height again, so the content moves back up to the
    // header's lower edge.
    EXPECT_EQ(panel.GetContentTop(), 30.0f);
}

} // namespace
} // namespace tavik::ui
