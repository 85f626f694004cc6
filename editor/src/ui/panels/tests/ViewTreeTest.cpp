/*
 * Tests the tree of views that divides the window among panels: split nodes hold a direction, a
 * ratio and two children, and leaves hold a panel. The tests build trees by calling Split or from
 * a LayoutDesc, then run UpdateLayout, which passes rectangles down to child views and their
 * panels. Hit tests and bounds are only meaningful after that call. The rest covers the edits,
 * which report refusal through their return value and leave the tree as it was, and the panel
 * order that edits and swaps produce.
 */
#include "ui/panels/Panel.h"
#include "ui/schema/Tokens.h"
#include "ui/views/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavik::ui {

// Reaches the private ratio normalisation.
struct ViewTestAccess {
    // View has to name this struct as a friend, so it stands outside the anonymous namespace
    // below, where it would be a different type.
    static float Normalize(float ratio) { return View::_NormalizeSplitRatio(ratio); }
};

namespace {

VkRect2D Rect(int x, int y, unsigned w, unsigned h) { return VkRect2D{{x, y}, {w, h}}; }

void ExpectRect(VkRect2D const& r, int x, int y, unsigned w, unsigned h)
{
    EXPECT_EQ(r.offset.x, x);
    EXPECT_EQ(r.offset.y, y);
    EXPECT_EQ(r.extent.width, w);
    EXPECT_EQ(r.extent.height, h);
}

// A panel of a named type, so tests can tell panels apart after edits.
class NamedTypePanel : public Panel {
public:
    // The token is taken by value and moved into the member, so the panel keeps its own copy.
    explicit NamedTypePanel(pxr::TfToken type) : _type(std::move(type)) {}
    pxr::TfToken GetPanelType() const override { return _type; }

private:
    pxr::TfToken _type;
};

// The result of a refused Split. Spelling out the pair type lets EXPECT_EQ compare it with the
// returned pair of View pointers.
std::pair<View*, View*> NoViews() { return {nullptr, nullptr}; }

std::unique_ptr<Panel> Typed(char const* name) { return std::make_unique<NamedTypePanel>(pxr::TfToken(name)); }

// Values that are not finite become 0.5, while finite ones are clamped to 0.05..0.95. The
// comparison is exact, so the limits themselves and values between them must come back unchanged.
TEST(ViewTree, RatioNormalisation)
{
    struct Case {
        float in, out;
    } const cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.5f},
        {std::numeric_limits<float>::infinity(), 0.5f},
        {-std::numeric_limits<float>::infinity(), 0.5f},
        {0.01f, 0.05f},
        {-3.0f, 0.05f},
        {0.99f, 0.95f},
        {1.0f, 0.95f},
        {0.05f, 0.05f},
        {0.95f, 0.95f},
        {0.3f, 0.3f},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ViewTestAccess::Normalize(c.in), c.out) << c.in;
}

TEST(ViewTree, DefaultSceneLayoutGeometry)
{
    View root = BuildViewTree(app::MakeSceneLayout());
    // The stacked split gives the top 900 * 0.8 = 720 and leaves 180 for the bottom; the top is
    // then divided at 1600 * 0.7 = 1120, leaving 480.
    root.UpdateLayout(Rect(0, 0, 1600, 900));
    ASSERT_FALSE(root.IsLeaf());
    EXPECT_EQ(root.GetSplitDirection(), SplitDirection::Stacked);
    EXPECT_FLOAT_EQ(root.GetSplitRatio(), 0.8f);
    View* top = root.GetFirst();
    ASSERT_TRUE(top && !top->IsLeaf());
    EXPECT_EQ(top->GetSplitDirection(), SplitDirection::SideBySide);
    ExpectRect(top->GetBounds(), 0, 0, 1600, 720);
    ExpectRect(top->GetFirst()->GetBounds(), 0, 0, 1120, 720);     // viewport
    ExpectRect(top->GetSecond()->GetBounds(), 1120, 0, 480, 720);  // properties
    ExpectRect(root.GetSecond()->GetBounds(), 0, 720, 1600, 180);  // playback
    // The panels got the same rectangles, in slot order.
    std::vector<Panel*> panels = root.GetActivePanels();
    // Panels are listed depth first, with the first child before the second, so the two halves of
    // the top come before the bottom panel.
    ASSERT_EQ(panels.size(), 3u);
    ExpectRect(panels[0]->GetBounds(), 0, 0, 1120, 720);
    ExpectRect(panels[1]->GetBounds(), 1120, 0, 480, 720);
    ExpectRect(panels[2]->GetBounds(), 0, 720, 1600, 180);
    // The viewport leaf holds the viewport panel.
    auto const* t = schema::Tokens();
    EXPECT_EQ(panels[0]->GetPanelType(), t->ViewportPanel);
    EXPECT_EQ(panels[1]->GetPanelType(), t->PropertiesPanel);
    EXPECT_EQ(panels[2]->GetPanelType(), t->PlaybackPanel);
}

TEST(ViewTree, SplitSizesRoundAndShareTheRectangle)
{
    struct Case {
        unsigned width;
        // The first child gets the rounded share and the second the remainder, so the two always
        // add up to the whole. For 101, 50.5 rounds to 51 and leaves 50; for 1, 0.5 rounds to 1
        // and leaves 0.
        unsigned first, second;
    } const cases[] = {{101, 51, 50}, {100, 50, 50}, {1, 1, 0}, {0, 0, 0}};
    for (Case const& c : cases) {
        View view;
        view.Split(SplitDirection::SideBySide, 0.5f);
        view.UpdateLayout(Rect(10, 5, c.width, 40));
        ExpectRect(view.GetFirst()->GetBounds(), 10, 5, c.first, 40);
        // The second child starts exactly where the first ends, with no gap for the divider.
        ExpectRect(view.GetSecond()->GetBounds(), 10 + int(c.first), 5, c.second, 40);
    }
}

TEST(ViewTree, HitTestsOfViewsAndDividers)
{
    View view;
    view.Split(SplitDirection::SideBySide, 0.5f);
    view.UpdateLayout(Rect(0, 0, 100, 60));
    // Rectangles include their left and top edges but not their right and bottom ones, so a point
    // belongs to at most one leaf.
    EXPECT_EQ(view.FindViewAt(49.9, 10), view.GetFirst());
    EXPECT_EQ(view.FindViewAt(50, 10), view.GetSecond()); // the border belongs to the second child
    EXPECT_EQ(view.FindViewAt(100, 10), nullptr);         // right edge is outside
    EXPECT_EQ(view.FindViewAt(0, 60), nullptr);
    // A divider thickness of 6 reaches 3 to each side of the border at 50. The band includes 47
    // and excludes 53.
    EXPECT_EQ(view.FindSplitAt(47, 10, 6), &view);
    EXPECT_EQ(view.FindSplitAt(52.9, 10, 6), &view);
    EXPECT_EQ(view.FindSplitAt(53, 10, 6), nullptr);
    EXPECT_EQ(view.FindSplitAt(46.9, 10, 6), nullptr);
    EXPECT_EQ(view.FindSplitAt(50, 60, 6), nullptr); // below the split

    // A nested divider under the point wins over its parent's.
    View nested;
    auto [left, right] = nested.Split(SplitDirection::SideBySide, 0.5f);
    // The smallest allowed ratio puts the nested divider close enough to its parent's for the two
    // bands to overlap.
    right->Split(SplitDirection::SideBySide, 0.05f);
    nested.UpdateLayout(Rect(0, 0, 200, 50));
    // Parent divider at 100, nested at 100 + 100 * 0.05 = 105: both bands hold 102.5.
    EXPECT_EQ(nested.FindSplitAt(102.5, 10, 6), right);
    // The parent's band runs from 97 to 103 and the nested one from 102 to 108, so 98 lies in the
    // parent's alone.
    EXPECT_EQ(nested.FindSplitAt(98, 10, 6), &nested);
    (void)left;
}

TEST(ViewTree, EditsOnTheWrongKindChangeNothing)
{
    View leaf;
    EXPECT_FALSE(leaf.SetSplitRatio(0.3f));
    EXPECT_FALSE(leaf.CollapseToFirstChild());
    EXPECT_FALSE(leaf.InsertViewAtSplitBorderPreferLargerSide());
    // None is not a direction to split in, so the call is refused and the view stays a leaf.
    EXPECT_EQ(leaf.Split(SplitDirection::None, 0.5f), NoViews());
    EXPECT_TRUE(leaf.IsLeaf());

    View split;
    auto [first, second] = split.Split(SplitDirection::Stacked, 0.25f);
    // A view that is already split refuses a second split, and the child pointers handed out
    // earlier stay valid.
    EXPECT_EQ(split.Split(SplitDirection::SideBySide, 0.5f), NoViews());
    EXPECT_EQ(split.GetFirst(), first);
    EXPECT_EQ(split.GetSecond(), second);
    EXPECT_FALSE(split.SetPanel(Typed("A")));
    EXPECT_EQ(split.GetPanel(), nullptr);
    // An out-of-range ratio is not a refusal: the call succeeds and stores the clamped 0.95.
    EXPECT_TRUE(split.SetSplitRatio(2.0f));
    EXPECT_FLOAT_EQ(split.GetSplitRatio(), 0.95f);
}

TEST(ViewTree, SetPanelAndSwap)
{
    View a, b;
    a.UpdateLayout(Rect(0, 0, 10, 10));
    b.UpdateLayout(Rect(20, 0, 30, 10));
    // Passing null puts an EmptyPanel into the leaf, and that panel receives the view's bounds at
    // once, without another layout.
    EXPECT_TRUE(a.SetPanel(nullptr));
    EXPECT_EQ(a.GetPanel()->GetPanelType(), schema::Tokens()->EmptyPanel);
    ExpectRect(a.GetPanel()->GetBounds(), 0, 0, 10, 10);
    a.SetPanel(Typed("A"));
    b.SetPanel(Typed("B"));
    a.SwapWith(b);
    EXPECT_EQ(a.GetPanel()->GetPanelType(), pxr::TfToken("B"));
    EXPECT_EQ(b.GetPanel()->GetPanelType(), pxr::TfToken("A"));
    // Panels keep their old bounds until the next layout; views keep theirs.
    ExpectRect(a.GetPanel()->GetBounds(), 20, 0, 30, 10);
    ExpectRect(a.GetBounds(), 0, 0, 10, 10);
    // Laying the view out again with its own rectangle is enough to bring the swapped-in panel to
    // the right place.
    a.UpdateLayout(a.GetBounds());
    ExpectRect(a.GetPanel()->GetBounds(), 0, 0, 10, 10);
}

TEST(ViewTree, InsertAtBorderSplitsTheLargerSide)
{
    {
        View view; // equal halves: the second child is split, the new leaf goes first in it
        auto [first, second] = view.Split(SplitDirection::SideBySide, 0.5f);
        first->SetPanel(Typed("A"));
        second->SetPanel(Typed("B"));
        view.UpdateLayout(Rect(0, 0, 100, 10));
        ASSERT_TRUE(view.InsertViewAtSplitBorderPreferLargerSide());
        View* node = view.GetSecond();
        ASSERT_FALSE(node->IsLeaf());
        EXPECT_EQ(node->GetSplitDirection(), SplitDirection::SideBySide);
        EXPECT_FLOAT_EQ(node->GetSplitRatio(), 0.5f);
        // The new empty leaf sits next to the old divider, and B keeps the outer side.
        EXPECT_EQ(node->GetFirst()->GetPanel()->GetPanelType(), schema::Tokens()->EmptyPanel);
        EXPECT_EQ(node->GetSecond()->GetPanel()->GetPanelType(), pxr::TfToken("B"));
        // The outer divider does not move: the new leaf takes its space from B alone, which drops
        // from 50 to 25 at the next layout.
        EXPECT_FLOAT_EQ(view.GetSplitRatio(), 0.5f);
    }
    {
        View view; // larger first child: it is split, the new leaf goes second
        auto [first, second] = view.Split(SplitDirection::Stacked, 0.7f);
        first->SetPanel(Typed("A"));
        view.UpdateLayout(Rect(0, 0, 10, 100));
        // The mirrored case: A keeps the outer side at the top and the empty leaf comes second,
        // again touching the old divider.
        ASSERT_TRUE(view.InsertViewAtSplitBorderPreferLargerSide());
        View* node = view.GetFirst();
        ASSERT_FALSE(node->IsLeaf());
        EXPECT_EQ(node->GetFirst()->GetPanel()->GetPanelType(), pxr::TfToken("A"));
        EXPECT_EQ(node->GetSecond()->GetPanel()->GetPanelType(), schema::Tokens()->EmptyPanel);
        (void)second;
    }
}

TEST(ViewTree, CollapseTakesOverTheFirstChild)
{
    View view;
    auto [first, second] = view.Split(SplitDirection::Stacked, 0.4f);
    auto [a, b] = first->Split(SplitDirection::SideBySide, 0.3f);
    a->SetPanel(Typed("A"));
    b->SetPanel(Typed("B"));
    second->SetPanel(Typed("C"));
    // The view adopts the direction, ratio and children of its first child, and the second child
    // with panel C drops out of the tree.
    ASSERT_TRUE(view.CollapseToFirstChild());
    EXPECT_EQ(view.GetSplitDirection(), SplitDirection::SideBySide);
    EXPECT_FLOAT_EQ(view.GetSplitRatio(), 0.3f);
    std::vector<Panel*> panels = view.GetActivePanels();
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0]->GetPanelType(), pxr::TfToken("A"));
    EXPECT_EQ(panels[1]->GetPanelType(), pxr::TfToken("B"));
    // Collapsing again makes the view the leaf with A.
    ASSERT_TRUE(view.CollapseToFirstChild());
    ASSERT_TRUE(view.IsLeaf());
    EXPECT_EQ(view.GetPanel()->GetPanelType(), pxr::TfToken("A"));
}

TEST(ViewTree, DescriptionsWithoutTwoChildrenAreLeaves)
{
    LayoutDesc desc;
    desc.direction = SplitDirection::SideBySide;
    desc.children.push_back(LayoutDesc::Leaf(schema::Tokens()->EmptyPanel));
    // The number of children decides, not the direction: with one child the description counts as
    // a leaf although it says SideBySide.
    EXPECT_TRUE(desc.IsLeaf());
    View view = BuildViewTree(desc);
    EXPECT_TRUE(view.IsLeaf());
    ASSERT_NE(view.GetPanel(), nullptr);
    // The ratio is kept as given in the description, normalised in the view.
    LayoutDesc split = LayoutDesc::Split(SplitDirection::Stacked, 7.0f, LayoutDesc::Leaf(pxr::TfToken()),
                                         LayoutDesc::Leaf(pxr::TfToken()));
    EXPECT_EQ(split.ratio, 7.0f);
    EXPECT_FLOAT_EQ(BuildViewTree(split).GetSplitRatio(), 0.95f);
}

} // namespace
} // namespace tavik::ui
