// Tree views: scrolling, tail following, columns, cells, clicks and bands.
#include "ui/components/ComponentView.h"
#include "ui/components/TreeView.h"
#include "ui/components/tests/ComponentTestSupport.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using namespace test;
using pxr::TfToken;
using pxr::VtValue;

// A 300 x 242 view: a 22 px header over a 220 px body.
constexpr const char* kOutline = R"(
def Panel "Panel" {
    def TreeView "Rows" {
        float2 offsetMax = (300, 242)
        token command = "select"
        color4f selectedColor = (0, 0, 1, 1)
        color4f hoverColor = (1, 0, 0, 1)
        color4f searchMatchColor = (0, 1, 0, 1)
        color4f activeSearchMatchColor = (1, 1, 0, 1)
        color4f headerColor = (0.2, 0.2, 0.2, 1)
        def TableColumn "Name" {
            string label = "Name"
            bool indentByDepth = true
            def Label "Text" { float2 anchorMax = (1, 1) token binding:text = "model.name" }
        }
        def TableColumn "Kind" { string label = "Kind" bool selectsRow = false }
        def TableColumn "Eye" {
            float width = 100
            def Rectangle "Toggle" { float2 anchorMax = (1, 1) token command = "toggleVisible" }
        }
        def TableColumn "Off" { float width = 40 bool enabled = false }
    }
}
)";

// Builds a scene and a model of numbered rows and lays it out, so a test can query the view at
// once. A replacement scene must also name its TreeView "Rows": the model is registered under that
// name, and View dereferences what Find returns without a check.
struct TreeFixture {
    explicit TreeFixture(std::size_t rows, const char* usda = kOutline)
        : model(ListModel::Numbered(rows)), tree(BuildFrom(usda, commands.Dispatch()))
    {
        host.models[TfToken("Rows")] = &model;
        Layout();
    }
    void Layout() { ComponentView::Layout(host, tree.Roots(), {0, 0, 400, 400}, {&host, nullptr, 0}); }
    TreeView& View() { return *tree.Find("Rows")->treeView; }
    // Lays out first, so the press is tested against the current scroll offset and model. Returns
    // whether the press was consumed.
    bool Click(float x, float y)
    {
        Layout();
        return ComponentView::MouseButton(host, tree.Roots(), tree.DrawOrder(), 0, 1, 0, x, y);
    }
    void Draw()
    {
        host.Clear();
        Layout();
        ComponentView::Draw(host, tree.Roots(), tree.DrawOrder(), ComponentView::Pass::All, nullptr);
    }

    // Members are initialised in this order: the initialiser of tree calls commands.Dispatch(), so
    // commands must be declared before tree.
    RecordingHost host;
    CommandLog commands;
    ListModel model;
    ComponentTree tree;
};

// Eye and Off fix 100 and 40 of the 300 pixels; Name and Kind split the remaining 160 into 80
// each. Off keeps its place and width although it is disabled.
TEST(TreeView, ColumnsShareWhatFixedWidthsLeave)
{
    TreeFixture f(3);
    const auto& columns = f.View().GetColumnBounds();
    ASSERT_EQ(columns.size(), 4u);
    struct Span {
        float x, width;
    };
    const Span expected[] = {{0, 80}, {80, 80}, {160, 100}, {260, 40}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(columns[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(columns[i].width, expected[i].width) << i;
    }
    EXPECT_FLOAT_EQ(f.View().GetBodyBounds().y, 22);
    EXPECT_FLOAT_EQ(f.View().GetBodyBounds().height, 220);
}

TEST(TreeView, ScrollLimitsAndScrollTo)
{
    // 100 rows of 22 px are 2200 px of content, less the 220 px body: 1980. One wheel step is 20
    // px and a positive step scrolls up, so the later single step gives 1960 and ends the
    // following of the bottom.
    TreeFixture f(100);
    TreeView& view = f.View();
    EXPECT_FLOAT_EQ(view.MaxScroll(&f.model), 1980);
    view.OnScroll(&f.model, -1000);
    EXPECT_FLOAT_EQ(view.GetScrollOffset(), 1980);
    EXPECT_TRUE(view.IsFollowingBottom());
    view.OnScroll(&f.model, 1);
    EXPECT_FLOAT_EQ(view.GetScrollOffset(), 1960);
    EXPECT_FALSE(view.IsFollowingBottom());

    struct Case {
        const char* id;
        float offset;
    };
    // The cases share one view, so each starts at the offset the previous one left. Row r10 lies
    // above the view and is brought to its top; r50 ends at 1122 and needs 1122 - 220 = 902; r49
    // spans 1078 to 1100, already in view, so nothing moves. The unknown id finds the offset at 0
    // and it stays there.
    for (const Case& c : {Case{"r10", 220}, Case{"r50", 220 + 40 * 22 + 22 - 220}, Case{"r49", 902},
                          Case{"r0", 0}, Case{"nope", 0}}) {
        view.ScrollTo(f.model, c.id);
        EXPECT_FLOAT_EQ(view.GetScrollOffset(), c.offset) << c.id;
    }
    view.ScrollToTop();
    EXPECT_FLOAT_EQ(view.GetScrollOffset(), 0);
    EXPECT_EQ(view.RowAt(&f.model, 22), 0);
    EXPECT_EQ(view.RowAt(&f.model, 21.9f), -1) << "the header";
    EXPECT_EQ(view.RowAt(&f.model, 242), -1) << "the body's bottom edge";
    EXPECT_EQ(view.RowAt(nullptr, 30), -1);
}

TEST(TreeView, FollowTailKeepsTheLastRowInViewUntilTheUserScrollsUp)
{
    TreeFixture f(5, R"(
def Panel "Panel" { def TreeView "Rows" { float2 offsetMax = (300, 220) bool showColumnHeader = false bool followTail = true } }
)");
    TreeView& view = f.View();
    EXPECT_FLOAT_EQ(view.GetScrollOffset(), 0);
    // Assigned in place, so the pointer the host holds stays valid; the new row count takes effect
    // at the next Layout. 20 rows give 440 - 220 = 220.
    f.model = ListModel::Numbered(20);
    f.Layout();
    EXPECT_FLOAT_EQ(view.GetScrollOffset(), 20 * 22 - 220);
    view.OnScroll(&f.model, 1);
    f.model = ListModel::Numbered(30);
    f.Layout();
    EXPECT_FLOAT_EQ(view.GetScrollOffset(), 20 * 22 - 220 - 20) << "scrolled up: adding rows does not move it";
    view.ScrollToBottom();
    f.Layout();
    EXPECT_FLOAT_EQ(view.GetScrollOffset(), 30 * 22 - 220);
}

TEST(TreeView, ClicksActivateTheRowOrTheCellUnderThePoint)
{
    struct Case {
        float x, y;
        bool consumed;
        std::vector<std::string> commands;
    };
    // Columns start at x 0, 80, 160 and 260, and row n at y 22 + 22n, so (200, 74) falls into the
    // Eye column of row 2. A point on a row is consumed even when no command results.
    const Case cases[] = {
        {40, 30, true, {"select:r0"}},          // Name column selects the row
        {120, 30 + 22, true, {}},               // selectsRow false, nothing under the point
        {200, 30 + 44, true, {"toggleVisible:r2"}},
        {280, 30, true, {}},                    // disabled column
        {40, 22 + 3 * 22 + 1, false, {}},       // below the last row
        {40, 10, false, {}},                    // the header
    };
    for (const Case& c : cases) {
        TreeFixture f(3);
        EXPECT_EQ(f.Click(c.x, c.y), c.consumed) << c.x << "," << c.y;
        std::vector<std::string> names;
        for (const auto& e : f.commands.entries) {
            names.push_back(e.command.GetString() + ":" + e.text);
        }
        EXPECT_EQ(names, c.commands) << c.x << "," << c.y;
    }
    TreeFixture scrolled(100);
    scrolled.View().OnScroll(&scrolled.model, -5); // 100 px down
    // The point is 1 px into the body; with the 100 px offset that is 101 px into the content, and
    // 101 / 22 falls in row 4.
    EXPECT_TRUE(scrolled.Click(40, 22 + 1));
    EXPECT_EQ(scrolled.commands.entries.at(0).text, "r4");
}

TEST(TreeView, DrawsOnlyRowsInViewWithTheirBands)
{
    TreeFixture f(10000);
    // Row 1 is both selected and hovered, row 2 has both search roles, and row 3 holds an int
    // where a bool is expected, which must not count as selected.
    f.model.rows[1].roles[TfToken("selected")] = VtValue(true);
    f.model.rows[2].roles[TfToken("searchMatch")] = VtValue(true);
    f.model.rows[2].roles[TfToken("activeSearchMatch")] = VtValue(true);
    f.model.rows[3].roles[TfToken("selected")] = VtValue(1); // not a bool: false
    f.model.rows[4].depth = 2;
    f.host.cursorX = 10;
    f.host.cursorY = 22 + 22 + 5; // over row 1
    f.Draw();

    // One Name label per visible row: 10 rows in a 220 px body.
    std::vector<std::string> cells;
    for (const auto& text : f.host.texts) {
        if (text.text[0] == 'r') {
            cells.push_back(text.text);
        }
    }
    EXPECT_EQ(cells.size(), 10u);
    EXPECT_EQ(cells.front(), "r0");
    const auto indented = std::find_if(f.host.texts.begin(), f.host.texts.end(), [](auto& t) { return t.text == "r4"; });
    ASSERT_NE(indented, f.host.texts.end());
    EXPECT_FLOAT_EQ(indented->x, 16) << "an indent of 2 x 14, limited to the column width less 64";

    std::vector<std::string> bands;
    for (const auto& rect : f.host.rects) {
        // Bands are picked out by size: full view width and one row high, below the header. Yellow
        // is tested before red because the active match also has red at 1 and would otherwise read
        // as hover.
        if (rect.width == 300 && rect.height == 22 && rect.y >= 22) { // not the header
            bands.push_back(std::to_string(static_cast<int>((rect.y - 22) / 22)) + ":" +
                            (rect.color.r == 1 && rect.color.g == 1 ? "active"
                             : rect.color.r == 1                  ? "hover"
                             : rect.color.b == 1                  ? "selected"
                                                                  : "match"));
        }
    }
    // Bands can stack: row 1 gets the selected band with hover drawn over it, while row 2 gets the
    // active band in place of the match band.
    EXPECT_EQ(bands, (std::vector<std::string>{"1:selected", "1:hover", "2:active"}));

    std::vector<std::string> titles;
    for (const auto& text : f.host.texts) {
        if (text.text == "Name" || text.text == "Kind") {
            titles.push_back(text.text);
            EXPECT_FLOAT_EQ(text.y, (22 - 13) * 0.5f);
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Kind"}));
}

} // namespace
} // namespace tavik::ui
