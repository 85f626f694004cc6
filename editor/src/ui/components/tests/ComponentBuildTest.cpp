// Component trees built from .usda fixtures through the real Usd runtime.
#include "ui/components/TreeView.h"
#include "ui/components/tests/ComponentTestSupport.h"
#include "ui/widgets/Checkbox.h"
#include "ui/widgets/DropdownButton.h"
#include "ui/widgets/Slider.h"
#include "testsupport/LogRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tavik::ui {
namespace {

using namespace test;
using pxr::GfVec2f;
using pxr::GfVec4f;
using pxr::TfToken;

// Keeps only the text of each entry, in logging order and with duplicates, so that a test can
// compare all messages with one expected list.
std::vector<std::string> Texts(const std::vector<logging::LogEntry>& entries)
{
    std::vector<std::string> texts;
    for (const auto& entry : entries) {
        texts.push_back(entry.text);
    }
    return texts;
}

TEST(ComponentTree, EmptyWhenThePrimHasNoActiveDefinedChildren)
{
    // Both children called "Child" are proper definitions, yet the tree stays empty: a prim that
    // is only an over, or is inactive, takes its whole subtree with it.
    EXPECT_TRUE(BuildFrom(R"(
def Panel "Panel" {
    over Label "OnlyOver" { def Label "Child" {} }
    def Label "Off" (active = false) { def Label "Child" {} }
}
)").IsEmpty());
    // The fixture defines no prim called Panel, so this builds from a missing prim. The result is
    // an empty tree with an empty draw order rather than a failure.
    ComponentTree missing = BuildFrom("def Panel \"Other\" {}\n");
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_TRUE(missing.DrawOrder().empty());
}

TEST(ComponentTree, InstanceProxiesOnlyUnderAnInstanceProxy)
{
    // With instanceable set, the referenced children are shared through a prototype, and
    // /Instance/Row can be reached only as an instance proxy.
    usd::Stage stage = StageFromText(R"(
class Component "Proto" { def Component "Row" { def Label "Cell" {} } }
def Component "Instance" (
    instanceable = true
    prepend references = </Proto>
) {}
)");
    EXPECT_TRUE(ComponentTree::Build(stage.GetPrimAtPath(pxr::SdfPath("/Instance")), {}).IsEmpty())
        << "an instance's children are proxies";
    // The starting prim decides: /Instance is no proxy itself, so its proxy children are left out,
    // but /Instance/Row is one, so the walk goes on into "Cell".
    ComponentTree proxied = ComponentTree::Build(stage.GetPrimAtPath(pxr::SdfPath("/Instance/Row")), {});
    EXPECT_NE(proxied.Find("Cell"), nullptr) << "under a proxy, proxies are components";
}

TEST(ComponentTree, DrawOrderIsStableByZ)
{
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def Rectangle "A" { float z = 2 }
    def Rectangle "B" { float z = -1 }
    def Rectangle "C" {
        def Rectangle "X" { float z = 1 }
        def Rectangle "Y" {}
        def Rectangle "W" { float z = 1 }
    }
}
)");
    // Draw orders hold indices into the sibling list, which itself stays in prim order. With z of
    // 2, -1 and none, the order is B (1), C (2), A (0).
    EXPECT_EQ(tree.DrawOrder(), (std::vector<std::size_t>{1, 2, 0}));
    // X and W share z = 1 and keep their prim order after Y, giving 1, 0, 2. An unstable sort
    // could swap the two.
    EXPECT_EQ(tree.Find("C")->childDrawOrder, (std::vector<std::size_t>{1, 0, 2}));
}

TEST(ComponentTree, FindWalksNamesSegmentBySegment)
{
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def Component "Root" { def TreeView "PrimTree" {} def Header "Header" {} }
    def ContextMenu "ContextMenu" {}
}
)");
    ASSERT_NE(tree.Find("Root/PrimTree"), nullptr);
    EXPECT_EQ(tree.Find("Root/PrimTree")->name, TfToken("PrimTree"));
    // A trailing slash is tolerated, and the result is the node stored in Roots(), not a copy.
    EXPECT_EQ(tree.Find("Root/"), &tree.Roots()[0]);
    EXPECT_NE(tree.Find("ContextMenu"), nullptr);
    // An empty path, a leading slash and a doubled slash each fail, as do a name in the wrong case
    // and a path that goes on below a leaf.
    for (const char* path : {"", "/Root", "Root//PrimTree", "Root/Missing", "root", "Root/PrimTree/Deeper"}) {
        EXPECT_EQ(tree.Find(path), nullptr) << path;
    }
    const ComponentTree& constTree = tree;
    EXPECT_EQ(constTree.Find("Root/Header"), tree.Find("Root/Header"));

    std::vector<std::string> visited;
    // The walk visits a parent before its children and finishes one root before the next, which is
    // why "ContextMenu" comes last.
    tree.ForEach([&](ComponentNode& node) { visited.push_back(node.name.GetString()); });
    EXPECT_EQ(visited, (std::vector<std::string>{"Root", "PrimTree", "Header", "ContextMenu"}));
}

TEST(ComponentTree, DefaultsOfUnauthoredAttributes)
{
    // Two entries do author a value: the column's alignment, which must be ignored, and the plain
    // component's negative width, which must be limited.
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def ExpandToggle "Toggle" {}
    def TableColumn "Column" { token alignment = "right" }
    def Component "Plain" { float width = -5 }
    def Slider "Slider" {}
    def DropdownButton "Choice" {}
    def TreeView "Tree" {}
    def Label "Both" { string text = "from text" string label = "from label" }
    def Button "Press" { string text = "from text" string label = "from label" }
}
)");
    const ComponentNode& toggle = *tree.Find("Toggle");
    EXPECT_FLOAT_EQ(toggle.fontSize, 13);
    EXPECT_EQ(toggle.alignment, TfToken("left"));
    EXPECT_EQ(toggle.elide, TfToken("right"));
    EXPECT_EQ(toggle.expandedText, "v");
    EXPECT_EQ(toggle.collapsedText, ">");
    EXPECT_TRUE(toggle.visible);
    EXPECT_TRUE(toggle.enabled);
    EXPECT_TRUE(toggle.selectsRow);
    // With both anchors and offsets at zero a component has no size, so fixtures that want one to
    // fill its parent write anchorMax = (1, 1).
    EXPECT_EQ(toggle.rect.anchorMax, GfVec2f(0, 0));

    EXPECT_EQ(tree.Find("Column")->alignment, TfToken("left")) << "a column aligns by headerAlignment";
    // The authored -5 is raised to 0.
    EXPECT_FLOAT_EQ(tree.Find("Plain")->width, 0);

    // The cast gives null both for a missing widget and for one of another type, so the assertion
    // after it covers the two failures at once.
    const auto* slider = dynamic_cast<const Slider*>(tree.Find("Slider")->widget.get());
    ASSERT_NE(slider, nullptr);
    EXPECT_DOUBLE_EQ(slider->minimum, 0);
    EXPECT_DOUBLE_EQ(slider->maximum, 1);
    EXPECT_DOUBLE_EQ(slider->value, 0);
    const auto* dropdown = dynamic_cast<const DropdownButton*>(tree.Find("Choice")->widget.get());
    ASSERT_NE(dropdown, nullptr);
    EXPECT_TRUE(dropdown->options.empty());

    const ComponentNode& treeNode = *tree.Find("Tree");
    ASSERT_NE(treeNode.treeView, nullptr);
    // A tree view node owns a treeView and no widget, so code that walks the nodes has to test
    // `widget` before using it.
    EXPECT_EQ(treeNode.widget, nullptr);
    const TreeViewStyle& style = treeNode.treeView->GetStyle();
    EXPECT_FLOAT_EQ(style.rowHeight, 22);
    EXPECT_FLOAT_EQ(style.indentation, 14);
    EXPECT_FLOAT_EQ(style.minIndentedWidth, 64);
    EXPECT_FLOAT_EQ(style.scrollSpeed, 20);
    EXPECT_TRUE(style.showColumnHeader);
    EXPECT_FLOAT_EQ(style.headerFontSize, 13);
    EXPECT_EQ(style.selectedColor, GfVec4f(1, 1, 1, 1));
    EXPECT_FALSE(style.followTail);

    // Which property wins depends on the type: a Label takes `text`, while a Button takes `label`
    // and hands the same string to its widget.
    EXPECT_EQ(tree.Find("Both")->text, "from text");
    EXPECT_EQ(tree.Find("Press")->text, "from label");
    EXPECT_EQ(dynamic_cast<const Button*>(tree.Find("Press")->widget.get())->label, "from label");
}

TEST(ComponentTree, AuthoredValuesReachNodesWidgetsAndStyle)
{
    // The tree view's three sizes lie below their lower limits on purpose; the other values are
    // expected to arrive unchanged.
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def RowLayout "Row" (
    ) {
        float2 anchorMin = (0, 0.5)
        float2 anchorMax = (1, 1)
        float2 offsetMin = (4, 4)
        float2 offsetMax = (-4, -4)
        float2 preferredSize = (10, 20)
        bool fillWidth = true
        float z = 1.5
        color4f color = (0.1, 0.2, 0.3, 1)
        float4 padding = (1, 2, 3, 4)
        float spacing = 6
        token orientation = "vertical"
        token font = "mono"
        bool visible = false
        bool enabled = false
    }
    def Checkbox "Box" { string label = "Wire" bool checked = true }
    def Slider "Speed" { double minimum = -2 double maximum = 8 double value = 3 }
    def DropdownButton "Type" { string[] options = ["Log", "Outline"] string label = "Log" }
    def TreeView "Tree" {
        float rowHeight = 0.5
        float indentation = -3
        float minIndentedWidth = -1
        bool followTail = true
        color4f hoverColor = (1, 0, 0, 1)
    }
}
)");
    const ComponentNode& row = *tree.Find("Row");
    EXPECT_EQ(row.rect.anchorMin, GfVec2f(0, 0.5f));
    EXPECT_EQ(row.rect.offsetMax, GfVec2f(-4, -4));
    EXPECT_EQ(row.preferredSize, GfVec2f(10, 20));
    EXPECT_TRUE(row.fillWidth);
    EXPECT_FLOAT_EQ(row.z, 1.5f);
    EXPECT_EQ(row.padding, GfVec4f(1, 2, 3, 4));
    // The tokens "vertical" and "mono" reach the node as flags.
    EXPECT_TRUE(row.vertical);
    EXPECT_TRUE(row.mono);
    EXPECT_FALSE(row.visible);
    EXPECT_FALSE(row.enabled);

    const auto* box = dynamic_cast<const Checkbox*>(tree.Find("Box")->widget.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->checked);
    EXPECT_EQ(box->label, "Wire");
    const auto* slider = dynamic_cast<const Slider*>(tree.Find("Speed")->widget.get());
    EXPECT_DOUBLE_EQ(slider->minimum, -2);
    EXPECT_DOUBLE_EQ(slider->value, 3);
    const auto* dropdown = dynamic_cast<const DropdownButton*>(tree.Find("Type")->widget.get());
    EXPECT_EQ(dropdown->options, (std::vector<std::string>{"Log", "Outline"}));

    const ComponentNode& treeNode = *tree.Find("Tree");
    const TreeViewStyle& style = treeNode.treeView->GetStyle();
    // The sizes are limited, not replaced by defaults: 0.5 becomes 1, -3 becomes 0 and -1 becomes
    // 0, whereas the unauthored values are 22, 14 and 64.
    EXPECT_FLOAT_EQ(style.rowHeight, 1);
    EXPECT_FLOAT_EQ(style.indentation, 0);
    EXPECT_FLOAT_EQ(style.minIndentedWidth, 0);
    EXPECT_TRUE(style.followTail);
    EXPECT_EQ(style.hoverColor, GfVec4f(1, 0, 0, 1));
    EXPECT_EQ(treeNode.hoverColor, GfVec4f(0, 0, 0, 0)) << "a tree view's hover colour is its style's";
}

TEST(ComponentTree, UnusableComponentsWarnAndStay)
{
    testing::LogRecorder log;
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def TextField "Name" {}
    def RowLayout "Row" { def TableColumn "Stray" {} }
    def TreeView "Tree" { def TableColumn "Fine" {} }
    def Xform "Foreign" {}
    def "Untyped" {}
}
)");
    // Exactly two messages are expected, in prim order. The column inside the tree view, the
    // foreign Xform and the untyped prim must all stay silent.
    EXPECT_EQ(Texts(log.Take()),
              (std::vector<std::string>{"Panel component /Panel/Name: TextField has no widget yet and is skipped",
                                        "Panel component /Panel/Row/Stray: a TableColumn is only used inside a TreeView"}));
    EXPECT_NE(tree.Find("Name"), nullptr);
    // The node exists without a widget, so lookups still work and users of `widget` have to expect
    // null.
    EXPECT_EQ(tree.Find("Name")->widget, nullptr);
    EXPECT_NE(tree.Find("Row/Stray"), nullptr);
    EXPECT_NE(tree.Find("Foreign"), nullptr);
    // A def without a type still counts as a component, with an empty type token.
    EXPECT_TRUE(tree.Find("Untyped")->type.IsEmpty());
}

TEST(ComponentTree, CommandsCarryTheirArgumentThroughEveryRoute)
{
    // The dispatch function writes into this log, so the log is declared before the tree and is
    // destroyed after it.
    CommandLog commands;
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def Rectangle "Plain" { token command = "selectPanelType" }
    def Button "Go" { token command = "run" token commandArgument = "now" string label = "Go" }
    def Checkbox "Box" { token command = "toggle" token commandArgument = "wire" bool checked = true }
    def Slider "Speed" { token command = "speed" token commandArgument = "s" }
    def DropdownButton "Type" { token command = "pick" token commandArgument = "t" string[] options = ["a", "b", "c"] }
}
)",
                                   commands.Dispatch());
    // No layout pass runs here, so each root gets the same 100 by 20 bounds by hand. The overlap
    // does no harm, because the events below go straight to one widget instead of being
    // hit-tested.
    for (ComponentNode& node : tree.Roots()) {
        node.bounds = {0, 0, 100, 20};
        if (node.widget) {
            node.widget->SetBounds(node.bounds);
        }
    }
    tree.Find("Plain")->Activate("row7", 4);
    // Activate reports the state the box would change to, false, but leaves it checked. The real
    // click further down therefore reports false as well.
    tree.Find("Box")->Activate("", 0);
    auto& box = *tree.Find("Box")->widget;
    EXPECT_TRUE(dynamic_cast<const Checkbox&>(box).checked) << "activating leaves the box as it is";

    box.OnCursorPos(5, 10);
    box.OnMouseButton(0, 1, 1);
    auto& slider = *tree.Find("Speed")->widget;
    // A press at x = 25 on a slider 100 wide with the default range 0 to 1 gives the value 0.25.
    slider.OnCursorPos(25, 10);
    slider.OnMouseButton(0, 1, 2);
    auto& dropdown = *tree.Find("Type")->widget;
    dropdown.OnCursorPos(5, 10);
    // This press only opens the list and sends nothing. The next one, at y = 50, lands on the
    // second option, index 1, and carries the modifiers of that click.
    dropdown.OnMouseButton(0, 1, 0);
    dropdown.OnCursorPos(5, 50);
    dropdown.OnMouseButton(0, 1, 8);
    auto& go = *tree.Find("Go")->widget;
    go.OnCursorPos(5, 10);
    go.OnMouseButton(0, 1, 0);

    // Two activations plus one command each from the checkbox, slider, dropdown and button make
    // six. The assertion also guards the indexing below.
    ASSERT_EQ(commands.entries.size(), 6u);
    const auto& e = commands.entries;
    EXPECT_EQ(e[0].command, TfToken("selectPanelType"));
    EXPECT_EQ(e[0].text, "row7");
    EXPECT_EQ(e[0].modifiers, 4);
    EXPECT_TRUE(e[0].argument.IsEmpty());
    EXPECT_EQ(e[1].command, TfToken("toggle"));
    EXPECT_FALSE(e[1].checked) << "activating a checked box passes the state it would get";
    EXPECT_EQ(e[2].argument, TfToken("wire"));
    EXPECT_FALSE(e[2].checked);
    EXPECT_EQ(e[2].modifiers, 1);
    EXPECT_EQ(e[3].command, TfToken("speed"));
    EXPECT_DOUBLE_EQ(e[3].value, 0.25);
    // A command that involves no option reports the index -1, so 0 can stand for the first option.
    EXPECT_EQ(e[3].optionIndex, -1);
    EXPECT_EQ(e[3].modifiers, 2);
    EXPECT_EQ(e[4].command, TfToken("pick"));
    EXPECT_EQ(e[4].optionIndex, 1);
    EXPECT_EQ(e[4].argument, TfToken("t"));
    EXPECT_EQ(e[5].command, TfToken("run"));
    EXPECT_EQ(e[5].argument, TfToken("now"));

    // Hidden, disabled or commandless nodes do nothing.
    ComponentNode& plain = *tree.Find("Plain");
    // Each condition is tried alone, so enabled is set back before visibility is cleared.
    // Visibility is changed through effectiveVisible directly, since no layout pass runs in this
    // test.
    plain.enabled = false;
    plain.Activate("x", 0);
    plain.enabled = true;
    plain.effectiveVisible = false;
    plain.Activate("x", 0);
    EXPECT_EQ(commands.entries.size(), 6u);
}

TEST(ComponentTree, NoDispatchMeansNoCommands)
{
    ComponentTree tree = BuildFrom("def Panel \"Panel\" { def Button \"Go\" { token command = \"run\" } }\n");
    // Without a dispatch function the node's command stays empty even though the prim authors one,
    // so it has to be tested before it is called.
    EXPECT_FALSE(tree.Find("Go")->command);
}

TEST(ComponentTree, IconAssetPathsResolveAgainstTheirLayer)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("tavik-ui-icons-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "icons");
    { std::ofstream(dir / "icons" / "open.svg") << "<svg/>"; }
    {
        // The unnamed stream is closed at the end of the statement, so the layer is complete on
        // disk before the stage opens it.
        std::ofstream(dir / "panel.usda") << "#usda 1.0\n" << ToUsdaLines(R"(
def Panel "Panel" {
    def Button "Found" { asset icon = @icons/open.svg@ }
    def Button "Missing" { asset icon = @icons/none.svg@ }
    def ExpandToggle "Toggle" { asset expandedIcon = @icons/open.svg@ }
}
)");
    }
    // Opening from disk gives the layer a location, and the relative icon paths are resolved
    // against it.
    usd::Stage stage = usd::Stage::Open((dir / "panel.usda").string());
    ComponentTree tree = ComponentTree::Build(stage.GetPrimAtPath(pxr::SdfPath("/Panel")), {});
    EXPECT_EQ(dynamic_cast<const Button*>(tree.Find("Found")->widget.get())->icon, dir / "icons" / "open.svg");
    // A path that cannot be resolved keeps its authored form instead of becoming empty.
    EXPECT_EQ(dynamic_cast<const Button*>(tree.Find("Missing")->widget.get())->icon, "icons/none.svg");
    EXPECT_EQ(tree.Find("Toggle")->expandedIcon, dir / "icons" / "open.svg");
    std::filesystem::remove_all(dir);
}

TEST(RectSpec, ResolvesAnchorsAndOffsets)
{
    struct Case {
        GfVec2f anchorMin, anchorMax, offsetMin, offsetMax;
        Bounds expected;
    };
    const Bounds parent{10, 20, 200, 100};
    // Each edge is the parent's origin plus anchor times size plus offset. In the second case left
    // is 10 + 4 = 14 and right is 210 - 4 = 206, so the width is 192. In the third the right edge,
    // 10, lies left of the left edge, 210, and the width of -200 becomes 0. In the last the top is
    // 120 - 30 = 90 and the bottom 120.
    for (const Case& c : {Case{{0, 0}, {1, 1}, {0, 0}, {0, 0}, {10, 20, 200, 100}},
                          Case{{0, 0}, {1, 1}, {4, 4}, {-4, -4}, {14, 24, 192, 92}},
                          Case{{1, 0}, {0, 1}, {0, 0}, {0, 0}, {210, 20, 0, 100}},
                          Case{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 20, 0, 0}},
                          Case{{0.5f, 1}, {1, 1}, {0, -30}, {0, 0}, {110, 90, 100, 30}}}) {
        RectSpec rect{c.anchorMin, c.anchorMax, c.offsetMin, c.offsetMax};
        const Bounds b = rect.Resolve(parent);
        EXPECT_FLOAT_EQ(b.x, c.expected.x);
        EXPECT_FLOAT_EQ(b.y, c.expected.y);
        EXPECT_FLOAT_EQ(b.width, c.expected.width);
        EXPECT_FLOAT_EQ(b.height, c.expected.height);
    }
    // A NaN edge must also end as width 0. The form of the limit matters: std::max(0.0f, nan) is
    // 0, but std::max(nan, 0.0f) is NaN.
    RectSpec nan{{0, 0}, {1, 1}, {0, 0}, {std::nanf(""), 0}};
    EXPECT_FLOAT_EQ(nan.Resolve(parent).width, 0);
}

} // namespace
} // namespace tavik::ui
