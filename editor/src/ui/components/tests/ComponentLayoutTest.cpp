// Layout numbers: anchored rectangles, rows, columns, fillers, overflow,
// measured extents, Repeater rows and binding evaluation.
#include "ui/components/ComponentView.h"
#include "ui/components/tests/ComponentTestSupport.h"
#include "ui/schema/Tokens.h"
#include "ui/widgets/DropdownButton.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using namespace test;
using pxr::GfVec2f;
using pxr::TfToken;
using pxr::VtValue;

// Checks the numbers that layout writes into component nodes: bounds, effective visibility,
// Repeater row bounds and the state of attached widgets. Trees are put together from the small
// node helpers or parsed from scene text by BuildFrom, then run through ComponentView::Layout
// against a RecordingHost that supplies properties and models. Layout writes into the nodes in
// place, so several tests lay the same tree out twice to see what a smaller parent or a changed
// property resets. Measuring and binding evaluation are also called directly where a full layout
// would hide the value of interest.
const auto* T() { return schema::Tokens(); }

// A preferred size of 0 leaves the axis to be measured, not fixed at zero: a Label made this way
// still measures 17 high in MeasuredExtents. All nodes share one name, so tests reach them by
// index.
ComponentNode Node(const TfToken& type, float preferredWidth = 0, float preferredHeight = 0)
{
    ComponentNode node;
    node.type = type;
    node.name = TfToken("n");
    node.preferredSize = GfVec2f(preferredWidth, preferredHeight);
    return node;
}

// The preferred size stays 0, so the extent on a filled axis comes only from leftover space and
// can shrink to nothing.
ComponentNode Filling(const TfToken& type, bool width, bool height)
{
    ComponentNode node = Node(type);
    node.fillWidth = width;
    node.fillHeight = height;
    return node;
}

// One container laid out over the whole parent.
std::vector<ComponentNode> Stretched(ComponentNode container)
{
    container.rect.anchorMax = GfVec2f(1, 1);
    // Filled by push_back because a braced list would copy the node along with its children.
    std::vector<ComponentNode> nodes;
    nodes.push_back(std::move(container));
    return nodes;
}

// Expected place along the main axis: x and width in a row, y and height in a column. For a child
// that is not visible the two numbers are placeholders and are not compared.
struct Span {
    float start, extent;
    bool visible;
};

TEST(ComponentLayout, RowsAndColumns)
{
    struct Case {
        const char* what;
        bool row;
        float size;    // the container's main size
        float spacing;
        // Main axis only; the padding across is fixed where the container is set up.
        float padStart, padEnd;
        // Functions instead of nodes, so that each case makes fresh children and the table can be
        // copied from its initializer list.
        std::vector<ComponentNode (*)()> children;
        std::vector<Span> expected;
    };
    // The unary plus turns each lambda into a plain function pointer, which gives all three the
    // one type that the table's vector holds.
    auto fixed30 = +[] { return Node(T()->Rectangle, 30, 30); };
    auto fixed50 = +[] { return Node(T()->Rectangle, 50, 50); };
    auto filler = +[] { return Filling(T()->Rectangle, true, true); };
    // Fillers share what fixed children, spacing and padding leave: 200 - 30 - 50 - 2 * 10 = 100
    // in the first case, (200 - 50) / 2 = 75 each in the second. The axes differ on overflow. A
    // row cuts the child that crosses its end (80 + 30 becomes 20 wide at size 100) and hides one
    // that would start at the end. A column keeps full sizes past its end, so in a height of 60
    // the filler lands at 50 + 5 + 50 + 5 = 110, zero high but still visible.
    const Case cases[] = {
        {"row with filler", true, 200, 10, 0, 0, {fixed30, filler, fixed50}, {{0, 30, true}, {40, 100, true}, {150, 50, true}}},
        {"two fillers share", true, 200, 0, 0, 0, {filler, fixed50, filler}, {{0, 75, true}, {75, 50, true}, {125, 75, true}}},
        {"padding", true, 200, 0, 5, 15, {fixed30, filler}, {{5, 30, true}, {35, 150, true}}},
        {"row overflow: cut and hidden", true, 100, 0, 0, 0, {fixed50, fixed30, fixed30, fixed30},
         {{0, 50, true}, {50, 30, true}, {80, 20, true}, {0, 0, false}}},
        {"fixed overflow leaves fillers nothing", true, 60, 0, 0, 0, {fixed50, fixed50, filler},
         {{0, 50, true}, {50, 10, true}, {0, 0, false}}},
        {"column places past the end", false, 60, 5, 0, 0, {fixed50, fixed50, filler},
         {{0, 50, true}, {55, 50, true}, {110, 0, true}}},
        {"column filler", false, 200, 0, 10, 10, {fixed30, filler}, {{10, 30, true}, {40, 150, true}}},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        ComponentNode container = Node(c.row ? T()->RowLayout : T()->ColumnLayout);
        container.spacing = c.spacing;
        // Padding is ordered left, top, right, bottom, so the main-axis pair moves between
        // elements 0 and 2 for a row and 1 and 3 for a column. The fixed pair gives the cross
        // sizes 40 - 7 = 33 and 80 - 3 = 77.
        container.padding = c.row ? pxr::GfVec4f(c.padStart, 3, c.padEnd, 4) : pxr::GfVec4f(2, c.padStart, 1, c.padEnd);
        for (auto make : c.children) {
            container.children.push_back(make());
        }
        std::vector<ComponentNode> nodes = Stretched(std::move(container));
        const Bounds parent = c.row ? Bounds{0, 0, c.size, 40} : Bounds{0, 0, 80, c.size};
        ComponentView::Layout(host, nodes, parent, {&host, nullptr, 0});
        const auto& children = nodes[0].children;
        // Fatal, because the loop below indexes the expected spans by child.
        ASSERT_EQ(children.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const Span& e = c.expected[i];
            EXPECT_EQ(children[i].effectiveVisible, e.visible) << c.what << " child " << i;
            if (!e.visible) {
                continue;
            }
            const Bounds& b = children[i].bounds;
            EXPECT_FLOAT_EQ(c.row ? b.x : b.y, e.start) << c.what << " child " << i;
            EXPECT_FLOAT_EQ(c.row ? b.width : b.height, e.extent) << c.what << " child " << i;
            // Stretched across, inside the padding.
            EXPECT_FLOAT_EQ(c.row ? b.height : b.width, c.row ? 40 - 3 - 4 : 80 - 2 - 1) << c.what;
        }
    }
}

TEST(ComponentLayout, ARowHidesAndReleasesWhatStartsAtItsEnd)
{
    RecordingHost host;
    ComponentNode row = Node(T()->RowLayout);
    row.children.push_back(Node(T()->Rectangle, 100, 0));
    ComponentNode choice = Node(T()->DropdownButton, 40, 0);
    auto dropdown = std::make_unique<DropdownButton>();
    // The widget lives on the heap, so this pointer stays good while its owner moves into the node
    // and the node into the vector.
    DropdownButton* widget = dropdown.get();
    choice.widget = std::move(dropdown);
    row.children.push_back(std::move(choice));
    std::vector<ComponentNode> nodes = Stretched(std::move(row));

    // At 200 wide the dropdown spans 100 to 140, which puts the cursor at 110 on it. The layout
    // has to come before the click, since it places the widget.
    ComponentView::Layout(host, nodes, {0, 0, 200, 20}, {&host, nullptr, 0});
    widget->OnCursorPos(110, 5);
    widget->OnMouseButton(0, 1, 0);
    ASSERT_TRUE(widget->IsOpen());

    // The row now ends at 100, exactly where the dropdown starts. Touching the end already counts
    // as overflow.
    ComponentView::Layout(host, nodes, {0, 0, 100, 20}, {&host, nullptr, 0});
    EXPECT_FALSE(nodes[0].children[1].effectiveVisible);
    EXPECT_FALSE(widget->IsOpen()) << "hidden by overflow, so closed";
}

// The third argument of MeasureExtent is the axis, 0 for width and 1 for height. Nodes are changed
// between checks, so each expectation builds on the lines before it.
TEST(ComponentLayout, MeasuredExtents)
{
    RecordingHost host; // text is 0.5 x size wide per byte
    const BindingContext context{&host, nullptr, 0};

    ComponentNode label = Node(T()->Label);
    label.text = "abcd";
    EXPECT_FLOAT_EQ(MeasureExtent(host, label, 1, context), 17) << "fontSize 13 + 4";
    EXPECT_FLOAT_EQ(MeasureExtent(host, label, 0, context), 26);
    label.mono = true;
    EXPECT_FLOAT_EQ(MeasureExtent(host, label, 0, context), 4 * 13 * 0.6f);

    ComponentNode button = Node(T()->Button);
    auto widget = std::make_unique<Button>();
    Button* b = widget.get();
    button.widget = std::move(widget);
    // Without icon or label a Button has no width of its own.
    EXPECT_FLOAT_EQ(MeasureExtent(host, button, 0, context), 0);
    b->icon = "i.svg";
    EXPECT_FLOAT_EQ(MeasureExtent(host, button, 0, context), 30);
    b->label = "Open";
    // 4 * 7 + 34 = 62. The icon's share here is not the 30 that an icon alone takes.
    EXPECT_FLOAT_EQ(MeasureExtent(host, button, 0, context), 4 * 7 + 34) << "label width + 16 + 18";
    // Content gives a Button no height; only the preferred size below does.
    EXPECT_FLOAT_EQ(MeasureExtent(host, button, 1, context), 0);
    button.preferredSize = GfVec2f(0, 24);
    EXPECT_FLOAT_EQ(MeasureExtent(host, button, 1, context), 24);

    ComponentNode column = Node(T()->ColumnLayout);
    column.spacing = 4;
    column.padding = pxr::GfVec4f(1, 2, 3, 5);
    column.children.push_back(Node(T()->Rectangle, 40, 10));
    column.children.push_back(Node(T()->Rectangle, 60, 20));
    ComponentNode hidden = Node(T()->Rectangle, 500, 500);
    // An invisible child must add neither its size nor a gap: the height has one spacing of 4 for
    // two visible children, 10 + 4 + 20 + (2 + 5) = 41. Across, the widest child counts, 60 + (1 +
    // 3) = 64.
    hidden.visible = false;
    column.children.push_back(std::move(hidden));
    EXPECT_FLOAT_EQ(MeasureExtent(host, column, 1, context), 10 + 4 + 20 + 7);
    EXPECT_FLOAT_EQ(MeasureExtent(host, column, 0, context), 60 + 4);

    // A plain container measures its children stretched on that axis.
    ComponentNode plain = Node(T()->Component);
    // The offsets inset the child by 4 at the top and 6 at the bottom, so the container needs 30 +
    // 4 + 6 = 40 to leave it its 30.
    ComponentNode inset = Node(T()->Rectangle, 0, 30);
    inset.rect.anchorMax = GfVec2f(1, 1);
    inset.rect.offsetMin = GfVec2f(0, 4);
    inset.rect.offsetMax = GfVec2f(0, -6);
    plain.children.push_back(std::move(inset));
    plain.children.push_back(Node(T()->Rectangle, 0, 99)); // not stretched
    EXPECT_FLOAT_EQ(MeasureExtent(host, plain, 1, context), 40);
}

TEST(ComponentLayout, RepeaterRowsFollowTheModel)
{
    RecordingHost host;
    ListModel model = ListModel::Numbered(3);
    for (std::size_t i = 0; i < 3; ++i) {
        model.rows[i].roles[TfToken("tall")] = VtValue(i == 1);
    }
    // The key is the Repeater's name, which is how it finds its rows. The host stores a bare
    // pointer, so the model has to outlive the layouts.
    host.models[TfToken("Lines")] = &model;

    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def ColumnLayout "Column" (
    ) {
        float2 anchorMax = (1, 1)
        def Repeater "Lines" {
            token orientation = "vertical"
            float spacing = 2
            def Label "Short" { string text = "x" }
            def Label "Tall" { float fontSize = 26 string text = "y" bool visible = true token binding:visible = "model.tall == true" }
        }
        def Label "After" { string text = "after" }
    }
}
)");
    ComponentView::Layout(host, tree.Roots(), {0, 0, 300, 400}, {&host, nullptr, 0});
    const ComponentNode& lines = *tree.Find("Column/Lines");
    ASSERT_EQ(lines.rowBounds.size(), 3u);
    // A row is as high as its tallest visible child, with visibility bound per row before
    // measuring: 13 + 4 = 17 for the short label, 26 + 4 = 30 where the tall one shows beside it.
    // Starts add the spacing of 2: 17 + 2 = 19, then 19 + 30 + 2 = 51.
    EXPECT_FLOAT_EQ(lines.rowBounds[0].height, 17);
    EXPECT_FLOAT_EQ(lines.rowBounds[1].y, 19);
    EXPECT_FLOAT_EQ(lines.rowBounds[1].height, 30) << "the tall label shows in row 1 only";
    EXPECT_FLOAT_EQ(lines.rowBounds[2].y, 51);
    EXPECT_FLOAT_EQ(lines.bounds.height, 17 + 30 + 17 + 4);
    // The column has no spacing, so the next child starts right at the Repeater's measured height
    // of 68.
    EXPECT_FLOAT_EQ(tree.Find("Column/After")->bounds.y, 68);

    host.models.clear();
    ComponentView::Layout(host, tree.Roots(), {0, 0, 300, 400}, {&host, nullptr, 0});
    EXPECT_TRUE(tree.Find("Column/Lines")->rowBounds.empty()) << "no model, no rows";
}

TEST(ComponentLayout, BindingsAreEvaluatedOnEveryLayout)
{
    RecordingHost host;
    ListModel model;
    // The speed is a float while the slider holds a double, so this row also covers the
    // conversion.
    model.rows.push_back({"a", 0, {{TfToken("level"), VtValue(TfToken("warning"))}, {TfToken("speed"), VtValue(0.5f)}}});
    model.rows.push_back({"b", 0, {{TfToken("speed"), VtValue(std::string("fast"))}}});
    host.models[TfToken("Rows")] = &model;

    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def Label "Title" { string text = "authored" token binding:text = "panel.title" }
    def Label "Hidden" { bool visible = false token binding:visible = "panel.on" }
    def Button "Go" { string label = "Go" token binding:enabled = "panel.editable" }
    def Repeater "Rows" {
        def Label "Warn" { token binding:visible = "model.level == warning" }
        def Label "NotWarn" { token binding:visible = "model.level != warning" }
        def Slider "Speed" { double value = 0.1 token binding:value = "model.speed" }
    }
}
)");
    // Nothing is pushed to the tree when a property changes; a binding reads the host again on
    // each run of this.
    auto layout = [&] { ComponentView::Layout(host, tree.Roots(), {0, 0, 200, 200}, {&host, nullptr, 0}); };
    layout();
    EXPECT_EQ(tree.Find("Title")->text, "authored") << "no property: the fallback";
    // The host is asked for the name without its "panel." prefix.
    host.properties[TfToken("title")] = VtValue(std::string("Outline"));
    layout();
    EXPECT_EQ(tree.Find("Title")->text, "Outline");
    host.properties[TfToken("title")] = VtValue(TfToken("Log"));
    layout();
    EXPECT_EQ(tree.Find("Title")->text, "Log") << "a token is taken as its text";
    host.properties[TfToken("title")] = VtValue(42);
    layout();
    EXPECT_EQ(tree.Find("Title")->text, "authored") << "a value of another type brings the authored one back";

    host.properties[TfToken("on")] = VtValue(true);
    layout();
    EXPECT_FALSE(tree.Find("Hidden")->effectiveVisible) << "a binding never shows a node authored invisible";

    host.properties[TfToken("editable")] = VtValue(false);
    layout();
    EXPECT_FALSE(tree.Find("Go")->enabled);
    // The flag has to reach the widget as well as the node.
    EXPECT_FALSE(tree.Find("Go")->widget->IsEnabled());

    // The children are one set of nodes shared by all rows, so evaluating a row overwrites the
    // values of the row before.
    ComponentNode& rows = *tree.Find("Rows");
    auto* slider = dynamic_cast<Slider*>(rows.children[2].widget.get());
    const BindingContext row0{&host, &model, 0};
    const BindingContext row1{&host, &model, 1};
    // Past the two rows ListModel::Data returns an empty value, so this must act like a missing
    // role.
    const BindingContext past{&host, &model, 7};
    struct Case {
        const BindingContext* context;
        bool warn, notWarn;
        double speed;
    };
    // Row 1 has no level: a comparison with a missing role applies the
    // fallback (visible), not "not equal"; its string speed falls back too.
    for (const Case& c : {Case{&row0, true, false, 0.5}, Case{&row1, true, true, 0.1}, Case{&past, true, true, 0.1}}) {
        for (ComponentNode& child : rows.children) {
            EvaluateBindings(child, *c.context);
        }
        EXPECT_EQ(rows.children[0].effectiveVisible, c.warn) << "row " << c.context->row;
        EXPECT_EQ(rows.children[1].effectiveVisible, c.notWarn) << "row " << c.context->row;
        EXPECT_DOUBLE_EQ(slider->value, c.speed) << "row " << c.context->row;
    }
}

TEST(ComponentLayout, HiddenOrDisabledNodesReleaseTheirWidgets)
{
    RecordingHost host;
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def Slider "Speed" { float2 anchorMax = (1, 0) float2 offsetMax = (0, 20) token binding:enabled = "panel.editable" }
    def Component "Box" {
        float2 anchorMax = (1, 1)
        token binding:visible = "panel.shown"
        def DropdownButton "Choice" { float2 anchorMax = (1, 0) float2 offsetMin = (0, 30) float2 offsetMax = (0, 50) }
    }
}
)");
    auto layout = [&] { ComponentView::Layout(host, tree.Roots(), {0, 0, 100, 100}, {&host, nullptr, 0}); };
    // With no properties set yet both bindings fall back, leaving the slider enabled and the box
    // visible so that the clicks below can land.
    layout();
    auto* slider = dynamic_cast<Slider*>(tree.Find("Speed")->widget.get());
    auto* dropdown = dynamic_cast<DropdownButton*>(tree.Find("Box/Choice")->widget.get());
    slider->OnCursorPos(50, 10);
    slider->OnMouseButton(0, 1, 0);
    // The dropdown covers y 30 to 50 and the slider 0 to 20, so each click reaches its own widget.
    dropdown->OnCursorPos(50, 40);
    dropdown->OnMouseButton(0, 1, 0);
    ASSERT_TRUE(slider->IsDragging());
    ASSERT_TRUE(dropdown->IsOpen());

    host.properties[TfToken("editable")] = VtValue(false);
    // This hides the parent box, not the dropdown itself, so the release has to travel down to
    // descendants. The slider is disabled directly.
    host.properties[TfToken("shown")] = VtValue(false);
    layout();
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_FALSE(dropdown->IsOpen());
}

} // namespace
} // namespace tavik::ui
