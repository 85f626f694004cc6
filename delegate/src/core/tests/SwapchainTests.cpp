// The swapchain on an X11 window under the software device: frames acquired,
// cleared and presented, and a replacement swapchain made from the old one.
// Built twice: without swapchain maintenance 1, where no present fence may be
// chained or waited for (a present fence that nothing signals would hang the
// second round of frames), and with it (VYNCORE_TEST_SWAPCHAIN_MAINTENANCE1),
// where every present carries its fence.
#include "CommandQueueManager.h"
#include "Context.h"
#include "DeviceRequirements.h"
#include "DeviceTableOverride.h"
#include "FenceWaitLimit.h"
#include "PhysicalDevice.h"
#include "Swapchain.h"
#include "Texture.h"
#include "XlibTestWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vyncore {
namespace {

constexpr unsigned kWidth = 64;
constexpr unsigned kHeight = 48;

#ifdef VYNCORE_TEST_SWAPCHAIN_MAINTENANCE1
constexpr bool kPresentFences = true;
const std::vector<std::string> kInstanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface",
                                                      "VK_KHR_get_surface_capabilities2",
                                                      "VK_EXT_surface_maintenance1"};
const std::vector<std::string> kDeviceExtensions = {"VK_KHR_swapchain", "VK_EXT_swapchain_maintenance1"};
#else
constexpr bool kPresentFences = false;
const std::vector<std::string> kInstanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
const std::vector<std::string> kDeviceExtensions = {"VK_KHR_swapchain"};
#endif

// What the swapchain handed to the driver, recorded by wrapping two entries of
// the test context's device table.
struct Recorded {
    static inline PFN_vkCreateSwapchainKHR realCreate = nullptr;
    static inline PFN_vkQueuePresentKHR realPresent = nullptr;
    static inline PFN_vkQueueSubmit realSubmit = nullptr;
    static inline PFN_vkDeviceWaitIdle realWaitIdle = nullptr;
    static inline PFN_vkDestroySwapchainKHR realDestroy = nullptr;
    static inline PFN_vkAcquireNextImageKHR realAcquire = nullptr;
    // Acquisitions still to fail with OUT_OF_DATE, as after a window resize.
    static inline int failingAcquires = 0;
    // Presents still to be refused for lack of host memory (not enqueued).
    static inline int failingPresents = 0;
    static inline VkSwapchainKHR oldSwapchain = VK_NULL_HANDLE;
    static inline int presents = 0;
    static inline int presentsWithChain = 0;
    // The semaphore the last submission signalled, and per present the image
    // index and the semaphore it waited on.
    static inline VkSemaphore lastSignalled = VK_NULL_HANDLE;
    static inline std::vector<std::pair<uint32_t, VkSemaphore>> presentWaits;
    static inline int presentsNotAfterTheirSignal = 0;
    // Swapchain creations, device idles and swapchain destructions in order.
    static inline std::vector<std::string> lifecycle;

    static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                                 const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain)
    {
        oldSwapchain = info->oldSwapchain;
        lifecycle.emplace_back("create");
        return realCreate(device, info, allocator, swapchain);
    }
    static VKAPI_ATTR void VKAPI_CALL destroy(VkDevice device, VkSwapchainKHR swapchain,
                                              const VkAllocationCallbacks* allocator)
    {
        lifecycle.emplace_back("destroy");
        realDestroy(device, swapchain, allocator);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL waitIdle(VkDevice device)
    {
        lifecycle.emplace_back("idle");
        return realWaitIdle(device);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL submit(VkQueue queue, uint32_t count, const VkSubmitInfo* infos,
                                                 VkFence fence)
    {
        if (count == 1 && infos->signalSemaphoreCount == 1) {
            lastSignalled = infos->pSignalSemaphores[0];
        }
        return realSubmit(queue, count, infos, fence);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL acquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                  VkSemaphore semaphore, VkFence fence, uint32_t* index)
    {
        if (failingAcquires > 0) {
            --failingAcquires;
            return VK_ERROR_OUT_OF_DATE_KHR; // the semaphore and the fence stay as they were
        }
        return realAcquire(device, swapchain, timeout, semaphore, fence, index);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL present(VkQueue queue, const VkPresentInfoKHR* info)
    {
        ++presents;
        presentsWithChain += info->pNext != nullptr ? 1 : 0;
        presentWaits.emplace_back(info->pImageIndices[0], info->pWaitSemaphores[0]);
        presentsNotAfterTheirSignal += info->pWaitSemaphores[0] == lastSignalled ? 0 : 1;
        if (failingPresents > 0) {
            --failingPresents;
            return VK_ERROR_OUT_OF_HOST_MEMORY; // nothing enqueued, no fence signalled
        }
        return realPresent(queue, info);
    }
    static void install(testing::DeviceTableOverride& override)
    {
        realCreate = override.original().vkCreateSwapchainKHR;
        realPresent = override.original().vkQueuePresentKHR;
        realSubmit = override.original().vkQueueSubmit;
        realWaitIdle = override.original().vkDeviceWaitIdle;
        realDestroy = override.original().vkDestroySwapchainKHR;
        realAcquire = override.original().vkAcquireNextImageKHR;
        override.table().vkCreateSwapchainKHR = create;
        override.table().vkQueuePresentKHR = present;
        override.table().vkQueueSubmit = submit;
        override.table().vkDeviceWaitIdle = waitIdle;
        override.table().vkDestroySwapchainKHR = destroy;
        override.table().vkAcquireNextImageKHR = acquire;
    }
};

class SwapchainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (kPresentFences) {
            requestSwapchainMaintenance1();
        }
        window = std::make_unique<testing::XlibTestWindow>(kWidth, kHeight);
        context = std::make_shared<Context>(window->window(), std::vector<std::string>{}, kInstanceExtensions,
                                            kDeviceExtensions, VK_QUEUE_GRAPHICS_BIT, "swapchain tests", 0, nullptr);
        queue = context->createGraphicsCommandQueue(1, 1, "present", -1);
        // A frame takes milliseconds; a wait this long is one that would
        // never return (a fence reset and then never signalled).
        fenceWaits = std::make_unique<testing::FenceWaitLimit>(*context, std::chrono::seconds(10));
        recording = std::make_unique<testing::DeviceTableOverride>(*context);
        Recorded::install(*recording);
    }
    static void TearDownTestSuite()
    {
        recording.reset();
        fenceWaits.reset();
        queue.reset();
        context.reset();
        window.reset();
    }

    // Acquires, clears the image to `value`, presents; returns the image.
    static std::shared_ptr<Texture> presentFrame(Swapchain& swapchain, float value)
    {
        std::shared_ptr<Texture> image = swapchain.acquireNextImage();
        EXPECT_NE(image, nullptr);
        auto [cmd, slot] = queue->getCmdBufferToBegin();
        image->transitionLayout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearColorValue colour{{value, 0.0f, 1.0f - value, 1.0f}};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        context->vk().vkCmdClearColorImage(cmd, image->image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                                           &range);
        image->transitionLayout(cmd, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        queue->endCmdBuffer(cmd);
        const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        const VkSubmitInfo info = swapchain.submitInfo(&cmd, &waitStage, true, true);
        EXPECT_EQ(queue->submit(&info), VK_SUCCESS);
        swapchain.present();
        queue->waitUntilSubmitIsComplete();
        return image;
    }

    static inline std::unique_ptr<testing::XlibTestWindow> window;
    static inline std::shared_ptr<Context> context;
    static inline std::shared_ptr<CommandQueueManager> queue;
    static inline std::unique_ptr<testing::FenceWaitLimit> fenceWaits;
    static inline std::unique_ptr<testing::DeviceTableOverride> recording;
};

TEST_F(SwapchainTest, PresentsSeveralRoundsOfFrames)
{
    ASSERT_NE(context->surface(), VK_NULL_HANDLE);
    ASSERT_NE(context->presentQueue(), VK_NULL_HANDLE);
    ASSERT_TRUE(context->physicalDevice().presentFamily().family.has_value());
    ASSERT_FALSE(context->physicalDevice().surfaceFormats().empty());
    EXPECT_EQ(context->swapchainMaintenance1Enabled(), kPresentFences);

    const VkSurfaceFormatKHR format = context->physicalDevice().surfaceFormats().front();
    context->createSwapchain(format.format, format.colorSpace, VK_PRESENT_MODE_FIFO_KHR, {kWidth, kHeight});
    Swapchain* swapchain = context->swapchain();
    ASSERT_NE(swapchain, nullptr);
    EXPECT_EQ(swapchain->usesPresentFences(), kPresentFences);
    ASSERT_GE(swapchain->images().size(),
              Swapchain::requestedImageCount(context->physicalDevice().surfaceCapabilities()));
    EXPECT_EQ(swapchain->images().front()->name(), "Swapchain image 0");
    EXPECT_FALSE(swapchain->images().front()->ownsImage());

    const int presentsBefore = Recorded::presents;
    const uint32_t frames = 3 * static_cast<uint32_t>(swapchain->images().size());
    for (uint32_t frame = 0; frame < frames; ++frame) {
        presentFrame(*swapchain, static_cast<float>(frame) / frames);
    }
    EXPECT_EQ(swapchain->frameCounter(), frames);
    EXPECT_EQ(Recorded::presents - presentsBefore, static_cast<int>(frames));
    // A present-fence record exactly where the extension is on.
    EXPECT_EQ(Recorded::presentsWithChain, kPresentFences ? Recorded::presents : 0);

    // Each present waits on what its frame's submission signalled, and that
    // semaphore belongs to the presented image: one per image, never shared,
    // so it is signalled again only after the image came back from its
    // present (the only pacing there is without present fences).
    EXPECT_EQ(Recorded::presentsNotAfterTheirSignal, 0);
    std::map<uint32_t, VkSemaphore> semaphoreOfImage;
    std::set<VkSemaphore> distinct;
    for (const auto& [image, semaphore] : Recorded::presentWaits) {
        const auto [entry, added] = semaphoreOfImage.emplace(image, semaphore);
        EXPECT_EQ(entry->second, semaphore) << "image " << image;
        if (added) {
            EXPECT_TRUE(distinct.insert(semaphore).second) << "image " << image << " shares a semaphore";
        }
    }
}

TEST_F(SwapchainTest, ReplacementIsMadeFromTheOldSwapchain)
{
    const VkSurfaceFormatKHR format = context->physicalDevice().surfaceFormats().front();
    context->createSwapchain(format.format, format.colorSpace, VK_PRESENT_MODE_FIFO_KHR, {kWidth, kHeight});
    Swapchain* first = context->swapchain();
    presentFrame(*first, 0.25f);
    const VkSwapchainKHR firstHandle = first->handle();
    // The first swapchain is retired into the second and destroyed after it,
    // once the device no longer works on its frames.
    Recorded::lifecycle.clear();
    context->createSwapchain(format.format, format.colorSpace, VK_PRESENT_MODE_FIFO_KHR, {kWidth, kHeight});
    EXPECT_EQ(Recorded::oldSwapchain, firstHandle);
    EXPECT_EQ(Recorded::lifecycle, (std::vector<std::string>{"create", "idle", "destroy"}));
    Swapchain* second = context->swapchain();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->handle(), VK_NULL_HANDLE);
    EXPECT_NE(second->handle(), firstHandle);
    EXPECT_EQ(second->frameCounter(), 0u);
    presentFrame(*second, 0.75f);
    EXPECT_EQ(second->frameCounter(), 1u);
}

// A failed acquisition signals neither the acquire fence nor the frame's
// present fence, both reset before it; the swapchain must not wait for them
// afterwards, neither when it is replaced (what the owner does after
// OUT_OF_DATE) nor in the next frames.
TEST_F(SwapchainTest, FailedAcquisitionLeavesTheSwapchainUsable)
{
    const VkSurfaceFormatKHR format = context->physicalDevice().surfaceFormats().front();
    context->createSwapchain(format.format, format.colorSpace, VK_PRESENT_MODE_FIFO_KHR, {kWidth, kHeight});
    Recorded::failingAcquires = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(context->swapchain()->acquireNextImage(), nullptr);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Error calling function _dispatch->vkAcquireNextImageKHR("), std::string::npos) << report;
    EXPECT_NE(report.find(". Result is -1000001004"), std::string::npos) << report;

    context->createSwapchain(format.format, format.colorSpace, VK_PRESENT_MODE_FIFO_KHR, {kWidth, kHeight});
    Swapchain* replacement = context->swapchain();
    Recorded::failingAcquires = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(replacement->acquireNextImage(), nullptr);
    ::testing::internal::GetCapturedStderr();
    const uint32_t frames = static_cast<uint32_t>(replacement->images().size()) + 1;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        presentFrame(*replacement, 0.5f);
    }
    EXPECT_EQ(replacement->frameCounter(), frames);
}

// A present refused before it was enqueued signals no present fence; the
// frame's next acquisition must not wait for it. The refused image stays
// acquired, which the swapchain's one spare image allows.
TEST_F(SwapchainTest, RefusedPresentLeavesTheSwapchainUsable)
{
    const VkSurfaceFormatKHR format = context->physicalDevice().surfaceFormats().front();
    context->createSwapchain(format.format, format.colorSpace, VK_PRESENT_MODE_FIFO_KHR, {kWidth, kHeight});
    Swapchain* swapchain = context->swapchain();
    Recorded::failingPresents = 1;
    ::testing::internal::CaptureStderr();
    presentFrame(*swapchain, 0.1f);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Error calling function _dispatch->vkQueuePresentKHR(_presentQueue, &presentInfo) at "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(". Result is -1"), std::string::npos) << report;
    const uint32_t frames = static_cast<uint32_t>(swapchain->images().size()) + 1;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        presentFrame(*swapchain, 0.9f);
    }
    EXPECT_EQ(swapchain->frameCounter(), frames + 1);
}

TEST(Swapchain, RequestedImageCount)
{
    struct Case {
        uint32_t minImages, maxImages, expected;
    };
    const Case cases[] = {{2, 0, 3}, {3, 3, 3}, {1, 8, 2}, {UINT32_MAX, 0, UINT32_MAX}, {UINT32_MAX, 4, 4}};
    for (const Case& c : cases) {
        VkSurfaceCapabilitiesKHR capabilities{};
        capabilities.minImageCount = c.minImages;
        capabilities.maxImageCount = c.maxImages;
        EXPECT_EQ(Swapchain::requestedImageCount(capabilities), c.expected) << c.minImages << ", " << c.maxImages;
    }
}

} // namespace
} // namespace vyncore
