/*
 * Runs a ring of command buffers on one queue, each slot pairing a buffer with the fence that
 * tells when its GPU work is over. A caller begins the current slot's buffer, records, ends and
 * submits; submit arms the fence, and the next begin on that slot waits for it. Destruction aside,
 * only waitUntilSubmitIsComplete releases a slot's kept objects and runs its callbacks. The
 * indices that select the slot change only in moveToNextCmdBuffer.
 */
#include "CommandQueueManager.h"

#include "Context.h"
#include "VulkanError.h"

#include <iostream>

namespace vyncore {

// Keeps a pointer into the context's device table, so the context must outlive the manager.
// _submitted starts false for each slot, which makes an early waitUntilSubmitIsComplete return at
// once.
CommandQueueManager::CommandQueueManager(const Context& context, VkDevice device, uint32_t commandBufferCount,
                                         uint32_t fenceCount, uint32_t queueFamilyIndex, VkQueue queue,
                                         VkCommandPoolCreateFlags poolFlags, const std::string& /*name*/)
    : _fenceCount(fenceCount), _queueFamilyIndex(queueFamilyIndex), _queue(queue), _dispatch(&context.vk()),
      _device(device), _submitted(fenceCount, false), _keepAlive(fenceCount), _completionCallbacks(fenceCount)
{
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = poolFlags;
    poolInfo.queueFamilyIndex = queueFamilyIndex;
    VYN_REPORT_IF_FAILED(_dispatch->vkCreateCommandPool(_device, &poolInfo, nullptr, &_commandPool));

    _commandBuffers.reserve(commandBufferCount);
    for (uint32_t i = 0; i < commandBufferCount; ++i) {
        VkCommandBufferAllocateInfo allocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocInfo.commandPool = _commandPool;
        allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocInfo.commandBufferCount = 1;
        VkCommandBuffer cmdBuffer = VK_NULL_HANDLE;
        VYN_REPORT_IF_FAILED(_dispatch->vkAllocateCommandBuffers(_device, &allocInfo, &cmdBuffer));
        _commandBuffers.push_back(cmdBuffer);
    }

    _fences.reserve(fenceCount);
    for (uint32_t i = 0; i < fenceCount; ++i) {
        VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // Born signalled: the first begin on a slot finds its fence done, whereas an unsignalled
        // fence with no submission behind it would block that begin forever.
        fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        VkFence fence = VK_NULL_HANDLE;
        VYN_REPORT_IF_FAILED(_dispatch->vkCreateFence(_device, &fenceInfo, nullptr, &fence));
        _fences.push_back(fence);
    }
}

CommandQueueManager::~CommandQueueManager()
{
    // Callbacks run while the fences, buffers and pool still exist. The kept objects go later,
    // when the members are destroyed after this body.
    for (size_t slot = 0; slot < _completionCallbacks.size(); ++slot) {
        _runCompletionCallbacks(slot);
    }
    for (VkFence fence : _fences) {
        _dispatch->vkDestroyFence(_device, fence, nullptr);
    }
    for (VkCommandBuffer buffer : _commandBuffers) {
        // A failed allocation left a null handle in the list to keep the indices aligned; there is
        // nothing to free for it.
        if (buffer != VK_NULL_HANDLE) {
            _dispatch->vkFreeCommandBuffers(_device, _commandPool, 1, &buffer);
        }
    }
    _dispatch->vkDestroyCommandPool(_device, _commandPool, nullptr);
}

VkResult CommandQueueManager::submit(const VkSubmitInfo* info)
{
    // vkQueueSubmit needs an unsignalled fence, and a fence may be reset only when no pending
    // submission uses it; the wait in getCmdBufferToBegin sees to that.
    VYN_REPORT_IF_FAILED(_dispatch->vkResetFences(_device, 1, &_fences[_fenceCurrentIndex]));
    const VkResult result = VYN_REPORT_IF_FAILED(_dispatch->vkQueueSubmit(_queue, 1, info, _fences[_fenceCurrentIndex]));
    if (result != VK_SUCCESS) {
        // Nothing will ever signal the reset fence: a wait on this slot would
        // never return. The slot stays free with a fresh signalled fence.
        _replaceCurrentFence();
        return result;
    }
    _submitted[_fenceCurrentIndex] = true;
    return result;
}

void CommandQueueManager::_replaceCurrentFence()
{
    // The host cannot signal an existing fence, only create one signalled, so the fence is swapped
    // for a new one.
    _dispatch->vkDestroyFence(_device, _fences[_fenceCurrentIndex], nullptr);
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkFence fence = VK_NULL_HANDLE;
    VYN_REPORT_IF_FAILED(_dispatch->vkCreateFence(_device, &fenceInfo, nullptr, &fence));
    _fences[_fenceCurrentIndex] = fence;
}

bool CommandQueueManager::isBusy() const
{
    return _dispatch->vkGetFenceStatus(_device, _fences[_fenceCurrentIndex]) != VK_SUCCESS;
}

std::pair<VkCommandBuffer, uint32_t> CommandQueueManager::getCmdBufferToBegin()
{
    if (isBusy()) {
        VYN_REPORT_IF_FAILED(_dispatch->vkWaitForFences(_device, 1, &_fences[_fenceCurrentIndex], VK_TRUE, UINT64_MAX));
    }
    _resetAndBegin();
    return {_commandBuffers[_commandBufferCurrentIndex], _commandBufferCurrentIndex};
}

void CommandQueueManager::_resetAndBegin()
{
    // Resetting a single buffer requires that poolFlags held
    // VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT and that the GPU is done with the buffer,
    // which is why both callers wait first.
    VYN_REPORT_IF_FAILED(_dispatch->vkResetCommandBuffer(_commandBuffers[_commandBufferCurrentIndex], VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT));
    VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    beginInfo.pInheritanceInfo = nullptr;
    VYN_REPORT_IF_FAILED(_dispatch->vkBeginCommandBuffer(_commandBuffers[_commandBufferCurrentIndex], &beginInfo));
}

void CommandQueueManager::endCmdBuffer(VkCommandBuffer commandBuffer)
{
    VYN_REPORT_IF_FAILED(_dispatch->vkEndCommandBuffer(commandBuffer));
}

void CommandQueueManager::moveToNextCmdBuffer()
{
    // With 2 slots the indices go 0, 1, 0. The two moduli are separate, so buffer and fence stay
    // paired only while both counts are equal; neither count may be zero.
    _commandBufferCurrentIndex = (_commandBufferCurrentIndex + 1) % static_cast<uint32_t>(_commandBuffers.size());
    _fenceCurrentIndex = (_fenceCurrentIndex + 1) % _fenceCount;
}

void CommandQueueManager::waitUntilSubmitIsComplete()
{
    if (!_submitted[_fenceCurrentIndex]) {
        return;
    }
    // UINT32_MAX nanoseconds is about 4.29 seconds. On a timeout the device-wide wait takes over
    // before the slot's objects are released.
    const VkResult result = _dispatch->vkWaitForFences(_device, 1, &_fences[_fenceCurrentIndex], VK_TRUE, UINT32_MAX);
    if (result == VK_TIMEOUT) {
        std::cerr << "Timeout! " << std::endl;
        _dispatch->vkDeviceWaitIdle(_device);
    }
    // The flag falls before the callbacks run, so a callback that calls this method again returns
    // at once. The kept objects are released first too, so callbacks must not rely on the slot to
    // hold them.
    _submitted[_fenceCurrentIndex] = false;
    _keepAlive[_fenceCurrentIndex].clear();
    _runCompletionCallbacks(_fenceCurrentIndex);
}

void CommandQueueManager::_runCompletionCallbacks(size_t slot)
{
    // Taken out first: a callback may register another one for a later
    // submission of this slot.
    std::vector<std::function<void()>> callbacks = std::move(_completionCallbacks[slot]);
    _completionCallbacks[slot].clear();
    for (const std::function<void()>& callback : callbacks) {
        callback();
    }
}

void CommandQueueManager::keepAliveUntilComplete(std::shared_ptr<void> object)
{
    _keepAlive[_fenceCurrentIndex].push_back(std::move(object));
}

void CommandQueueManager::addCompletionCallback(std::function<void()> callback)
{
    _completionCallbacks[_fenceCurrentIndex].push_back(std::move(callback));
}

std::pair<VkCommandBuffer, uint32_t> CommandQueueManager::beginAfterWait()
{
    VYN_REPORT_IF_FAILED(_dispatch->vkWaitForFences(_device, 1, &_fences[_fenceCurrentIndex], true, UINT32_MAX));
    _resetAndBegin();
    return {_commandBuffers[_commandBufferCurrentIndex], _commandBufferCurrentIndex};
}

VkCommandBuffer CommandQueueManager::allocateCommandBuffer()
{
    VkCommandBufferAllocateInfo cmdBufferInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cmdBufferInfo.commandPool = _commandPool;
    cmdBufferInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cmdBufferInfo.commandBufferCount = 1;
    // Stays null when the allocation fails, so the caller can test the returned handle.
    VkCommandBuffer cmdBuffer = VK_NULL_HANDLE;
    VYN_REPORT_IF_FAILED(_dispatch->vkAllocateCommandBuffers(_device, &cmdBufferInfo, &cmdBuffer));
    return cmdBuffer;
}

void CommandQueueManager::endCommandBuffer(VkCommandBuffer cmdBuffer)
{
    VYN_REPORT_IF_FAILED(_dispatch->vkEndCommandBuffer(cmdBuffer));
}

} // namespace vyncore
