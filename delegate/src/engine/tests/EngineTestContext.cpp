/*
 * Owns the Vulkan context and queue shared by the tests of a binary, and runs GPU work on them one
 * submission at a time. The gtest environment fills both before the first test and empties them
 * after the last. MakeSubmit, ReadBuffer and ReadTexture all go through RunOnce, which waits for
 * completion, so their results can be used as soon as they return.
 */
#include "EngineTestContext.h"

#include "Buffer.h"
#include "CommandQueueManager.h"
#include "Context.h"
#include "DeviceRequirements.h"
#include "Texture.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace vynengine::testing {

namespace {

// Both are null outside the span between SetUp and TearDown. Only SharedContext checks for that;
// the other functions here use them directly.
std::shared_ptr<vyncore::Context> sharedContext;
std::shared_ptr<vyncore::CommandQueueManager> sharedQueue;
// Submissions may come from several test threads (decode-queue tests).
std::mutex submitMutex;

class VulkanEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Binaries that check the engine on a device without ray tracing
        // build this file with VYNENGINE_TEST_WITHOUT_RAY_TRACING.
#ifndef VYNENGINE_TEST_WITHOUT_RAY_TRACING
        vyncore::requestRayTracing();
#endif
        // Ray tracing has to be requested before this point, since the extensions and features of
        // a Vulkan device are fixed when it is created.
        sharedContext = std::make_shared<vyncore::Context>(0, std::vector<std::string>{},
                                                           std::vector<std::string>{}, std::vector<std::string>{},
                                                           VK_QUEUE_GRAPHICS_BIT, "vynengine tests", 0, nullptr);
        sharedQueue = sharedContext->createGraphicsCommandQueue(1, 1, "vynengine tests", -1);
    }
    void TearDown() override
    {
        // The queue was made from the context, so it is released first.
        sharedQueue.reset();
        sharedContext.reset();
    }
};

// Registers the environment during static initialisation, before main can start the tests. gtest
// takes ownership of the object, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new VulkanEnvironment);

// Records, submits and waits under one lock, so a second thread cannot touch the queue until the
// first one's work is done. The callback runs with the lock held and must not submit through this
// function itself, because the mutex is not recursive.
void RunOnce(const std::function<void(VkCommandBuffer)>& record)
{
    std::lock_guard lock(submitMutex);
    auto [commandBuffer, index] = sharedQueue->getCmdBufferToBegin();
    record(commandBuffer);
    sharedQueue->endCmdBuffer(commandBuffer);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    if (sharedQueue->submit(&submit) != VK_SUCCESS)
        throw std::runtime_error("test submission failed");
    sharedQueue->waitUntilSubmitIsComplete();
}

} // namespace

std::shared_ptr<vyncore::Context> SharedContext()
{
    if (!sharedContext)
        throw std::logic_error("the Vulkan test context is not set up");
    return sharedContext;
}

// The counter is shared with the caller and goes up only after RunOnce returns, so a submission
// that throws is not counted. The returned pair is a constant and carries no timing.
SubmitFunction MakeSubmit(std::shared_ptr<std::uint64_t> calls)
{
    return [calls](const std::function<void(VkCommandBuffer)>& record) {
        RunOnce(record);
        if (calls)
            ++*calls;
        return std::pair<std::uint64_t, double>{0, 0.0};
    };
}

std::vector<std::uint8_t> ReadBuffer(vyncore::Buffer& buffer, std::uint64_t offset, std::uint64_t size)
{
    auto readback = sharedContext->createReadbackBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "test readback");
    RunOnce([&](VkCommandBuffer commandBuffer) {
        // The source offset applies to the device buffer only; the bytes land at 0 in the
        // read-back buffer, which is just `size` long.
        VkBufferCopy region{offset, 0, size};
        sharedContext->vk().vkCmdCopyBuffer(commandBuffer, buffer.buffer(), readback->buffer(), 1, &region);
    });
    std::vector<std::uint8_t> bytes(size);
    const void* mapped = readback->map();
    // Host caches may hold old bytes if the memory is not coherent, so the range is invalidated
    // before it is read.
    readback->invalidate(0, size);
    std::memcpy(bytes.data(), mapped, size);
    return bytes;
}

std::vector<std::uint8_t> ReadTexture(vyncore::Texture& texture, std::uint32_t mip)
{
    // Each level halves the size, but no side drops below 1: for 64 x 32, level 5 is 2 x 1 and
    // level 6 is 1 x 1, where the shift alone would give a height of 0.
    const std::uint32_t width = std::max(texture.extents().width >> mip, 1u);
    const std::uint32_t height = std::max(texture.extents().height >> mip, 1u);
    const std::uint64_t size = std::uint64_t(width) * height * texture.texelSize();
    auto readback = sharedContext->createReadbackBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "test readback");
    RunOnce([&](VkCommandBuffer commandBuffer) {
        texture.transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkBufferImageCopy region{};
        // Copies array layer 0 alone, so a cube texture yields its +X face.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 0, 1};
        region.imageExtent = {width, height, 1};
        sharedContext->vk().vkCmdCopyImageToBuffer(commandBuffer, texture.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                   readback->buffer(), 1, &region);
        texture.transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    std::vector<std::uint8_t> bytes(size);
    const void* mapped = readback->map();
    readback->invalidate(0, size);
    std::memcpy(bytes.data(), mapped, size);
    return bytes;
}

} // namespace vynengine::testing
