/*
 * Opens a Vulkan context with one graphics queue and hands out a function that records, submits
 * and waits. Since it returns only after the GPU has finished, callers may read results or free
 * resources straight afterwards.
 */
#include "BenchmarkDevice.h"

#include "CommandQueueManager.h"
#include "Context.h"

#include <stdexcept>

namespace vynengine::benchmarks {

struct BenchmarkDevice::Queue {
    std::shared_ptr<vyncore::CommandQueueManager> manager;
};

BenchmarkDevice::BenchmarkDevice()
    : _context(std::make_shared<vyncore::Context>(0, std::vector<std::string>{}, std::vector<std::string>{},
                                                  std::vector<std::string>{}, VK_QUEUE_GRAPHICS_BIT,
                                                  "vynengine benchmark", 0, nullptr)),
      _queue(std::make_shared<Queue>())
{
    _queue->manager = _context->createGraphicsCommandQueue(1, 1, "vynengine benchmark", -1);
}

BenchmarkDevice::~BenchmarkDevice()
{
    // Submit functions share the Queue and may outlive this object. Resetting the manager here
    // releases it while _context is still held, so such a function must not be called afterwards.
    _queue->manager.reset();
}

SubmitFunction BenchmarkDevice::Submit() const
{
    std::shared_ptr<Queue> queue = _queue;
    return [queue](const std::function<void(VkCommandBuffer)>& record) {
        auto [commandBuffer, index] = queue->manager->getCmdBufferToBegin();
        record(commandBuffer);
        queue->manager->endCmdBuffer(commandBuffer);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commandBuffer;
        if (queue->manager->submit(&submit) != VK_SUCCESS) {
            throw std::runtime_error("benchmark submission failed");
        }
        queue->manager->waitUntilSubmitIsComplete();
        return std::pair<uint64_t, double>{0, 0.0};
    };
}

} // namespace vynengine::benchmarks
