// The fenced ring of command buffers, including recovery from a failed
// submission.
#include "Buffer.h"
#include "CommandQueueManager.h"
#include "DeviceTableOverride.h"
#include "FenceWaitLimit.h"
#include "VulkanTestContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vyncore {
namespace {

using testing::context;

// Each of these fills takes milliseconds; a wait this long is one that would
// never return.
constexpr std::chrono::seconds kFenceWaitLimit{10};

VkSubmitInfo submitOne(const VkCommandBuffer* commandBuffer)
{
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = 1;
    info.pCommandBuffers = commandBuffer;
    return info;
}

// Line `number` (from 1) of a source file of the core.
std::string sourceLine(const char* fileName, int number)
{
    const char* testDir = std::getenv("TAVIK_TEST_SOURCE_DIR");
    if (testDir == nullptr) {
        throw std::runtime_error("TAVIK_TEST_SOURCE_DIR is not set; run the test through ctest");
    }
    std::ifstream file(std::filesystem::path(testDir) / ".." / fileName);
    std::string text;
    for (int i = 0; i < number && std::getline(file, text); ++i) {
    }
    return text;
}

// Records a fill of `buffer` with `value`, submits it and moves on.
void submitFill(CommandQueueManager& queue, Buffer& buffer, uint32_t value)
{
    auto [cmd, index] = queue.getCmdBufferToBegin();
    context().vk().vkCmdFillBuffer(cmd, buffer.buffer(), 0, VK_WHOLE_SIZE, value);
    queue.endCmdBuffer(cmd);
    const VkSubmitInfo info = submitOne(&cmd);
    ASSERT_EQ(queue.submit(&info), VK_SUCCESS);
}

TEST(CommandQueueManager, RingOfSlotsWaitsForEachSlotsFence)
{
    Context& ctx = context();
    const testing::FenceWaitLimit fenceWaits(ctx, kFenceWaitLimit);
    auto queue = ctx.createGraphicsCommandQueue(2, 2, "ring", -1);
    auto buffer = ctx.createReadbackBuffer(64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "ring target");
    EXPECT_FALSE(queue->isBusy());

    submitFill(*queue, *buffer, 1);
    EXPECT_EQ(queue->currentIndex(), 0u);
    queue->moveToNextCmdBuffer();
    EXPECT_EQ(queue->currentIndex(), 1u);
    submitFill(*queue, *buffer, 2);
    queue->moveToNextCmdBuffer();
    EXPECT_EQ(queue->currentIndex(), 0u); // wrapped around
    // The third begin reuses slot 0: it must wait for the first fill before
    // resetting that slot's command buffer, then the second fill is waited
    // for through its own slot.
    auto [cmd, index] = queue->getCmdBufferToBegin();
    EXPECT_EQ(index, 0u);
    queue->endCmdBuffer(cmd);
    queue->moveToNextCmdBuffer();
    queue->waitUntilSubmitIsComplete();
    EXPECT_FALSE(queue->isBusy());
    buffer->invalidate(0, VK_WHOLE_SIZE);
    EXPECT_EQ(static_cast<const uint32_t*>(buffer->map())[15], 2u);
}

TEST(CommandQueueManager, KeepAliveAndCallbacksEndWithTheWait)
{
    Context& ctx = context();
    const testing::FenceWaitLimit fenceWaits(ctx, kFenceWaitLimit);
    auto queue = ctx.createGraphicsCommandQueue(1, 1, "keep alive", -1);
    auto buffer = ctx.createReadbackBuffer(64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "kept");
    std::weak_ptr<Buffer> watch = buffer;
    int callbacks = 0;

    // Never submitted: the wait returns at once and releases nothing.
    queue->keepAliveUntilComplete(buffer);
    queue->waitUntilSubmitIsComplete();
    buffer.reset();
    EXPECT_FALSE(watch.expired());

    queue->addCompletionCallback([&callbacks] { ++callbacks; });
    submitFill(*queue, *watch.lock(), 7);
    // Beginning again on the same slot waits but does not release.
    auto [cmd, index] = queue->getCmdBufferToBegin();
    queue->endCmdBuffer(cmd);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(callbacks, 0);
    queue->waitUntilSubmitIsComplete();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(callbacks, 1);
    queue->waitUntilSubmitIsComplete(); // nothing submitted: the callback does not run again
    EXPECT_EQ(callbacks, 1);
}

VKAPI_ATTR VkResult VKAPI_CALL failingQueueSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence)
{
    return VK_ERROR_DEVICE_LOST;
}

// A failed vkQueueSubmit must not leave the slot with a reset fence that
// nothing will signal: the next begin and wait on that slot return.
TEST(CommandQueueManager, FailedSubmitLeavesTheSlotUsable)
{
    Context& ctx = context();
    const testing::FenceWaitLimit fenceWaits(ctx, kFenceWaitLimit);
    testing::DeviceTableOverride failing(ctx);
    failing.table().vkQueueSubmit = failingQueueSubmit;
    CommandQueueManager queue(ctx, ctx.device(), 1, 1, ctx.graphicsQueueFamily(), ctx.graphicsQueue(),
                              VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, "failing submit");
    auto [cmd, index] = queue.getCmdBufferToBegin();
    queue.endCmdBuffer(cmd);
    const VkSubmitInfo info = submitOne(&cmd);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(queue.submit(&info), VK_ERROR_DEVICE_LOST);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Error calling function _dispatch->vkQueueSubmit(_queue, 1, info, "
                          "_fences[_fenceCurrentIndex]) at "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(". Result is -4"), std::string::npos) << report;
    // The call site is named by its path under the delegate's source root and
    // the line the call is on.
    const std::string site = " at src/core/CommandQueueManager.cpp:";
    const size_t at = report.find(site);
    ASSERT_NE(at, std::string::npos) << report;
    const int line = std::stoi(report.substr(at + site.size()));
    EXPECT_NE(sourceLine("CommandQueueManager.cpp", line).find("vkQueueSubmit(_queue, 1, info"), std::string::npos)
        << "line " << line;
    EXPECT_FALSE(queue.isBusy());
    queue.waitUntilSubmitIsComplete();
    auto [again, againIndex] = queue.getCmdBufferToBegin(); // would wait forever on a dead fence
    queue.endCmdBuffer(again);
    EXPECT_EQ(againIndex, 0u);
}

} // namespace
} // namespace vyncore
