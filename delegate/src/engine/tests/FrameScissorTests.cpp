/*
 * Checks, case by case, how FrameScissor turns an inclusive data window into a Vulkan rectangle
 * clipped to the frame, and whether ScissorCropsFrame then reports a crop.
 */
#include "FrameScissor.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vynengine {
namespace {

TEST(FrameScissor, TheDataWindowAsImageRows)
{
    // A 64 x 32 frame; windows count rows from the top, images from the bottom.
    struct Case {
        const char* name;
        glm::ivec4 window;
        VkRect2D expected;
        bool crops;
    };
    // Window maxima are inclusive, so rows 0 to 15 are 16 rows, and the flip puts their offset at
    // 32 - 1 - 15 = 16. A window wholly to the right keeps its rows but gets zero width at x = 64,
    // which still counts as cropping.
    const Case cases[] = {
        {"empty: the whole frame", {0, 0, -1, -1}, {{0, 0}, {64, 32}}, false},
        {"the whole frame", {0, 0, 63, 31}, {{0, 0}, {64, 32}}, false},
        {"top-left quarter", {0, 0, 31, 15}, {{0, 16}, {32, 16}}, true},
        {"bottom row", {0, 31, 63, 31}, {{0, 0}, {64, 1}}, true},
        {"reaching past the frame", {-10, -5, 100, 40}, {{0, 0}, {64, 32}}, false},
        {"partly outside", {48, 24, 80, 50}, {{48, 0}, {16, 8}}, true},
        {"wholly outside", {70, 0, 90, 10}, {{64, 21}, {0, 11}}, true},
        {"at the integer limits", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {{0, 0}, {64, 32}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VkRect2D r = FrameScissor(c.window, 64, 32);
        EXPECT_EQ(r.offset.x, c.expected.offset.x);
        EXPECT_EQ(r.offset.y, c.expected.offset.y);
        EXPECT_EQ(r.extent.width, c.expected.extent.width);
        EXPECT_EQ(r.extent.height, c.expected.extent.height);
        EXPECT_EQ(ScissorCropsFrame(r, 64, 32), c.crops);
    }
}

} // namespace
} // namespace vynengine
