// What the painter queues, checked on the recorded draw lists.
#include "ui/components/ComponentPainter.h"
#include "ui/components/ComponentView.h"
#include "ui/components/tests/ComponentTestSupport.h"
#include "ui/schema/Tokens.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using namespace test;
using pxr::GfVec4f;
using pxr::TfToken;

// Checks what drawing queues by reading back the texts, rectangles and images that RecordingHost
// captures. The first tests call ElideText or ComponentPainter::Draw on nodes whose bounds are set
// by hand. The last two parse a tree and must run ComponentView::Layout before
// ComponentView::Draw, because drawing relies on the bounds and widget placement it leaves behind.
// Recorded lists grow until Clear is called, so a count covers all draws since then.
const auto* UiTokens() { return schema::Tokens(); }

// Text is 5 px per byte at size 10 in the recording host; "..." is 15.
TEST(ComponentPainter, ElisionByMode)
{
    struct Case {
        // Literals that end in a hex escape are split before a following "a", which would
        // otherwise be read as another hex digit.
        const char* text;
        float width;
        const char* elide;
        const char* shown;
    };
    // "abcdefgh" is 40 px; a width of 30 leaves 15 beside the dots, room for three letters. At
    // 19.0 only 4 px remain, less than one letter, so the dots stand alone. The accented letters
    // are two bytes and thus 10 px each: a width of 25 leaves 10, which holds "a" but not the next
    // letter as well, while 30 leaves exactly the 15 that both need. "none" returns the text whole
    // even though it is too wide.
    const Case cases[] = {
        {"abcd", 19.5f, "right", "abcd"},          // 0.5 px of slack
        {"abcd", 19.0f, "right", "..."},           // one pixel short: nothing fits beside the dots
        {"abcdefgh", 30, "right", "abc..."},
        {"abcdefgh", 30, "left", "...fgh"},
        {"abcdefgh", 30, "none", "abcdefgh"},
        {"abcdefgh", 30, "hide", ""},
        {"abcdefgh", 14, "right", ""},             // narrower than the dots
        {"abcdefgh", 14, "left", ""},
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 25, "right", "a..."},  // never half a character
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 30, "right", "a\xC3\xA9..."},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "a", 25, "left", "...a"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "a", 30, "left", "...\xC3\xA9" "a"},
    };
    RecordingHost host;
    for (const Case& c : cases) {
        EXPECT_EQ(ElideText(host, c.text, 10, render::Font::Ui, c.width, TfToken(c.elide)), c.shown)
            << c.text << " in " << c.width << " (" << c.elide << ")";
    }
}

// Stands in for a laid-out label. Font size 10 makes "abcd" 20 px wide, the number the alignment
// cases rest on.
ComponentNode LabelNode(const std::string& text, const Bounds& bounds)
{
    ComponentNode node;
    node.type = UiTokens()->Label;
    node.text = text;
    node.fontSize = 10;
    node.bounds = bounds;
    node.alignment = UiTokens()->left;
    node.elide = UiTokens()->right;
    node.color = GfVec4f(1, 1, 1, 1);
    return node;
}

TEST(ComponentPainter, LabelsAlignCentreAndClip)
{
    struct Case {
        const char* alignment;
        bool enabled;
        float x;
        float red; // colour
    };
    for (const Case& c : {Case{"left", true, 10, 1}, Case{"right", true, 10 + 100 - 20, 1},
                          Case{"center", false, 10 + 40, 0.5f}}) {
        // A new host per case keeps the text count at one.
        RecordingHost host;
        ComponentNode node = LabelNode("abcd", {10, 20, 100, 30});
        node.alignment = TfToken(c.alignment);
        node.enabled = c.enabled;
        // Only the centred case is disabled, so the red of 0.5 shows that this colour replaces the
        // normal one; its x is 10 + (100 - 20) / 2 = 50.
        node.disabledColor = GfVec4f(0.5f, 0.5f, 0.5f, 1);
        ComponentPainter::Draw(host, node, nullptr);
        ASSERT_EQ(host.texts.size(), 1u) << c.alignment;
        EXPECT_FLOAT_EQ(host.texts[0].x, c.x) << c.alignment;
        // 20 + (30 - 10) / 2 = 30.
        EXPECT_FLOAT_EQ(host.texts[0].y, 30) << "vertically centred";
        EXPECT_FLOAT_EQ(host.texts[0].color.r, c.red);
    }
    RecordingHost host;
    ComponentNode node = LabelNode("abcd", {10, 20, 100, 30});
    // The node's own bounds start at 20 and overlap this clip, yet nothing is drawn: the text's
    // position decides, and touching the edge counts as outside. The second clip starts one pixel
    // higher than the text and lets it through.
    const Bounds above{0, 0, 200, 30};
    const Bounds around{0, 29, 200, 30};
    ComponentPainter::Draw(host, node, &above);
    EXPECT_TRUE(host.texts.empty()) << "its top (30) is at the clip's bottom";
    ComponentPainter::Draw(host, node, &around);
    EXPECT_EQ(host.texts.size(), 1u);
    node.mono = true;
    ComponentPainter::Draw(host, node, nullptr);
    // Reads the last entry because the earlier label is still recorded.
    EXPECT_EQ(host.texts.back().font, render::Font::Mono);
}

TEST(ComponentPainter, RectanglesHoverBorderAndClip)
{
    RecordingHost host;
    ComponentNode node;
    node.type = UiTokens()->Rectangle;
    node.bounds = {0, 0, 100, 50};
    node.color = GfVec4f(0, 0, 1, 1);
    node.hoverColor = GfVec4f(1, 0, 0, 1);
    node.borderColor = GfVec4f(0, 1, 0, 1);
    node.borderWidth = 2;

    ComponentPainter::Draw(host, node, nullptr);
    // One fill, then four border strips. The order matters to the indexes below: the bottom strip
    // starts at 50 - 2 = 48 and the right one at 100 - 2 = 98. The cursor starts at -1, -1,
    // outside the node.
    ASSERT_EQ(host.rects.size(), 5u);
    EXPECT_FLOAT_EQ(host.rects[0].color.b, 1) << "not hovered: its colour";
    EXPECT_FLOAT_EQ(host.rects[2].y, 48) << "bottom strip";
    EXPECT_FLOAT_EQ(host.rects[4].x, 98) << "right strip";

    host.Clear();
    host.cursorX = 100;
    host.cursorY = 50; // the corner counts as inside
    // The cursor at x 100 is beyond this clip, yet the node still counts as hovered, since the
    // test uses its bounds. The fill is cut to the clip's 60 px.
    const Bounds clip{0, 0, 60, 50};
    ComponentPainter::Draw(host, node, &clip);
    ASSERT_EQ(host.rects.size(), 4u) << "the right strip lies outside the clip";
    EXPECT_FLOAT_EQ(host.rects[0].color.r, 1) << "hovered";
    EXPECT_FLOAT_EQ(host.rects[0].width, 60);

    host.Clear();
    node.color = GfVec4f(0, 0, 1, 0);
    // Both colours lose their alpha, so the result does not depend on hovering. The border keeps
    // an opaque colour and is removed by its zero width instead.
    node.hoverColor = GfVec4f(0, 0, 0, 0);
    node.borderWidth = 0;
    ComponentPainter::Draw(host, node, nullptr);
    EXPECT_TRUE(host.rects.empty()) << "a colour without alpha is not drawn";
}

TEST(ComponentPainter, ExpandToggleTextOrIcon)
{
    RecordingHost host;
    ComponentNode node;
    node.type = UiTokens()->ExpandToggle;
    node.bounds = {0, 0, 12, 22};
    node.fontSize = 10;
    node.expandedText = "v";
    node.collapsedText = ">";
    ComponentPainter::Draw(host, node, nullptr);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0].text, ">");
    // (22 - 10) / 2 = 6.
    EXPECT_FLOAT_EQ(host.texts[0].y, 6);

    node.expanded = true;
    // 4 * 5 = 20 px against a toggle 12 px wide. The count stays at one from the first draw.
    node.expandedText = "open";
    ComponentPainter::Draw(host, node, nullptr);
    EXPECT_EQ(host.texts.size(), 1u) << "wider than the toggle: not drawn";

    // The icon is drawn at the font size, 10 px, and centred like the text: (22 - 10) / 2 = 6.
    node.expandedIcon = "/icons/down.svg";
    ComponentPainter::Draw(host, node, nullptr);
    ASSERT_EQ(host.images.size(), 1u);
    EXPECT_FLOAT_EQ(host.images[0].width, 10);
    EXPECT_FLOAT_EQ(host.images[0].y, 6);
}

TEST(ComponentPainter, PassesSplitByEffectiveZ)
{
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def Rectangle "Back" { float2 anchorMax = (1, 1) color4f color = (1, 0, 0, 1) }
    def Component "Float" {
        float z = 1
        float2 anchorMax = (1, 1)
        def Rectangle "Front" { float2 anchorMax = (1, 1) color4f color = (0, 1, 0, 1) }
    }
    def DropdownButton "Choice" { float2 offsetMax = (80, 20) string[] options = ["a"] }
    def ContextMenu "ContextMenu" { def MenuItem "Item" { string label = "x" } }
}
)");
    RecordingHost host;
    ComponentView::Layout(host, tree.Roots(), {0, 0, 200, 100}, {&host, nullptr, 0});
    // Base holds the back rectangle and the five of the closed dropdown. The front rectangle sets
    // no z itself but takes the 1 of its parent, which moves it to the overlay. The context menu
    // adds nothing to any pass, so all together give 6 + 1 = 7.
    struct Case {
        ComponentView::Pass pass;
        std::size_t rects;
    };
    // The dropdown draws a fill and four border strips; closed it has no popup.
    for (const Case& c : {Case{ComponentView::Pass::Base, 6}, Case{ComponentView::Pass::Overlay, 1},
                          Case{ComponentView::Pass::Popups, 0}, Case{ComponentView::Pass::All, 7}}) {
        host.Clear();
        ComponentView::Draw(host, tree.Roots(), tree.DrawOrder(), c.pass, nullptr);
        EXPECT_EQ(host.rects.size(), c.rects) << static_cast<int>(c.pass);
    }
    auto& choice = *tree.Find("Choice")->widget;
    // Layout placed the dropdown at 80 by 20 from the origin, so this point is on it and the click
    // opens the list.
    choice.OnCursorPos(10, 10);
    choice.OnMouseButton(0, 1, 0);
    host.Clear();
    ComponentView::Draw(host, tree.Roots(), tree.DrawOrder(), ComponentView::Pass::Popups, nullptr);
    EXPECT_EQ(host.rects.size(), 5u + 1u + 4u) << "the button again, the list and its border";
    // The single text is the option in the list; the button drawn again queues none.
    EXPECT_TRUE(host.texts.size() == 1u && host.texts[0].text == "a");
}

TEST(ComponentPainter, RepeaterRowsDrawTheirOwnValuesInsideTheRepeater)
{
    ComponentTree tree = BuildFrom(R"(
def Panel "Panel" {
    def Repeater "Lines" {
        float2 anchorMax = (1, 0)
        float2 offsetMax = (0, 40)
        token orientation = "vertical"
        def Label "Name" { float2 anchorMax = (1, 1) string text = "?" token binding:text = "model.name" }
    }
}
)");
    RecordingHost host;
    ListModel model = ListModel::Numbered(4);
    // The label is authored as "?", so that text would turn up if a row were drawn without its
    // binding.
    host.models[TfToken("Lines")] = &model;
    ComponentView::Layout(host, tree.Roots(), {0, 0, 200, 300}, {&host, nullptr, 0});
    // One label node serves all rows, so drawing has to bring in each row's values before it
    // queues the text; otherwise the names would repeat.
    ComponentView::Draw(host, tree.Roots(), tree.DrawOrder(), ComponentView::Pass::Base, nullptr);
    std::vector<std::string> drawn;
    for (const auto& text : host.texts) {
        // The text sits (17 - 13) / 2 = 2 px into its row, giving 2, 19 and 36. The third row runs
        // from 34 to 51 and crosses the Repeater's end at 40, but its text starts above it and is
        // still queued.
        drawn.push_back(text.text + "@" + std::to_string(static_cast<int>(text.y)));
    }
    // Rows of 17: the fourth starts below the Repeater's 40 px and is clipped away.
    EXPECT_EQ(drawn, (std::vector<std::string>{"r0@2", "r1@19", "r2@36"}));
}

} // namespace
} // namespace tavik::ui
