/*
 * Exercises the base Panel on its own, with no renderer, no layout template and mostly no window
 * geometry. Input goes in through bounds, cursor events, commands and draw calls, and the results
 * are read back from properties, from the queued rectangle, text and image commands, and from
 * flags that are cleared when taken. Because drawing only queues commands, exact coordinates can
 * be compared without a graphics device.
 */
#include "ui/panels/Panel.h"
#include "ui/schema/Tokens.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

render::Color const kColor{0.1f, 0.2f, 0.3f, 1.0f};

TEST(Panel, DefaultsOfANewPanel)
{
    Panel panel;
    auto const* t = schema::Tokens();
    EXPECT_EQ(panel.GetPanelType(), t->EmptyPanel);
    EXPECT_EQ(panel.GetTitle(), "Panel");
    EXPECT_EQ(panel.GetProperty(t->title).Get<std::string>(), "Panel");
    EXPECT_EQ(panel.GetProperty(t->supportsSearch).Get<bool>(), true);
    EXPECT_EQ(panel.GetProperty(t->searchOpen).Get<bool>(), false);
    // An unknown property name gives an empty value, so callers can test for it before calling
    // Get.
    EXPECT_TRUE(panel.GetProperty(pxr::TfToken("noSuchProperty")).IsEmpty());
    // Before a cursor position has been dispatched, both local coordinates read -1.
    EXPECT_EQ(panel.GetCursorLocalX(), -1.0f);
    EXPECT_EQ(panel.GetCursorLocalY(), -1.0f);
    EXPECT_EQ(panel.GetContentTop(), 28.0f);
    panel.OpenSearch();
    EXPECT_EQ(panel.GetContentTop(), 28.0f + 26.0f);
    EXPECT_TRUE(panel.WantsTextInput());
    EXPECT_EQ(panel.GetContentScale(), 1.0f);
    EXPECT_EQ(panel.GetModel(pxr::TfToken("rows")), nullptr);
}

TEST(Panel, BoundsAndLocalCoordinates)
{
    // Sizes are stored unsigned, so the negative width has to be clamped to 0; a plain conversion
    // of -5 would give a width of over four billion.
    Panel clamped(10, 20, -5, 7);
    EXPECT_EQ(clamped.GetWidth(), 0u);
    EXPECT_EQ(clamped.GetHeight(), 7u);
    EXPECT_EQ(clamped.GetX(), 10);

    Panel panel;
    panel.SetBounds(VkRect2D{{-3, 4}, {300, 200}});
    EXPECT_EQ(panel.GetX(), -3);
    EXPECT_EQ(panel.GetWidth(), 300u);
    // Local coordinates are the given position minus the panel's origin: -3 - (-3) = 0 here and 14
    // - 4 = 10 below.
    EXPECT_EQ(panel.ToLocalX(-3.0), 0.0f);
    EXPECT_EQ(panel.ToLocalY(14.0), 10.0f);
    EXPECT_EQ(panel.GetContentWidth(), 300.0f);
    VkViewport const viewport = panel.GetViewport();
    EXPECT_EQ(viewport.x, -3.0f);
    EXPECT_EQ(viewport.height, 200.0f);
    EXPECT_EQ(viewport.maxDepth, 1.0f);
    // The dispatched position goes through the same subtraction: 7 - (-3) = 10 and 24 - 4 = 20.
    panel.DispatchCursorPos(7.0, 24.0);
    EXPECT_EQ(panel.GetCursorLocalX(), 10.0f);
    EXPECT_EQ(panel.GetCursorLocalY(), 20.0f);
}

TEST(Panel, DrawingQueuesCommandsAtScaleOneWithoutARenderer)
{
    Panel panel;
    panel.Draw(1, 2, 3, 4, kColor);
    panel.DrawBorder(Bounds{0, 0, 10, 10}, 1.0f, kColor);
    panel.DrawText("hi", 5, 6, 13, kColor, render::Font::Mono);
    panel.DrawImage("icons/search.svg", 0, 0, 16, 16, kColor); // no renderer: nothing
    // Text cannot be measured without a renderer, so the width is 0, although the text command
    // above is still queued.
    EXPECT_EQ(panel.MeasureTextWidth("hi", 13, render::Font::Ui), 0.0f);

    auto const& rects = panel.GetRectCommands();
    // One rectangle from Draw and four from DrawBorder; text goes into a separate list.
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[0].x, 1.0f);
    EXPECT_EQ(rects[0].height, 4.0f);
    EXPECT_EQ(rects[0].param0, 1.0f);
    EXPECT_EQ(rects[0].param1, 0.0f);
    // Edges in queue order: top, bottom, left, right. With a thickness of 1 in a box of 10, the
    // far edges start at 10 - 1 = 9. The vertical edges keep the full height, so each corner is
    // covered twice.
    float const border[4][4] = {{0, 0, 10, 1}, {0, 9, 10, 1}, {0, 0, 1, 10}, {9, 0, 1, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rects[1 + i].x, border[i][0]);
        EXPECT_EQ(rects[1 + i].y, border[i][1]);
        EXPECT_EQ(rects[1 + i].width, border[i][2]);
        EXPECT_EQ(rects[1 + i].height, border[i][3]);
    }
    ASSERT_EQ(panel.GetTextCommands().size(), 1u);
    EXPECT_EQ(panel.GetTextCommands()[0].text, "hi");
    EXPECT_EQ(panel.GetTextCommands()[0].font, render::Font::Mono);
    EXPECT_TRUE(panel.GetImageCommands().empty());

    panel.ResetCommands();
    EXPECT_TRUE(panel.GetRectCommands().empty());
    // Resetting empties the list but keeps its storage, so the next frame can queue as many
    // rectangles without allocating.
    EXPECT_GE(panel.GetRectCommands().capacity(), 5u);
}

TEST(Panel, WithoutComponentsDrawsTheMissingLayoutNotice)
{
    Panel panel(0, 0, 200, 100);
    // BuildComponents was not called, so Draw falls back to a single full-width rectangle with the
    // notice on it.
    panel.Draw();
    ASSERT_EQ(panel.GetRectCommands().size(), 1u);
    EXPECT_EQ(panel.GetRectCommands()[0].width, 200.0f);
    ASSERT_EQ(panel.GetTextCommands().size(), 1u);
    EXPECT_EQ(panel.GetTextCommands()[0].text, "Panel layout missing (panels.usda or usd/tavikUI)");
}

TEST(Panel, EditedFlagCaptureAndReplacementRequests)
{
    Panel panel;
    EXPECT_FALSE(panel.TakeStageEdited());
    panel.NotifyStageEdited();
    // Taking the flag also clears it, so one edit is reported to one caller and the second take
    // returns false.
    EXPECT_TRUE(panel.TakeStageEdited());
    EXPECT_FALSE(panel.TakeStageEdited());

    panel.NotifyCursorCaptureChanged(true); // no callback: nothing happens
    std::vector<bool> calls;
    panel.SetCursorCaptureCallback([&](bool capture) { calls.push_back(capture); });
    panel.NotifyCursorCaptureChanged(true);
    panel.NotifyCursorCaptureChanged(false);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));

    EXPECT_EQ(panel.TakeRequestedPanelReplacement(), nullptr); // nothing requested
}

TEST(Panel, SearchFollowsSupportAndStageChanges)
{
    class Unsearchable : public Panel {
    public:
        // Overriding this one method is enough: the openSearch command then does nothing and the
        // supportsSearch property reads false.
        bool SupportsSearch() const override { return false; }
    };
    Unsearchable panel;
    panel.RunCommand(schema::Tokens()->openSearch, CommandArgs{});
    EXPECT_FALSE(panel.IsSearchOpen());
    EXPECT_EQ(panel.GetProperty(schema::Tokens()->supportsSearch).Get<bool>(), false);

    Panel searchable;
    searchable.RunCommand(schema::Tokens()->openSearch, CommandArgs{});
    ASSERT_TRUE(searchable.IsSearchOpen());
    // A stage change leaves the open search open but marks it as needing a refresh.
    searchable.OnStageContentsChanged();
    EXPECT_TRUE(searchable.GetSearch().NeedsRefresh());
    searchable.CloseSearch();
    EXPECT_FALSE(searchable.WantsTextInput());
}

} // namespace
} // namespace tavik::ui
