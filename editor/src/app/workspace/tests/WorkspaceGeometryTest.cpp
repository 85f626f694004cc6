/*
 * Checks the workspace's layout arithmetic and its frame clock with fixed numbers, so no window or
 * device is needed. Three of the tests walk a table of inputs and expected results, with
 * degenerate sizes such as a zero extent beside the ordinary ones. The frame clock test is a
 * sequence instead, because each reading depends on the one before.
 */
#include "app/workspace/WorkspaceGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavik::app {
namespace {

TEST(WorkspaceGeometry, MenuStripFollowsTheContentScaleAndTheWindow)
{
    struct Case {
        float scaleX, scaleY;
        std::uint32_t windowHeight;
        std::uint32_t strip;
    };
    // The larger axis scale wins and is held to at least 1, so 0.5 still gives 26. The strip is
    // also capped at the window height: 3 x 26 = 78 becomes 60 in a 60-pixel window, which keeps
    // the unsigned height left for the content from wrapping.
    Case const cases[] = {
        {1.0f, 1.0f, 900, 26},  {2.0f, 2.0f, 900, 52}, {0.5f, 0.5f, 900, 26}, {1.0f, 1.25f, 900, 33}, // 32.5 rounds up
        {1.5f, 1.0f, 900, 39},  {1.0f, 1.0f, 20, 20},  {1.0f, 1.0f, 0, 0},    {3.0f, 1.0f, 60, 60},
    };
    for (Case const& c : cases) {
        float const scale = EffectiveContentScale(c.scaleX, c.scaleY);
        std::uint32_t const strip = MenuStripHeight(26.0f, scale, c.windowHeight);
        EXPECT_EQ(strip, c.strip) << c.scaleX << " x " << c.scaleY << " in " << c.windowHeight;
        VkRect2D const content = ContentRectBelowStrip(1200, c.windowHeight, strip);
        EXPECT_EQ(content.offset.x, 0);
        EXPECT_EQ(content.offset.y, static_cast<std::int32_t>(c.strip));
        EXPECT_EQ(content.extent.width, 1200u);
        EXPECT_EQ(content.extent.height, c.windowHeight - c.strip);
    }
    EXPECT_FLOAT_EQ(EffectiveContentScale(0.5f, 0.75f), 1.0f);
}

TEST(WorkspaceGeometry, DividerRatioAlongTheSplitsAxis)
{
    VkRect2D const bounds{{100, 50}, {400, 200}};
    struct Case {
        ui::SplitDirection direction;
        VkRect2D bounds;
        double x, y;
        float ratio;
    };
    // The ratio is (pointer - offset) / extent along the split's axis: (300 - 100) / 400 = 0.5
    // side by side, (100 - 50) / 200 = 0.25 stacked. The 999 entries show that the other
    // coordinate is ignored.
    Case const cases[] = {
        {ui::SplitDirection::SideBySide, bounds, 300, 0, 0.5f},
        {ui::SplitDirection::SideBySide, bounds, 100, 999, 0.0f},
        {ui::SplitDirection::SideBySide, bounds, 700, 0, 1.5f}, // beyond the edge: the view clamps
        {ui::SplitDirection::SideBySide, bounds, 50, 0, -0.125f},
        {ui::SplitDirection::Stacked, bounds, 999, 100, 0.25f},
        {ui::SplitDirection::Stacked, VkRect2D{{0, 0}, {400, 0}}, 0, 30, 0.5f}, // no extent
        {ui::SplitDirection::SideBySide, VkRect2D{{10, 0}, {0, 300}}, 40, 30, 0.5f},
    };
    for (Case const& c : cases)
        EXPECT_FLOAT_EQ(DividerRatioAt(c.direction, c.bounds, c.x, c.y), c.ratio) << c.x << "," << c.y;
}

TEST(WorkspaceGeometry, WindowPointsBecomeFramebufferPixels)
{
    struct Case {
        double x, y;
        int windowWidth, windowHeight, framebufferWidth, framebufferHeight;
        double expectedX, expectedY;
    };
    // One missing window extent leaves both coordinates alone: with width 0, y stays 50 although
    // the height alone would double it.
    Case const cases[] = {
        {100, 50, 800, 600, 1600, 1200, 200, 100}, // twice the window size
        {100, 50, 800, 600, 800, 600, 100, 50},
        {1, 1, 3, 3, 1, 1, 1.0 / 3.0, 1.0 / 3.0}, // multiply first, then divide
        {100, 50, 0, 600, 1600, 1200, 100, 50},   // no window extent: unchanged
        {100, 50, 800, 0, 1600, 1200, 100, 50},
    };
    for (Case const& c : cases) {
        FramebufferPoint const p =
            WindowToFramebuffer(c.x, c.y, c.windowWidth, c.windowHeight, c.framebufferWidth, c.framebufferHeight);
        EXPECT_DOUBLE_EQ(p.x, c.expectedX);
        EXPECT_DOUBLE_EQ(p.y, c.expectedY);
    }
}

TEST(WorkspaceGeometry, FrameTimeBetweenReadings)
{
    FrameClock clock;
    clock.Start(10.0);
    EXPECT_DOUBLE_EQ(clock.Advance(10.25), 0.25); // the first frame measures from Start
    EXPECT_DOUBLE_EQ(clock.Advance(10.25), 0.0);  // standing still
    // A step back yields 0 but still becomes the new base, so 9.5 next gives 0.5.
    EXPECT_DOUBLE_EQ(clock.Advance(9.0), 0.0);    // going back
    EXPECT_DOUBLE_EQ(clock.Advance(9.5), 0.5);    // measured from the new reading
    FrameClock unstarted;
    EXPECT_DOUBLE_EQ(unstarted.Advance(3.0), 0.0); // no earlier reading
    EXPECT_DOUBLE_EQ(unstarted.Advance(4.0), 1.0);
}

} // namespace
} // namespace tavik::app
