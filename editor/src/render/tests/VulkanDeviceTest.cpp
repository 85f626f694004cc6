// The UI renderer on a real GLFW window (Xvfb) and the software Vulkan
// driver: frames with rectangles, both fonts and images read back from the
// swapchain, the composite of an image the test fills itself, the image
// cache, resizing, and shutting down.
#include "render/VulkanDevice.h"
#include "render/capture/FrameCapture.h"
#include "WindowPixels.h"
#include "testsupport/TempDirectory.h"

#include <pxr/gf/frustum.h>
#include <pxr/gf/rotation.h>

#include <volk.h>
#include <vk_mem_alloc.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

namespace tavik::render {
namespace {

std::filesystem::path const kShaderDir = TAVIK_UI_SHADER_DIR;
std::filesystem::path const kFontDir = TAVIK_UI_FONT_DIR;
std::filesystem::path const kIconDir = TAVIK_UI_ICON_DIR;
// Without the variable the fixtures are looked for under the working directory. The variable is
// tested before use because a path cannot be built from a null pointer.
std::filesystem::path const kFixtures = std::filesystem::path(std::getenv("TAVIK_TEST_SOURCE_DIR") ? std::getenv("TAVIK_TEST_SOURCE_DIR") : ".") / "fixtures";

// 0.2 * 255 = 51, which is why the pixel checks look for (51, 51, 51) where only the background
// shows.
Color const kBackground{0.2f, 0.2f, 0.2f, 1.0f};

// One panel's draw lists and its rectangle in window pixels, recorded the way
// the workspace records a panel.
struct PanelLists {
    // The commands below use coordinates local to the panel: a rectangle at (0, 0) appears at the
    // offset of these bounds.
    VkRect2D bounds{};
    std::vector<RectCommand> rects;
    std::vector<TextCommand> texts;
    std::vector<ImageCommand> images;
    ViewportCompositeParams composite;
    // DrawFrame passes the set on even when it is null, and such a panel is expected to show just
    // its own commands. The struct does not own the set; the test that allocated it frees it.
    VkDescriptorSet compositeSet = VK_NULL_HANDLE;
};

bool Near(FrameCapture::Rgba p, int r, int g, int b, int tolerance = 6)
{
    // The tolerance is inclusive and applies to each channel separately: with 6, a red of 122
    // matches 128 and 121 does not. Alpha is not compared.
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

std::string Describe(FrameCapture::Rgba p)
{
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// Pixels of the capture inside a rectangle for which `test` holds.
int CountPixels(FrameCapture const& capture, int x, int y, int w, int h, std::function<bool(FrameCapture::Rgba)> const& test)
{
    int count = 0;
    // The right and bottom edges are excluded, so the count is at most w * h.
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            count += test(capture.At(i, j)) ? 1 : 0;
        }
    }
    return count;
}

// The window and the renderer are static and shared by the whole suite, so cached images, handle
// numbers and the window size carry over from one test to the next. A test that starts the
// renderer with other settings or replaces Vulkan functions has to put things back before it ends.
class VulkanDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (the test command starts Xvfb)";
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        // GLFW would otherwise create an OpenGL context for the window, and a window with such a
        // context cannot be used for a Vulkan surface.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = glfwCreateWindow(320, 200, "render_device_tests", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        device = new VulkanDevice;
        auto [width, height] = FramebufferSize();
        device->Initialize(window, kShaderDir, kFontDir, width, height);
    }

    static void TearDownTestSuite()
    {
        // The renderer goes before the window its surface was made for. This also copes with a
        // setup that stopped early: deleting a null pointer does nothing, and glfwTerminate may be
        // called when GLFW did not start.
        delete device;
        device = nullptr;
        if (window) {
            glfwDestroyWindow(window);
        }
        glfwTerminate();
    }

    static std::pair<std::uint32_t, std::uint32_t> FramebufferSize()
    {
        int width = 0;
        int height = 0;
        // The size is asked in pixels, as swapchain images are measured, and not in the window's
        // screen coordinates, which can differ on scaled displays.
        glfwGetFramebufferSize(window, &width, &height);
        return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }

    // Draws one frame of the given panels and returns what was presented.
    static FrameCapture DrawFrame(std::vector<PanelLists>& panels)
    {
        std::vector<VkCommandBuffer> buffers;
        for (std::size_t i = 0; i < panels.size(); ++i) {
            // One buffer for each panel, with the same index as the panel, recorded further down
            // and freed once the frame has ended.
            buffers.push_back(device->AllocateSecondaryCommandBuffer());
        }
        // An out-of-date swapchain skips a frame; the next one draws.
        bool begun = false;
        for (int attempt = 0; attempt < 3 && !begun; ++attempt) {
            begun = device->BeginFrame();
        }
        if (!begun) {
            throw std::runtime_error("no frame could be begun");
        }
        device->BeginRendering();
        for (std::size_t i = 0; i < panels.size(); ++i) {
            PanelLists const& panel = panels[i];
            VkViewport const viewport{static_cast<float>(panel.bounds.offset.x), static_cast<float>(panel.bounds.offset.y),
                                      static_cast<float>(panel.bounds.extent.width),
                                      static_cast<float>(panel.bounds.extent.height), 0.0f, 1.0f};
            device->BeginSecondaryCommandBuffer(buffers[i]);
            // A secondary command buffer inherits no viewport or scissor from the primary one, so
            // both are set in each buffer. The viewport places the panel in the window and the
            // scissor cuts off what reaches past its bounds.
            vkCmdSetViewport(buffers[i], 0, 1, &viewport);
            vkCmdSetScissor(buffers[i], 0, 1, &panel.bounds);
            // Recorded before the panel's commands, so that rectangles, images and text lie over
            // the composite.
            device->RecordViewportComposite(buffers[i], panel.compositeSet, panel.composite);
            device->RecordPanelCommands(buffers[i], panel.rects, panel.texts, panel.images, viewport, panel.bounds);
            device->EndSecondaryCommandBuffer(buffers[i]);
            // Buffers run in the order of the vector, so a later panel covers an earlier one where
            // they overlap.
            device->ExecuteSecondaryCommandBuffer(buffers[i]);
        }
        device->EndRendering();
        // The capture is asked for before EndFrame, because once the image has been presented the
        // renderer may not read it until it acquires it again.
        device->RequestFrameCapture();
        device->EndFrame();
        for (VkCommandBuffer buffer : buffers) {
            device->FreeSecondaryCommandBuffer(buffer);
        }
        return TakeCapturedFrame(*device);
    }

    static PanelLists FullWindowPanel()
    {
        PanelLists panel;
        panel.bounds = {{0, 0}, device->GetExtent()};
        // The background is the first rectangle, so those a test adds afterwards are drawn over
        // it.
        panel.rects.push_back({0, 0, static_cast<float>(device->GetExtent().width),
                               static_cast<float>(device->GetExtent().height), kBackground});
        return panel;
    }

    static void SaveForInspection(FrameCapture const& capture, char const* name)
    {
        // Written to the working directory for a person to look at; no test reads these files back
        // or compares them.
        WritePng(capture, std::filesystem::current_path() / name);
    }

    static GLFWwindow* window;
    static VulkanDevice* device;
};

GLFWwindow* VulkanDeviceTest::window = nullptr;
VulkanDevice* VulkanDeviceTest::device = nullptr;

TEST_F(VulkanDeviceTest, InitialisesOnTheWindowWithReadableSwapchain)
{
    auto [width, height] = FramebufferSize();
    EXPECT_EQ(device->GetExtent().width, width);
    EXPECT_EQ(device->GetExtent().height, height);
    EXPECT_EQ(device->GetSwapchainFormat(), VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_TRUE(device->GetPresentMode() == VK_PRESENT_MODE_MAILBOX_KHR || device->GetPresentMode() == VK_PRESENT_MODE_FIFO_KHR);
    // Fatal for this test, since the pixel checks in the rest of the suite depend on reading the
    // swapchain's images.
    ASSERT_TRUE(device->CanReadBackSwapchain()) << "the surface does not offer TRANSFER_SRC for its images";
    EXPECT_EQ(device->GetHgi(), nullptr) << "no Hydra engine in this build";
    EXPECT_GE(device->GetContentScale(), 1.0f);
}

TEST_F(VulkanDeviceTest, DrawsRectanglesBothFontsAndAnImageInPanelOrder)
{
    std::uint32_t const quadrants = device->AcquireImage(kFixtures / "quadrants.png", 4, 4);
    ASSERT_NE(quadrants, 0u);

    PanelLists left = FullWindowPanel();
    // The background rectangle keeps the full window width, so the scissor has to cut it at x =
    // 160. The check at (250, 100) relies on this: it expects the clear colour there.
    left.bounds.extent.width = 160;
    // Text queued first, a rectangle behind it queued last: rectangles still go under text.
    left.texts.push_back({"HH", 10, 60, 48, {1, 1, 1, 1}, Font::Ui});
    left.texts.push_back({"MM\xC3\xA9", 10, 120, 40, {0, 1, 0, 1}, Font::Mono}); // é: generated during the frame
    left.rects.push_back({10, 10, 40, 30, {1, 0, 0, 1}});
    // The two rectangles overlap for x in 30..50. At (40, 25) half of the red remains and half of
    // the blue is added, giving about (128, 0, 128).
    left.rects.push_back({30, 10, 20, 30, {0, 0, 1, 0.5f}}); // straight alpha over the red
    left.rects.push_back({5, 60, 150, 55, {0.1f, 0.1f, 0.4f, 1}});
    // Drawn 40 pixels wide and high, each quadrant of the image covers 20 x 20 pixels, so the four
    // sample points sit at the quadrant centres, such as (110, 20) and (130, 40).
    left.images.push_back({quadrants, 100, 10, 40, 40, {1, 1, 1, 1}});
    left.images.push_back({0, 0, 0, 160, 200, {1, 0, 1, 1}});          // handle 0: nothing
    left.images.push_back({quadrants + 100, 0, 0, 160, 200, {1, 0, 1, 1}}); // unknown handle: nothing

    PanelLists right;
    right.bounds = {{160, 0}, {160, device->GetExtent().height}};
    right.rects.push_back({0, 0, 20, 20, {1, 1, 0, 1}});           // panel-local: window (160, 0)
    // In window pixels this runs from x = 60 to 260, and the scissor leaves 160..260. So (170,
    // 155) is cyan, while (150, 155) still shows the left panel's background.
    right.rects.push_back({-100, 150, 200, 10, {0, 1, 1, 1}});     // clipped at the panel's left edge

    std::vector<PanelLists> panels{left, right};
    FrameCapture const frame = DrawFrame(panels);
    SaveForInspection(frame, "render_device_panels.png");

    struct Point {
        int x, y, r, g, b;
        char const* what;
    };
    for (Point const& p : std::vector<Point>{
             {20, 25, 255, 0, 0, "red rectangle"},
             {40, 25, 128, 0, 128, "half blue over red"},
             {110, 20, 255, 0, 0, "image top-left quadrant"},
             {130, 20, 0, 255, 0, "image top-right quadrant"},
             {110, 40, 0, 0, 255, "image bottom-left quadrant"},
             {130, 40, 255, 255, 255, "image bottom-right quadrant"},
             {80, 180, 51, 51, 51, "panel background (handle 0 and unknown handles draw nothing)"},
             {165, 5, 255, 255, 0, "right panel's rectangle at its own origin"},
             {170, 155, 0, 255, 255, "clipped rectangle inside the right panel"},
             {150, 155, 51, 51, 51, "clipped rectangle does not leak into the left panel"},
             {250, 100, 13, 15, 20, "cleared window outside every panel"},
         }) {
        EXPECT_TRUE(Near(frame.At(p.x, p.y), p.r, p.g, p.b, 8)) << p.what << " at " << p.x << "," << p.y << ": " << Describe(frame.At(p.x, p.y));
    }

    // What the X server shows is what was captured: the frame was presented.
    std::optional<std::array<std::uint8_t, 3>> shown;
    // The X server may show the frame some time after it was presented, so the pixel is read again
    // until it turns yellow or five seconds have passed.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        glfwPollEvents();
        shown = testing::ReadWindowPixel(window, 165, 5);
    } while (!(shown && Near({(*shown)[0], (*shown)[1], (*shown)[2], 255}, 255, 255, 0)) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(shown.has_value()) << "the window's pixels cannot be read from the X server";
    EXPECT_TRUE(Near({(*shown)[0], (*shown)[1], (*shown)[2], 255}, 255, 255, 0)) << Describe({(*shown)[0], (*shown)[1], (*shown)[2], 255});

    // Glyph edges blend into what lies behind them, so these tests use thresholds and count the
    // strongly coloured inner pixels.
    auto white = [](FrameCapture::Rgba p) { return p.r > 200 && p.g > 200 && p.b > 200; };
    auto green = [](FrameCapture::Rgba p) { return p.g > 200 && p.r < 60 && p.b < 60; };
    float const hh = device->MeasureTextWidth("HH", 48, Font::Ui);
    // White ink of "HH" over the blue rectangle, and nowhere past its measured width.
    EXPECT_GT(CountPixels(frame, 10, 60, static_cast<int>(hh), 50, white), 200);
    // Starts two pixels past the measured width, which leaves room for rounding and for the soft
    // edge of the last glyph.
    EXPECT_EQ(CountPixels(frame, 12 + static_cast<int>(hh), 60, 20, 50, white), 0);
    float const mm = device->MeasureTextWidth("MM", 40, Font::Mono);
    EXPECT_GT(CountPixels(frame, 10, 120, static_cast<int>(mm), 45, green), 150);
    // The counted strip begins after the measured MM and ends at x = 160, the panel's right edge,
    // so the ink found in it belongs to the accented letter.
    EXPECT_GT(CountPixels(frame, 10 + static_cast<int>(mm), 120, 150 - static_cast<int>(mm), 45, green), 30)
        << "the glyph first used in this frame is drawn in it";
}

// The default axis (1, 0) covers exactly the pixels it covered before
// rectangles had an axis: those whose centres lie inside; other axes turn
// the rectangle about its corner, the height side along (-ay, ax).
TEST_F(VulkanDeviceTest, RectanglesRunAlongTheirAxis)
{
    // Most rectangles in these tests are written without an axis and depend on this default.
    RectCommand const plain{};
    EXPECT_EQ(plain.ax, 1.0f);
    EXPECT_EQ(plain.ay, 0.0f);

    PanelLists panel = FullWindowPanel();
    panel.rects.push_back({10, 10, 40, 30, {1, 0, 0, 1}});          // integer edges
    panel.rects.push_back({60.4f, 10.6f, 20, 10, {0, 1, 0, 1}});    // centres at .5 decide
    RectCommand down{100, 20, 50, 10, {0, 0, 1, 1}};
    down.ax = 0.0f;
    down.ay = 1.0f; // width runs down, height to the left: x 90..100, y 20..70
    panel.rects.push_back(down);
    // The axis (0.6, 0.8) has length 1, since 0.36 + 0.64 = 1, so the rectangle stays 60 long and
    // 8 wide after turning.
    RectCommand slanted{200, 40, 60, 8, {1, 1, 0, 1}};
    slanted.ax = 0.6f;
    slanted.ay = 0.8f;
    panel.rects.push_back(slanted);
    std::vector<PanelLists> panels{panel};
    FrameCapture const frame = DrawFrame(panels);
    SaveForInspection(frame, "render_device_axes.png");

    auto red = [](FrameCapture::Rgba p) { return p.r > 200 && p.g < 60 && p.b < 60; };
    auto green = [](FrameCapture::Rgba p) { return p.g > 200 && p.r < 60 && p.b < 60; };
    auto blue = [](FrameCapture::Rgba p) { return p.b > 200 && p.r < 60 && p.g < 60; };
    auto yellow = [](FrameCapture::Rgba p) { return p.r > 200 && p.g > 200 && p.b < 60; };
    // 40 * 30 = 1200: with integer edges each pixel is either fully red or untouched, so the count
    // is exact. The next check counts a larger area and must find the same number.
    EXPECT_EQ(CountPixels(frame, 10, 10, 40, 30, red), 1200);
    EXPECT_EQ(CountPixels(frame, 0, 0, 60, 50, red), 1200) << "nothing outside";
    // Pixel centres 60.5 .. 79.5 and 11.5 .. 20.5 fall inside (60.4, 10.6, 20, 10).
    EXPECT_EQ(CountPixels(frame, 60, 11, 20, 10, green), 200);
    EXPECT_EQ(CountPixels(frame, 55, 5, 30, 20, green), 200);
    EXPECT_EQ(CountPixels(frame, 90, 20, 10, 50, blue), 500);
    // Without the turn the rectangle would cover x 100..150 and y 20..30. This area includes that
    // place, so blue left there would raise the count above 500.
    EXPECT_EQ(CountPixels(frame, 85, 15, 70, 60, blue), 500) << "nothing along the unrotated extent";
    // The slanted one: its middle is inside, points just off either long side are not.
    // Point at s along the axis and t across it (t in 0..8 is inside).
    auto at = [&](float s, float t) {
        // The corner (200, 40) plus s along (0.6, 0.8) and t along (-0.8, 0.6). For s = 30 and t =
        // 4 this is (214.8, 66.4), which the casts truncate to pixel (214, 66).
        return frame.At(static_cast<std::uint32_t>(200 + s * 0.6f - t * 0.8f),
                        static_cast<std::uint32_t>(40 + s * 0.8f + t * 0.6f));
    };
    EXPECT_TRUE(yellow(at(30, 4))) << Describe(at(30, 4));
    EXPECT_FALSE(yellow(at(30, -3)));
    EXPECT_FALSE(yellow(at(30, 11)));
    // The area is 60 * 8 = 480 pixels. Slanted edges cut through pixels, so the number of covered
    // centres can differ a little from the area, hence the tolerance.
    EXPECT_NEAR(CountPixels(frame, 180, 30, 80, 100, yellow), 480, 40);
}

TEST_F(VulkanDeviceTest, ImageCacheKeysByNormalPathAndSvgSizeAndRemembersFailures)
{
    std::uint32_t const png = device->AcquireImage(kFixtures / "quadrants.png", 16, 16);
    ASSERT_NE(png, 0u);
    EXPECT_EQ(device->AcquireImage(kFixtures / "quadrants.png", 32, 32), png) << "a PNG is one image whatever size is asked";
    // The detour through sub leads back to the same file, so another spelling of the path must
    // find the cached image.
    EXPECT_EQ(device->AcquireImage(kFixtures / "sub" / ".." / "quadrants.png", 4, 4), png);

    std::filesystem::path const icon = kIconDir / "app_icon.svg";
    // A size of zero in one direction is refused, and the handle check further down would show if
    // it had used up a number.
    EXPECT_EQ(device->AcquireImage(icon, 0, 16), 0u);
    // An SVG is rasterised at the size asked for, so 16 and 32 are two images with two handles,
    // and asking for 16 again returns the first.
    std::uint32_t const small = device->AcquireImage(icon, 16, 16);
    std::uint32_t const large = device->AcquireImage(icon, 32, 32);
    EXPECT_NE(small, 0u);
    EXPECT_EQ(large, small + 1) << "handles are given out in upload order";
    EXPECT_EQ(device->AcquireImage(icon, 16, 16), small);

    EXPECT_EQ(device->AcquireImage(kFixtures / "missing.png", 8, 8), 0u);
    // The second request meets a path that has already failed and must give 0 again.
    EXPECT_EQ(device->AcquireImage(kFixtures / "missing.png", 8, 8), 0u);
    EXPECT_EQ(device->AcquireImage(icon, 24, 24), large + 1) << "a failure consumes no handle";
    EXPECT_EQ(device->AcquireImage("", 8, 8), 0u);
}

TEST_F(VulkanDeviceTest, ImageCacheOutgrowsOneDescriptorPool)
{
    // Every SVG size is its own image and descriptor set: more sets than one
    // pool holds, on top of the atlases and the images cached so far (sizes
    // not used by the other tests).
    std::filesystem::path const icon = kIconDir / "app_icon.svg";
    std::uint32_t last = 0;
    for (std::uint32_t k = 0; k < DescriptorPools::kSetsPerPool + 20; ++k) {
        // The column changes with k % 16 and the row with k / 16, so no two values of k give the
        // same size: k = 17 asks for 41 x 41, k = 33 for 41 x 42.
        std::uint32_t const handle = device->AcquireImage(icon, 40 + k % 16, 40 + k / 16);
        ASSERT_NE(handle, 0u) << "image " << k;
        if (last != 0) {
            // Consecutive handles prove that each size made a new image instead of finding one in
            // the cache.
            ASSERT_EQ(handle, last + 1);
        }
        last = handle;
    }
    // The newest image, from the second pool, draws.
    PanelLists panel = FullWindowPanel();
    panel.images.push_back({last, 0, 0, 64, 64, {1, 1, 1, 1}});
    std::vector<PanelLists> panels{panel};
    FrameCapture const frame = DrawFrame(panels);
    EXPECT_GT(CountPixels(frame, 0, 0, 64, 64, [](FrameCapture::Rgba p) { return p.b > 150 && p.r < 150; }), 50)
        << "the icon's blue faces are drawn";
}

// A device-local image the test fills with one colour (a depth image: with the
// colour's red as depth), in TRANSFER_DST layout.
struct FilledImage {
    // Plain handles without a destructor: whoever calls MakeImage has to call Destroy with the
    // same device.
    VkImage image = VK_NULL_HANDLE;
    VmaAllocation allocation = nullptr;
    VkImageView view = VK_NULL_HANDLE;
};

// Clears the image with a one-time command buffer on the graphics queue and returns when the queue
// is idle, so the caller can use the image at once. The argument from must be the layout the image
// is in, or UNDEFINED if its contents may be lost. The image ends in TRANSFER_DST layout. A failed
// assertion leaves this function, not the test that called it.
void Fill(ProvidedDevice const& d, VkImage image, VkImageLayout from, VkClearColorValue color,
          VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT)
{
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.queueFamilyIndex = d.graphicsFamily;
    ASSERT_EQ(vkCreateCommandPool(d.device, &poolInfo, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool;
    allocate.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(d.device, &allocate, &buffer), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(buffer, &begin);
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // The source side is kept broad, with all commands and all memory access, because the image
    // may last have been sampled by the renderer or written by an earlier fill.
    barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // Both sides name no queue family, so ownership of the image does not change hands.
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // One mip level and one layer. The aspect has to fit the format, colour or depth, and the same
    // range is used again for the clear below.
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(buffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    if (aspect == VK_IMAGE_ASPECT_DEPTH_BIT) {
        // A depth image takes the first colour component as its depth; the stencil value is 0.
        VkClearDepthStencilValue const depth{color.float32[0], 0};
        vkCmdClearDepthStencilImage(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &depth, 1, &barrier.subresourceRange);
    } else {
        vkCmdClearColorImage(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &barrier.subresourceRange);
    }
    vkEndCommandBuffer(buffer);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &buffer;
    ASSERT_EQ(vkQueueSubmit(d.graphicsQueue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // The pool may be destroyed only when its command buffer is no longer executing. Destroying
    // the pool also frees the buffer.
    vkQueueWaitIdle(d.graphicsQueue);
    vkDestroyCommandPool(d.device, pool, nullptr);
}

// Makes an 8 x 8 image with its view. The initial layout is left at zero, which is UNDEFINED, so
// the first Fill has to start from that layout.
FilledImage MakeImage(ProvidedDevice const& d, VkFormat format, VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT)
{
    FilledImage target;
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = format;
    imageInfo.extent = {8, 8, 1};
    imageInfo.mipLevels = imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    // The transfer use is needed for the clear in Fill, the sampled use for the composite.
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    VmaAllocationCreateInfo allocationInfo{};
    allocationInfo.usage = VMA_MEMORY_USAGE_AUTO;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot be used in a
    // function that returns the image.
    EXPECT_EQ(vmaCreateImage(d.allocator, &imageInfo, &allocationInfo, &target.image, &target.allocation, nullptr), VK_SUCCESS);
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = target.image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = format;
    viewInfo.subresourceRange = {aspect, 0, 1, 0, 1};
    EXPECT_EQ(vkCreateImageView(d.device, &viewInfo, nullptr, &target.view), VK_SUCCESS);
    return target;
}

void Destroy(ProvidedDevice const& d, FilledImage& target)
{
    // The view refers to the image, so it is destroyed first.
    vkDestroyImageView(d.device, target.view, nullptr);
    vmaDestroyImage(d.allocator, target.image, target.allocation);
}

TEST_F(VulkanDeviceTest, CompositesAnImageOfTheDeviceIntoItsPanel)
{
    ProvidedDevice const& d = *device->GetProvidedDevice();
    FilledImage target = MakeImage(d, VK_FORMAT_R8G8B8A8_UNORM);
    VkDescriptorSet const set = device->AllocateViewportDescriptorSet();
    ASSERT_NE(set, VK_NULL_HANDLE);
    struct Step {
        VkClearColorValue color;
        int r, g, b;
    };
    // Holds the layout the next Fill starts from: UNDEFINED for the new image, TRANSFER_DST from
    // then on.
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Twice: the second fill expects the image back in the layout it had
    // before the renderer switched it for sampling.
    for (Step const& step : {Step{{{0.2f, 0.8f, 0.4f, 1.0f}}, 51, 204, 102}, Step{{{1.0f, 0.5f, 0.0f, 1.0f}}, 255, 128, 0}}) {
        Fill(d, target.image, layout, step.color);
        layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        // Hands the renderer the image together with the layout it is in now. The call has to
        // follow Fill, which leaves that layout behind.
        VkImageView const view = device->PrepareExternalImage(target.image, layout, target.view);
        ASSERT_EQ(view, target.view);
        // One view serves as both colour and depth. Since hasDepth is false further down, the
        // second binding only fills its place.
        device->UpdateViewportDescriptor(set, view, view);

        PanelLists background = FullWindowPanel();
        PanelLists viewport;
        viewport.bounds = {{40, 30}, {100, 80}};
        viewport.compositeSet = set;
        viewport.composite.hasDepth = false;
        viewport.rects.push_back({10, 10, 10, 10, {1, 0, 0, 1}}); // panel content draws over the composite
        std::vector<PanelLists> panels{background, viewport};
        FrameCapture const frame = DrawFrame(panels);
        // The panel covers x 40..139 and y 30..109. So (41, 31) lies just inside its corner, while
        // 38 and 141 lie outside. The red square at local (10, 10) starts at window (50, 40) and
        // contains (55, 45).
        EXPECT_TRUE(Near(frame.At(90, 70), step.r, step.g, step.b)) << Describe(frame.At(90, 70));
        EXPECT_TRUE(Near(frame.At(41, 31), step.r, step.g, step.b)) << Describe(frame.At(41, 31));
        EXPECT_TRUE(Near(frame.At(55, 45), 255, 0, 0)) << Describe(frame.At(55, 45));
        EXPECT_TRUE(Near(frame.At(38, 70), 51, 51, 51)) << "outside the viewport panel: " << Describe(frame.At(38, 70));
        EXPECT_TRUE(Near(frame.At(141, 70), 51, 51, 51)) << "outside the viewport panel: " << Describe(frame.At(141, 70));
    }
    // The set refers to the view, so it is freed before Destroy takes the view away.
    device->FreeDescriptorSet(set);
    Destroy(d, target);
}

// The renderer's read-back staged into the device's own images: rows taken
// `rowBytes` apart (padding skipped), the same handle refilled, depth
// accepted, unusable input refused with nothing left behind.
TEST_F(VulkanDeviceTest, StagedImagesAreUploadedFromMemoryAndComposited)
{
    // 2 x 2 RGBA8 with 4 bytes of padding per row: red, green / blue, white.
    std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 9, 9, 9, 9,
                                        0, 0, 255, 255, 255, 255, 255, 255, 9, 9, 9, 9};
    // Handle 0 asks for a new image. A row is 2 pixels * 4 bytes + 4 bytes of padding = 12; if the
    // padding were not skipped, the second row would start with the dark 9s.
    std::uint32_t const handle = device->UploadStagedImage(0, 2, 2, VK_FORMAT_R8G8B8A8_UNORM, 12, pixels.data());
    ASSERT_NE(handle, 0u);
    VkImageView const view = device->GetStagedImageView(handle);
    ASSERT_NE(view, VK_NULL_HANDLE);
    VkDescriptorSet const set = device->AllocateViewportDescriptorSet();
    device->UpdateViewportDescriptor(set, view, view);
    auto frameOf = [&] {
        PanelLists background = FullWindowPanel();
        PanelLists viewport;
        viewport.bounds = {{40, 30}, {100, 80}};
        viewport.compositeSet = set;
        viewport.composite.hasDepth = false;
        std::vector<PanelLists> panels{background, viewport};
        return DrawFrame(panels);
    };
    // Quadrant centres sample texel centres exactly.
    FrameCapture frame = frameOf();
    // Each of the 2 x 2 texels covers 50 x 40 pixels of the panel, so the centre of the first is
    // at (40 + 25, 30 + 20) = (65, 50), and the others follow 50 to the right and 40 down.
    EXPECT_TRUE(Near(frame.At(65, 50), 255, 0, 0)) << Describe(frame.At(65, 50));
    EXPECT_TRUE(Near(frame.At(115, 50), 0, 255, 0)) << Describe(frame.At(115, 50));
    EXPECT_TRUE(Near(frame.At(65, 90), 0, 0, 255)) << Describe(frame.At(65, 90));
    EXPECT_TRUE(Near(frame.At(115, 90), 255, 255, 255)) << Describe(frame.At(115, 90));

    // Refilled in place: the handle and view stay.
    std::swap_ranges(pixels.begin(), pixels.begin() + 8, pixels.begin() + 12);
    EXPECT_EQ(device->UploadStagedImage(handle, 2, 2, VK_FORMAT_R8G8B8A8_UNORM, 12, pixels.data()), handle);
    // Because the view is the same, the descriptor set written earlier stays valid and the next
    // frame needs no update of it.
    EXPECT_EQ(device->GetStagedImageView(handle), view);
    frame = frameOf();
    EXPECT_TRUE(Near(frame.At(65, 50), 0, 0, 255)) << Describe(frame.At(65, 50));
    EXPECT_TRUE(Near(frame.At(115, 90), 0, 255, 0)) << Describe(frame.At(115, 90));

    // A depth read-back is sampled on its depth aspect.
    std::vector<float> const depth(6, 1.0f);
    std::uint32_t const depthHandle = device->UploadStagedImage(
        0, 3, 2, VK_FORMAT_D32_SFLOAT, 12, reinterpret_cast<std::uint8_t const*>(depth.data()));
    EXPECT_NE(device->GetStagedImageView(depthHandle), VK_NULL_HANDLE);

    // Refused: an unknown format, rows shorter than the width, no pixels.
    // A refused refill releases the old image.
    struct Refusal {
        char const* name;
        VkFormat format;
        std::size_t rowBytes;
        bool pixels;
    } const refusals[] = {
        {"format", VK_FORMAT_R8_UNORM, 12, true},
        {"short rows", VK_FORMAT_R8G8B8A8_UNORM, 7, true},
        {"no pixels", VK_FORMAT_R8G8B8A8_UNORM, 12, false},
    };
    // Each case spoils one argument and keeps the others usable, so the refusal can be traced to
    // it. The short row has 7 bytes where 2 pixels of 4 bytes need 8.
    for (Refusal const& r : refusals)
        EXPECT_EQ(device->UploadStagedImage(0, 2, 2, r.format, r.rowBytes, r.pixels ? pixels.data() : nullptr), 0u)
            << r.name;
    // The set still points at the view of the colour image, so it is freed before that image is
    // released at the end.
    device->FreeDescriptorSet(set);
    EXPECT_EQ(device->UploadStagedImage(depthHandle, 2, 2, VK_FORMAT_R8_UNORM, 12, pixels.data()), 0u);
    EXPECT_EQ(device->GetStagedImageView(depthHandle), VK_NULL_HANDLE);
    device->ReleaseStagedImage(handle);
    EXPECT_EQ(device->GetStagedImageView(handle), VK_NULL_HANDLE);
    device->ReleaseStagedImage(handle); // twice is harmless
}

// The move gizmo drawn by the composite: the X arrow (red) to the right of
// the centre, nothing of it to the left.
TEST_F(VulkanDeviceTest, CompositeDrawsTheMoveGizmo)
{
    // One black pixel stretched over the panel gives a dark backdrop on which the gizmo's colours
    // can be counted.
    std::vector<std::uint8_t> const black = {0, 0, 0, 255};
    std::uint32_t const handle = device->UploadStagedImage(0, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, 4, black.data());
    ASSERT_NE(handle, 0u);
    VkDescriptorSet const set = device->AllocateViewportDescriptorSet();
    device->UpdateViewportDescriptor(set, device->GetStagedImageView(handle), device->GetStagedImageView(handle));
    // A camera at the origin looking down -Z; the gizmo 5 units ahead.
    pxr::GfMatrix4d view(1.0);
    pxr::GfFrustum frustum;
    // The aspect is that of the 100 x 80 panel, so the gizmo is not stretched.
    frustum.SetPerspective(45.0, 100.0 / 80.0, 0.1, 100.0);
    PanelLists background = FullWindowPanel();
    PanelLists viewport;
    viewport.bounds = {{40, 30}, {100, 80}};
    viewport.compositeSet = set;
    viewport.composite.hasDepth = false;
    viewport.composite.camera = BuildCameraRayFrame(view, frustum.ComputeProjectionMatrix());
    viewport.composite.gizmoTool = 1;
    // Straight ahead of the camera, so it appears in the middle of the panel: (40 + 50, 30 + 40) =
    // (90, 70).
    viewport.composite.gizmoCenter = {0.0f, 0.0f, -5.0f};
    // At distance 5 half the view height is 5 * tan(22.5 degrees), about 2.07 units, shown over 40
    // pixels. One unit is therefore about 19 pixels.
    viewport.composite.gizmoSize = 1.0f;
    viewport.composite.gizmoAxis = -1;
    std::vector<PanelLists> panels{background, viewport};
    FrameCapture const frame = DrawFrame(panels);
    auto red = [](FrameCapture::Rgba p) { return p.r > 150 && p.g < 110 && p.b < 110; };
    // The arrow spans about 19 pixels right of the centre (90, 70).
    EXPECT_GT(CountPixels(frame, 92, 68, 14, 5, red), 10) << Describe(frame.At(98, 70));
    EXPECT_EQ(CountPixels(frame, 70, 66, 18, 9, red), 0);
    // The Y arrow (green) points up.
    auto green = [](FrameCapture::Rgba p) { return p.g > 150 && p.r < 130; };
    // Window y grows downwards, so an arrow that points up lies at smaller y, here in rows 54..65
    // above the centre at 70.
    EXPECT_GT(CountPixels(frame, 88, 54, 5, 12, green), 8);
    device->FreeDescriptorSet(set);
    device->ReleaseStagedImage(handle);
}

// The depth output both as a colour image and as a real depth image, whose
// layout changes must name the depth aspect.
TEST_F(VulkanDeviceTest, CompositeDrawsTheGroundGridOnlyWhereNothingWasRendered)
{
    auto check = [](VkFormat depthFormat, VkImageAspectFlags depthAspect) {
        // The lambda runs once for each kind of depth image, and this label tells in a failure
        // message which of the two it was.
        SCOPED_TRACE(depthAspect == VK_IMAGE_ASPECT_DEPTH_BIT ? "depth image" : "colour image as depth");
        ProvidedDevice const& d = *device->GetProvidedDevice();
        FilledImage color = MakeImage(d, VK_FORMAT_R8G8B8A8_UNORM);
        FilledImage depth = MakeImage(d, depthFormat, depthAspect);
        Fill(d, color.image, VK_IMAGE_LAYOUT_UNDEFINED, {{0.0f, 0.0f, 0.0f, 1.0f}});
        VkDescriptorSet const set = device->AllocateViewportDescriptorSet();

        // A camera 5 units above the ground looking straight down, 90 degrees wide.
        pxr::GfMatrix4d cameraToWorld;
        // Turning by -90 degrees about x moves the camera's viewing direction from -z to -y,
        // straight down at the ground.
        cameraToWorld.SetRotate(pxr::GfRotation(pxr::GfVec3d(1, 0, 0), -90.0));
        cameraToWorld.SetTranslateOnly(pxr::GfVec3d(0.3, 5.0, 0.3));
        pxr::GfFrustum frustum;
        frustum.SetPerspective(90.0, 100.0 / 80.0, 0.1, 100.0);

        struct Case {
            float depthValue;
            bool grid;
            bool expectLines;
        };
        VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
        // A depth of 1 is the far value, meaning that nothing was rendered, so the grid shows. A
        // depth of 0.5 stands for geometry in front and hides it. The last case switches the grid
        // off over empty depth.
        for (Case const& c : {Case{1.0f, true, true}, Case{0.5f, true, false}, Case{1.0f, false, false}}) {
            // The depth image is filled again for each case, starting from the layout that the
            // previous case left it in.
            Fill(d, depth.image, layout, {{c.depthValue, 0.0f, 0.0f, 0.0f}}, depthAspect);
            layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            // The colour image is filled just once, before the loop, yet it is handed over as
            // TRANSFER_DST for each case. This relies on the renderer putting the image back into
            // that layout after the frame.
            device->UpdateViewportDescriptor(set, device->PrepareExternalImage(color.image, layout, color.view),
                                             device->PrepareExternalImage(depth.image, layout, depth.view, depthAspect));
            PanelLists viewport;
            viewport.bounds = {{40, 30}, {100, 80}};
            viewport.compositeSet = set;
            viewport.composite.camera = BuildCameraRayFrame(cameraToWorld.GetInverse(), frustum.ComputeProjectionMatrix());
            viewport.composite.grid = c.grid;
            std::vector<PanelLists> panels{FullWindowPanel(), viewport};
            FrameCapture const frame = DrawFrame(panels);
            // The colour image is black, so a pixel with red above 20 must come from the grid.
            int const lit = CountPixels(frame, 40, 30, 100, 80, [](FrameCapture::Rgba p) { return p.r > 20; });
            if (c.expectLines) {
                SaveForInspection(frame, "render_device_grid.png");
                // About ten lines each way over 100 x 80 pixels, but far from all of it.
                EXPECT_GT(lit, 300);
                // The panel has 100 * 80 = 8000 pixels, so this limit is half of them and rules
                // out a grid that fills the ground.
                EXPECT_LT(lit, 4000);
            } else {
                EXPECT_EQ(lit, 0) << "depth " << c.depthValue << ", grid " << c.grid;
            }
        }
        device->FreeDescriptorSet(set);
        Destroy(d, color);
        Destroy(d, depth);
    };
    check(VK_FORMAT_R32_SFLOAT, VK_IMAGE_ASPECT_COLOR_BIT);
    check(VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT);
}


TEST_F(VulkanDeviceTest, ResizeRecreatesTheSwapchainAndIgnoresZeroSizes)
{
    VkExtent2D const before = device->GetExtent();
    // A zero in either direction has to leave the swapchain as it is, so the extent is compared
    // after both calls.
    device->Resize(0, 100);
    device->Resize(100, 0);
    EXPECT_EQ(device->GetExtent().width, before.width);
    EXPECT_EQ(device->GetExtent().height, before.height);

    // The window keeps this size for the tests that run after this one, so they ask
    // FramebufferSize instead of assuming 320 x 200.
    glfwSetWindowSize(window, 240, 160);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The X server applies the new size in its own time, so events are polled until the
    // framebuffer reports it, for at most five seconds.
    while (FramebufferSize() != std::pair<std::uint32_t, std::uint32_t>{240, 160} && std::chrono::steady_clock::now() < deadline) {
        glfwPollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto [width, height] = FramebufferSize();
    ASSERT_EQ(width, 240u);
    device->Resize(width, height);
    EXPECT_EQ(device->GetExtent().width, 240u);
    EXPECT_EQ(device->GetExtent().height, 160u);

    PanelLists panel = FullWindowPanel();
    panel.rects.push_back({200, 120, 40, 40, {0, 0, 1, 1}});
    std::vector<PanelLists> panels{panel};
    FrameCapture const frame = DrawFrame(panels);
    ASSERT_EQ(frame.width, 240u);
    // The last pixel of the new extent: the blue rectangle ends at 200 + 40 = 240 and 120 + 40 =
    // 160.
    EXPECT_TRUE(Near(frame.At(239, 159), 0, 0, 255)) << Describe(frame.At(239, 159));
    EXPECT_TRUE(Near(frame.At(100, 100), 51, 51, 51)) << Describe(frame.At(100, 100));
}

// A shader file that disappears makes the next swapchain recreation fail after
// some pipelines were rebuilt. Later frames draw what they can instead of
// binding the missing pipelines, and the next successful resize restores all.
TEST_F(VulkanDeviceTest, AFailedPipelineRebuildSkipsTheMissingPipelinesUntilTheNextRebuild)
{
    tavik::testing::TempDirectory const scratch;
    std::filesystem::path const shaders = scratch / "shaders";
    // The test works on a copy, so that moving a shader file does not touch the directory the
    // other tests load from.
    std::filesystem::copy(kShaderDir, shaders);
    auto [width, height] = FramebufferSize();
    // Starts the shared renderer again on the copied shaders. Image handles from before this call
    // no longer count, so the test image is acquired after it.
    device->Initialize(window, shaders, kFontDir, width, height);
    std::uint32_t const quadrants = device->AcquireImage(kFixtures / "quadrants.png", 4, 4);
    ASSERT_NE(quadrants, 0u);

    std::filesystem::path const imageShader = shaders / "panel_image.spv";
    std::filesystem::rename(imageShader, shaders / "moved.spv");
    try {
        // The size has not changed, but Resize still rebuilds the pipelines and so reads the
        // shader files again.
        device->Resize(width, height);
        ADD_FAILURE() << "the pipelines were rebuilt without " << imageShader;
    } catch (std::runtime_error const& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to open shader file: " + imageShader.string());
    }

    PanelLists panel = FullWindowPanel();
    panel.rects.push_back({10, 10, 20, 20, {1, 0, 0, 1}});
    panel.images.push_back({quadrants, 40, 10, 20, 20, {1, 1, 1, 1}});
    panel.texts.push_back({"HH", 10, 40, 32, {1, 1, 1, 1}, Font::Ui});
    panel.compositeSet = device->AllocateViewportDescriptorSet(); // the composite pipeline is missing too
    std::vector<PanelLists> panels{panel};
    FrameCapture const broken = DrawFrame(panels);
    EXPECT_TRUE(Near(broken.At(20, 20), 255, 0, 0)) << Describe(broken.At(20, 20));
    EXPECT_TRUE(Near(broken.At(50, 20), 51, 51, 51)) << "no image without its pipeline: " << Describe(broken.At(50, 20));

    std::filesystem::rename(shaders / "moved.spv", imageShader);
    device->Resize(width, height);
    // No image was written to this set. That did no harm while the composite pipeline was missing,
    // but with the pipeline back the composite would sample it, so the set is removed before the
    // next frame.
    device->FreeDescriptorSet(panels[0].compositeSet);
    panels[0].compositeSet = VK_NULL_HANDLE;
    FrameCapture const mended = DrawFrame(panels);
    EXPECT_FALSE(Near(mended.At(50, 20), 51, 51, 51)) << "the image is drawn again: " << Describe(mended.At(50, 20));

    // Back to the real shader directory before the temporary one is deleted, because later
    // rebuilds read the files again.
    device->Initialize(window, kShaderDir, kFontDir, width, height);
}

// Presentation that fails (here: the surface is lost after presenting) is
// reported only once the frame's submission has finished, so the next frame
// never resets a fence or command buffers that are still in use.
PFN_vkQueuePresentKHR realQueuePresent = nullptr;
// volk keeps each Vulkan function in a global pointer. The tests store the real one here, put
// their own function in its place and restore it afterwards.
PFN_vkWaitForFences realWaitForFences = nullptr;
int fenceWaits = 0;

VkResult PresentThenLoseSurface(VkQueue queue, VkPresentInfoKHR const* info)
{
    // The frame is really presented first, so the image and the semaphores are used as usual; only
    // the reported result is replaced.
    realQueuePresent(queue, info);
    return VK_ERROR_SURFACE_LOST_KHR;
}

VkResult CountFenceWaits(VkDevice device, std::uint32_t count, VkFence const* fences, VkBool32 all, std::uint64_t timeout)
{
    ++fenceWaits;
    return realWaitForFences(device, count, fences, all, timeout);
}

TEST_F(VulkanDeviceTest, AFailedPresentationIsReportedAfterTheFrameFinished)
{
    realQueuePresent = vkQueuePresentKHR;
    realWaitForFences = vkWaitForFences;
    vkQueuePresentKHR = PresentThenLoseSurface;
    vkWaitForFences = CountFenceWaits;
    // Set to zero before the frame begins, so the count covers BeginFrame as well as EndFrame.
    fenceWaits = 0;
    bool begun = false;
    for (int attempt = 0; attempt < 3 && !begun; ++attempt) {
        begun = device->BeginFrame();
    }
    std::string failure;
    if (begun) {
        // Nothing is drawn: an empty rendering pass is enough to submit and present a frame.
        device->BeginRendering();
        device->EndRendering();
        try {
            device->EndFrame();
        } catch (std::runtime_error const& error) {
            failure = error.what();
        }
    }
    // Restored before the first ASSERT, which would leave the test at once and let later tests run
    // with the replaced functions.
    vkQueuePresentKHR = realQueuePresent;
    vkWaitForFences = realWaitForFences;
    ASSERT_TRUE(begun);
    // -1000000000 is VK_ERROR_SURFACE_LOST_KHR, the result that the replacement returns.
    EXPECT_EQ(failure, "Failed to present frame (VkResult=-1000000000)");
    EXPECT_EQ(fenceWaits, 1) << "the frame's fence was not waited for before the failure was reported";

    PanelLists panel = FullWindowPanel();
    std::vector<PanelLists> panels{panel};
    // A full frame after the failure shows that the fence and the command buffers can be used
    // again.
    FrameCapture const next = DrawFrame(panels);
    EXPECT_TRUE(Near(next.At(10, 10), 51, 51, 51)) << Describe(next.At(10, 10));
}

// A surface that reports no area (as a minimised window does on some
// platforms) gets no swapchain: frames are skipped until it has one again.
PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR realSurfaceCapabilities = nullptr;

// Runs the real query for the remaining fields and then sets the current and the minimum extent to
// zero, so that neither offers an area.
VkResult CapabilitiesWithoutArea(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, VkSurfaceCapabilitiesKHR* capabilities)
{
    VkResult const result = realSurfaceCapabilities(physicalDevice, surface, capabilities);
    capabilities->currentExtent = {0, 0};
    capabilities->minImageExtent = {0, 0};
    return result;
}

TEST_F(VulkanDeviceTest, ASurfaceWithoutAreaSkipsFramesUntilItHasOne)
{
    auto [width, height] = FramebufferSize();
    realSurfaceCapabilities = vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR = CapabilitiesWithoutArea;
    std::string failure;
    bool begun = true;
    // Errors are caught and kept as text, so that the real function is restored below even when
    // one of these calls throws.
    try {
        device->Resize(width, height);
        begun = device->BeginFrame();
        // Called although no frame was begun: it is expected to return without throwing.
        device->EndFrame();
    } catch (std::runtime_error const& error) {
        failure = error.what();
    }
    // Read here because the next BeginFrame, with the real function restored, gives the swapchain
    // an area again.
    VkExtent2D const extentWithoutArea = device->GetExtent();
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR = realSurfaceCapabilities;
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(begun);
    EXPECT_EQ(extentWithoutArea.width, 0u);

    EXPECT_FALSE(device->BeginFrame()) << "the frame that recreates the swapchain is skipped";
    EXPECT_EQ(device->GetExtent().width, width);
    PanelLists panel = FullWindowPanel();
    std::vector<PanelLists> panels{panel};
    FrameCapture const frame = DrawFrame(panels);
    EXPECT_TRUE(Near(frame.At(10, 10), 51, 51, 51)) << Describe(frame.At(10, 10));
}

TEST_F(VulkanDeviceTest, FailedStartUpsAreReportedAndLeaveNothingBehind)
{
    auto [width, height] = FramebufferSize();
    struct Case {
        std::filesystem::path shaders;
        std::filesystem::path fonts;
        std::string message;
        // The first two cases leave this at its default; the third sets it to false and passes a
        // null window.
        bool withWindow = true;
    };
    // The messages name panel_rect.spv and the UI font because these are the first files to fail
    // when a whole directory is missing, so a change in the loading order changes them. VkResult
    // -3 is VK_ERROR_INITIALIZATION_FAILED.
    for (Case const& c : {Case{kShaderDir / "missing", kFontDir, "Failed to open shader file: " + (kShaderDir / "missing" / "panel_rect.spv").string()},
                          Case{kShaderDir, kFontDir / "missing", "Failed to load font: " + (kFontDir / "missing" / "SourceSans3-Regular.ttf").string()},
                          Case{kShaderDir, kFontDir, "Failed to create Xlib Vulkan surface (VkResult=-3)", false}}) {
        try {
            device->Initialize(c.withWindow ? window : nullptr, c.shaders, c.fonts, width, height);
            ADD_FAILURE() << "started with " << c.message;
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // Nothing half-built is left to draw with.
        EXPECT_EQ(device->GetProvidedDevice(), nullptr) << c.message;
        EXPECT_FALSE(device->BeginFrame()) << c.message;
    }
    // A second Initialize on a live renderer starts from scratch and works.
    device->Initialize(window, kShaderDir, kFontDir, width, height);
    device->Initialize(window, kShaderDir, kFontDir, width, height);
    PanelLists panel = FullWindowPanel();
    std::vector<PanelLists> panels{panel};
    FrameCapture const frame = DrawFrame(panels);
    EXPECT_TRUE(Near(frame.At(10, 10), 51, 51, 51)) << Describe(frame.At(10, 10));
    EXPECT_EQ(device->AcquireImage(kIconDir / "app_icon.svg", 16, 16), 1u) << "handles start again at 1";
}

// Has to stay the last test of the suite: it leaves the shared renderer shut down, and
// TearDownTestSuite then deletes it in that state.
TEST_F(VulkanDeviceTest, ShutdownTwiceLeavesAnInertRenderer)
{
    device->Shutdown();
    device->Shutdown();
    EXPECT_EQ(device->GetHgi(), nullptr);
    EXPECT_EQ(device->GetContentScale(), 1.0f);
    EXPECT_EQ(device->GetProvidedDevice(), nullptr);
    EXPECT_FALSE(device->BeginFrame());
    // No frame is open and no device exists, so this call and the two after it have to return
    // without doing anything.
    device->EndFrame();
    device->BeginRendering();
    device->Resize(100, 100);
    EXPECT_EQ(device->AcquireImage(kIconDir / "app_icon.svg", 16, 16), 0u);
    // With the renderer shut down there is no font to measure with, and the width is 0.
    EXPECT_EQ(device->MeasureTextWidth("text", 12, Font::Ui), 0.0f);
}

} // namespace
} // namespace tavik::render
