#pragma once
// vyncore::CommandQueueManager: one command pool on one queue, handing out
// its command buffers in a ring of slots, each guarded by a fence created
// signalled.
//
// Users: the delegate's engine adapter (2 slots on the graphics queue, for
// frames and immediate submissions) and the OpenGL presentation host (4
// slots); the Context's createGraphicsCommandQueue/createTransferCommandQueue
// make managers too. Callers create it with as many command buffers as
// fences, so buffer i and fence i form slot i and both indices move together.
//
// One frame: [isBusy], getCmdBufferToBegin, record, endCmdBuffer, submit,
// moveToNextCmdBuffer.
// Immediate work: getCmdBufferToBegin, record, endCmdBuffer, submit,
// waitUntilSubmitIsComplete (the indices stay, the slot is free again).
//
// Threads: no lock; one thread at a time. GPU work is ordered only by the
// fences; semaphores are the caller's, in its VkSubmitInfo. The destructor
// does not wait for the GPU: the owner idles the queue first.
// Failures never throw: they print the core's error line and go on.

#include <volk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vyncore {

class Context;

class CommandQueueManager {
public:
    CommandQueueManager(const Context& context, VkDevice device, uint32_t commandBufferCount, uint32_t fenceCount,
                        uint32_t queueFamilyIndex, VkQueue queue, VkCommandPoolCreateFlags poolFlags,
                        const std::string& name);
    CommandQueueManager(const CommandQueueManager&) = delete;
    CommandQueueManager& operator=(const CommandQueueManager&) = delete;
    // Runs the remaining completion callbacks, destroys fences, command
    // buffers and pool, and releases the keep-alive objects.
    ~CommandQueueManager();

    // Waits (without limit) for the current slot's fence when it is busy,
    // resets and begins its command buffer for one-time submission; returns
    // the buffer and the slot index.
    std::pair<VkCommandBuffer, uint32_t> getCmdBufferToBegin();
    void endCmdBuffer(VkCommandBuffer commandBuffer);
    // Submits `info` with the current slot's fence. When vkQueueSubmit fails
    // the slot is not marked submitted and its fence is replaced by a
    // signalled one, so that the next wait on the slot returns; the result is
    // returned (and printed) either way.
    VkResult submit(const VkSubmitInfo* info);
    // The current slot's fence has not signalled.
    bool isBusy() const;
    // Waits up to UINT32_MAX ns for the current slot's submission (on a
    // timeout: "Timeout! " and a device-wide wait), then releases the slot's
    // keep-alive objects and runs its completion callbacks. Returns at once
    // when the slot has no submission.
    void waitUntilSubmitIsComplete();
    void moveToNextCmdBuffer();
    // Kept alive until the current slot's submission is waited for.
    void keepAliveUntilComplete(std::shared_ptr<void> object);
    // Run once, after the current slot's submission is waited for (or at
    // destruction).
    void addCompletionCallback(std::function<void()> callback);
    // Like getCmdBufferToBegin, but always waits for the fence (time-limited).
    std::pair<VkCommandBuffer, uint32_t> beginAfterWait();
    // One more primary buffer from the pool, outside the ring; not freed by
    // the manager (it goes with the pool).
    VkCommandBuffer allocateCommandBuffer();
    void endCommandBuffer(VkCommandBuffer commandBuffer);

    uint32_t currentIndex() const { return _fenceCurrentIndex; }
    uint32_t fenceCount() const { return _fenceCount; }
    uint32_t queueFamilyIndex() const { return _queueFamilyIndex; }
    VkQueue queue() const { return _queue; }
    VkFence currentFence() const { return _fences[_fenceCurrentIndex]; }

private:
    void _resetAndBegin();
    void _runCompletionCallbacks(size_t slot);
    // Destroys the current fence and makes a signalled one in its place.
    void _replaceCurrentFence();

    uint32_t _fenceCount = 0;
    uint32_t _queueFamilyIndex = 0;
    VkQueue _queue = VK_NULL_HANDLE;
    const VolkDeviceTable* _dispatch = nullptr;
    VkDevice _device = VK_NULL_HANDLE;
    VkCommandPool _commandPool = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> _commandBuffers;
    uint32_t _commandBufferCurrentIndex = 0;
    std::vector<VkFence> _fences;
    uint32_t _fenceCurrentIndex = 0;
    std::vector<bool> _submitted;
    std::vector<std::vector<std::shared_ptr<void>>> _keepAlive;
    std::vector<std::vector<std::function<void()>>> _completionCallbacks;
};

} // namespace vyncore
