// Press, release, hover and wheel routing through ComponentView.
#include "ui/components/ComponentView.h"
#include "ui/components/TreeView.h"
#include "ui/components/tests/ComponentTestSupport.h"
#include "ui/widgets/DropdownButton.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using namespace test;
using pxr::TfToken;
using pxr::VtValue;

// Joins a host, a command log and a tree, and drives them in the order a user would: layout,
// cursor move, then button. The command names that result are what the tests compare.
struct Fixture {
    // The first layout runs before a test can attach a model, so rows appear only after a later
    // Layout or Press.
    explicit Fixture(const std::string& usda) : tree(BuildFrom(usda, commands.Dispatch())) { Layout(); }

    void Layout() { ComponentView::Layout(host, tree.Roots(), {0, 0, 400, 300}, {&host, nullptr, 0}); }
    // Layout is repeated so that models attached since the last one have rows to hit, and the
    // cursor is moved first so that hover state matches the press.
    bool Press(float x, float y, int button = 0, int mods = 0)
    {
        Layout();
        ComponentView::CursorPos(host, tree.Roots(), x, y);
        return ComponentView::MouseButton(host, tree.Roots(), tree.DrawOrder(), button, 1, mods, x, y);
    }
    // Neither layout nor cursor move happens here: the position reaches the widgets only through
    // the button event.
    bool Release(float x, float y)
    {
        return ComponentView::MouseButton(host, tree.Roots(), tree.DrawOrder(), 0, 0, 0, x, y);
    }
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> names;
        for (const auto& entry : commands.entries) {
            // The row id follows a colon only when there is one, giving "remove:r1" for a row and
            // plain "base" otherwise.
            names.push_back(entry.command.GetString() + (entry.text.empty() ? "" : ":" + entry.text));
        }
        return names;
    }

    RecordingHost host;
    // Must stay declared before `tree`: members are initialized in this order, and building the
    // tree already calls Dispatch() on the log.
    CommandLog commands;
    ComponentTree tree;
};

// Two overlapping strips; the later one in prim order is on top within a layer.
constexpr const char* kLayers = R"(
def Panel "Panel" {
    def Rectangle "Base" { float2 anchorMax = (1, 1) token command = "base" }
    def Button "Disabled" {
        float2 offsetMin = (0, 0) float2 offsetMax = (100, 30)
        token command = "disabled" bool enabled = false
    }
    def Component "Popup" {
        float z = 1
        float2 offsetMin = (200, 0) float2 offsetMax = (300, 100)
        def Rectangle "Inside" { float2 anchorMax = (1, 1) token command = "overlay" }
    }
    def Rectangle "Later" { float2 offsetMin = (200, 0) float2 offsetMax = (300, 100) token command = "later" }
}
)";

TEST(ComponentInput, PressesFindTheTopmostCommand)
{
    struct Case {
        float x, y;
        int button;
        bool consumed;
        std::vector<std::string> commands;
    };
    // The point (250, 50) lies in "Inside", "Later" and "Base" at once. "Inside" wins although it
    // authors no z, because its parent's z = 1 lifts it above "Later". The last point is just
    // beyond the 400 wide panel.
    const Case cases[] = {
        {50, 15, 0, true, {}},              // a disabled button swallows the press
        {250, 50, 0, true, {"overlay"}},    // inherited z 1 wins over a later base node
        {150, 200, 0, true, {"base"}},
        {150, 200, 1, true, {}},            // other buttons are taken without a command
        {401, 200, 0, false, {}},           // outside everything
    };
    for (const Case& c : cases) {
        // A new fixture per case keeps commands from one press out of the next comparison.
        Fixture f(kLayers);
        EXPECT_EQ(f.Press(c.x, c.y, c.button), c.consumed) << c.x << "," << c.y;
        EXPECT_EQ(f.Commands(), c.commands) << c.x << "," << c.y;
    }
}

TEST(ComponentInput, OpenDropdownTakesEveryClickAndReleasesReachAllWidgets)
{
    Fixture f(R"(
def Panel "Panel" {
    def DropdownButton "Choice" {
        float2 offsetMax = (100, 20) string[] options = ["a", "b"] token command = "pick"
    }
    def Slider "Speed" { float2 offsetMin = (0, 200) float2 offsetMax = (100, 220) token command = "speed" }
    def Rectangle "Under" { float2 offsetMin = (0, 20) float2 offsetMax = (100, 60) token command = "under" }
}
)");
    auto* dropdown = dynamic_cast<DropdownButton*>(f.tree.Find("Choice")->widget.get());
    EXPECT_TRUE(f.Press(50, 10));
    ASSERT_TRUE(dropdown->IsOpen());
    f.Release(50, 10);
    EXPECT_TRUE(f.Press(50, 35)) << "the list lies over the rectangle";
    EXPECT_FALSE(dropdown->IsOpen());
    // The press at y = 35 also lies within "Under", which spans 20 to 60, yet only the list's
    // command is recorded.
    EXPECT_EQ(f.Commands(), std::vector<std::string>{"pick"});
    EXPECT_EQ(f.commands.entries[0].optionIndex, 0);

    EXPECT_TRUE(f.Press(50, 10));
    EXPECT_TRUE(f.Press(350, 290)) << "a click far away still goes to the open list";
    EXPECT_FALSE(dropdown->IsOpen());

    auto* slider = dynamic_cast<Slider*>(f.tree.Find("Speed")->widget.get());
    EXPECT_TRUE(f.Press(50, 210));
    // Without this check the last expectation could pass merely because no drag had ever begun.
    ASSERT_TRUE(slider->IsDragging());
    EXPECT_FALSE(f.Release(390, 10)) << "a release is never reported as taken";
    EXPECT_FALSE(slider->IsDragging()) << "though it ends the drag far from the slider";
}

TEST(ComponentInput, RepeaterRowsCarryTheirIds)
{
    Fixture f(R"(
def Panel "Panel" {
    def Repeater "Rows" {
        float2 anchorMax = (1, 1)
        token orientation = "vertical"
        token command = "row"
        def RowLayout "Line" {
            float2 anchorMax = (1, 1)
            float2 preferredSize = (0, 20)
            def Label "Name" { bool fillWidth = true string text = "n" }
            def Rectangle "Remove" { float2 preferredSize = (20, 0) token command = "remove" }
        }
    }
}
)");
    ListModel model = ListModel::Numbered(3);
    f.host.models[TfToken("Rows")] = &model;
    // Rows are 20 high, so y = 30 is row 1, and x = 390 falls in the 20 wide "Remove" at the right
    // end.
    EXPECT_TRUE(f.Press(390, 30));
    // The label under this point has no command, so the press falls back to the Repeater's own and
    // carries the id of row 2.
    EXPECT_TRUE(f.Press(100, 50));
    // Three rows end at y = 60. The Repeater fills the panel and has a command, but it does not
    // take a press outside its rows.
    EXPECT_FALSE(f.Press(100, 250)) << "below the rows";
    EXPECT_EQ(f.Commands(), (std::vector<std::string>{"remove:r1", "row:r2"}));
}

TEST(ComponentInput, SearchFieldHostsThePanelSearchRow)
{
    Fixture f(R"(
def Panel "Panel" {
    def SearchField "Search" { float2 anchorMax = (1, 0) float2 offsetMin = (0, 30) float2 offsetMax = (0, 56) }
}
)");
    // The anchors and offsets make a strip as wide as the panel, from y = 30 to 56. A press in its
    // middle is taken without closing the search.
    EXPECT_TRUE(f.Press(100, 40));
    EXPECT_EQ(f.host.searchClosed, 0);
    EXPECT_FLOAT_EQ(f.host.searchBar.y, 30);
    EXPECT_TRUE(f.host.searchHovered);
    EXPECT_TRUE(f.Press(390, 40));
    EXPECT_EQ(f.host.searchClosed, 1) << "the close box";
    EXPECT_FALSE(f.Press(100, 100));
}

TEST(ComponentInput, WheelScrollsTheTreeViewUnderTheCursor)
{
    Fixture f(R"(
def Panel "Panel" {
    def TreeView "Left" { float2 anchorMax = (0.5, 1) bool showColumnHeader = false }
    def TreeView "Right" { float2 anchorMin = (0.5, 0) float2 anchorMax = (1, 1) bool showColumnHeader = false }
}
)");
    ListModel model = ListModel::Numbered(100);
    f.host.models[TfToken("Left")] = &model;
    f.host.models[TfToken("Right")] = &model;
    // Scroll is called directly rather than through Press, so the rows of the models just attached
    // need a layout first.
    f.Layout();
    // The cursor at x = 300 is over the right half. Two notches at the default speed of 20 move it
    // by 40, and a negative delta scrolls down; the 100 rows are much taller than the panel, so
    // the offset is not cut short.
    EXPECT_TRUE(ComponentView::Scroll(f.host, f.tree.Roots(), 300, 100, -2));
    EXPECT_FLOAT_EQ(f.tree.Find("Right")->treeView->GetScrollOffset(), 40);
    // Both views show the same model, but each keeps its own scroll offset.
    EXPECT_FLOAT_EQ(f.tree.Find("Left")->treeView->GetScrollOffset(), 0);
    EXPECT_FALSE(ComponentView::Scroll(f.host, f.tree.Roots(), 500, 100, -2));
}

} // namespace
} // namespace tavik::ui
