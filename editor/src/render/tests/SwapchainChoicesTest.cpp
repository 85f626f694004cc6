/*
 * Checks the four choices made for a swapchain: surface format, present mode, extent and image
 * count. The functions under test take plain lists and capability structures, so the tests fill
 * these by hand and need neither a window nor a Vulkan device.
 */
#include "render/SwapchainChoices.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavik::render {
namespace {

TEST(SwapchainChoices, SurfaceFormatPrefersUnormSrgbElseFirst)
{
    VkSurfaceFormatKHR const unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    VkSurfaceFormatKHR const srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    VkSurfaceFormatKHR const unormOtherSpace{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT};
    VkSurfaceFormatKHR const rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};

    struct Case {
        std::vector<VkSurfaceFormatKHR> offered;
        VkSurfaceFormatKHR expected;
    };
    // The first row shows that the preferred format wins even when listed second. The last row
    // offers that format in another colour space, which does not count as a match, so the first
    // entry is taken.
    for (Case const& c : std::vector<Case>{
             {{srgb, unorm}, unorm},
             {{unorm}, unorm},
             {{srgb, rgba}, srgb},
             {{unormOtherSpace, rgba}, unormOtherSpace},
         }) {
        VkSurfaceFormatKHR const chosen = ChooseSurfaceFormat(c.offered);
        EXPECT_EQ(chosen.format, c.expected.format);
        EXPECT_EQ(chosen.colorSpace, c.expected.colorSpace);
    }
}

TEST(SwapchainChoices, NoSurfaceFormatThrowsTheVulkanFailure)
{
    try {
        ChooseSurfaceFormat({});
        FAIL() << "an empty format list must not be read";
    } catch (std::runtime_error const& error) {
        // VkResult -11 is VK_ERROR_FORMAT_NOT_SUPPORTED.
        EXPECT_STREQ(error.what(), "Failed to query surface formats (VkResult=-11)");
    }
}

TEST(SwapchainChoices, PresentModeMailboxElseFifo)
{
    EXPECT_EQ(ChoosePresentMode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(ChoosePresentMode({VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}), VK_PRESENT_MODE_FIFO_KHR);
    // FIFO is the answer even when it is not listed, because Vulkan requires presentable surfaces
    // to support it.
    EXPECT_EQ(ChoosePresentMode({VK_PRESENT_MODE_IMMEDIATE_KHR}), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(ChoosePresentMode({}), VK_PRESENT_MODE_FIFO_KHR);
}

TEST(SwapchainChoices, ExtentIsCurrentUnlessLeftToTheSwapchain)
{
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageExtent = {100, 50};
    caps.maxImageExtent = {800, 600};

    caps.currentExtent = {320, 200};
    // The requested 1000 x 10 lies outside the limits, yet the result is 320 x 200: a current
    // extent set by the surface overrides the request.
    VkExtent2D extent = ChooseSwapchainExtent(1000, 10, caps);
    EXPECT_EQ(extent.width, 320u);
    EXPECT_EQ(extent.height, 200u);

    // This value is Vulkan's sign that the swapchain decides the size. The request is then clamped
    // on each side separately, so 0 x 700 becomes 100 x 600.
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    struct Case {
        std::uint32_t width, height, expectedWidth, expectedHeight;
    };
    for (Case const& c : {Case{400, 300, 400, 300}, Case{10, 10, 100, 50}, Case{5000, 5000, 800, 600}, Case{0, 700, 100, 600}}) {
        extent = ChooseSwapchainExtent(c.width, c.height, caps);
        EXPECT_EQ(extent.width, c.expectedWidth) << c.width;
        EXPECT_EQ(extent.height, c.expectedHeight) << c.height;
    }
}

TEST(SwapchainChoices, ImageCountIsOneAboveMinimumWithinMaximum)
{
    struct Case {
        std::uint32_t minimum, maximum, expected;
    };
    // A maximum of 0 means no upper limit, so a minimum of 2 gives 3. With 3 and 3, one above the
    // minimum would be 4, which the maximum cuts back to 3.
    for (Case const& c : {Case{2, 0, 3}, Case{3, 3, 3}, Case{1, 8, 2}, Case{2, 3, 3}}) {
        VkSurfaceCapabilitiesKHR caps{};
        caps.minImageCount = c.minimum;
        caps.maxImageCount = c.maximum;
        EXPECT_EQ(ChooseImageCount(caps), c.expected) << c.minimum << ".." << c.maximum;
    }
}

} // namespace
} // namespace tavik::render
