/*
 * Holds one Vulkan context and one graphics command queue for the whole test binary, in two
 * file-level pointers that a gtest environment fills before the tests and empties after them. The
 * feature requests come before the context is made, so that device creation can take them into
 * account. Both context() and runOnce() need that set-up to have run.
 */
#include "VulkanTestContext.h"

#include "DeviceRequirements.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vyncore::testing {

namespace {

std::shared_ptr<Context> sharedContext;
std::shared_ptr<CommandQueueManager> sharedQueue;

class VulkanEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        requestRayTracing();
        // Also asks for bufferDeviceAddressCaptureReplay, which the software
        // device lacks: the context must still be made, without it.
        requestBufferDeviceAddress();
        sharedContext = std::make_shared<Context>(0, std::vector<std::string>{}, std::vector<std::string>{},
                                                  std::vector<std::string>{"VK_KHR_external_memory_fd",
                                                                           "VK_KHR_external_semaphore_fd"},
                                                  VK_QUEUE_GRAPHICS_BIT, "vyncore tests", 0, nullptr);
        sharedQueue = sharedContext->createGraphicsCommandQueue(1, 1, "vyncore tests", -1);
    }
    void TearDown() override
    {
        // The queue manager came from the context, so this reference goes first.
        sharedQueue.reset();
        sharedContext.reset();
    }
};

// gtest takes ownership of the environment, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new VulkanEnvironment);

} // namespace

Context& context()
{
    if (!sharedContext) {
        throw std::logic_error("the Vulkan test context is not set up");
    }
    return *sharedContext;
}

void runOnce(const std::function<void(VkCommandBuffer)>& record)
{
    auto [commandBuffer, index] = sharedQueue->getCmdBufferToBegin();
    record(commandBuffer);
    sharedQueue->endCmdBuffer(commandBuffer);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    // On failure ASSERT_EQ returns from this function, which skips the wait below; the calling
    // test itself runs on.
    ASSERT_EQ(sharedQueue->submit(&submit), VK_SUCCESS);
    sharedQueue->waitUntilSubmitIsComplete();
}

} // namespace vyncore::testing
