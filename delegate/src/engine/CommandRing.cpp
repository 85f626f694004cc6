/*
 * Runs GPU work on the graphics queue through a ring of command buffers, with one FrameLifetime
 * per slot holding what that slot's frame uses. RenderFrame records a frame, submits it without
 * waiting for it and advances the ring, while SubmitImmediate waits for its work and leaves the
 * ring where it is. Readback builds on SubmitImmediate. The layout stored in each texture must
 * match what the recorded barriers leave behind, so both paths update or restore it.
 */
#include "vynengine/CommandRing.h"

#include "vynengine/ImageBarriers.h"
#include "vynengine/Renderer.h"

#include "Buffer.h"
#include "CommandQueueManager.h"
#include "Context.h"
#include "Texture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace vynengine {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void transition(const vyncore::Context& context, VkCommandBuffer cmd, const vyncore::Texture& texture,
                VkImageLayout from, VkImageLayout to)
{
    // Covers mip 0 and layer 0 only, and leaves the texture's stored layout alone: callers that
    // change the layout for good must call setLayout themselves.
    RecordFullImageBarrier(context, cmd, texture.image(), from, to, {ImageAspect(texture.format()), 0, 1, 0, 1});
}

} // namespace

// At least one slot is made even when 0 is asked for, which also keeps the modulo in RenderFrame
// from dividing by zero.
CommandRing::CommandRing(std::shared_ptr<vyncore::Context> context, uint32_t slots)
    : _context(std::move(context)), _frameLifetimes(std::max(1u, slots))
{
    if (!_context) {
        throw std::invalid_argument("CommandRing: no context");
    }
    const uint32_t count = static_cast<uint32_t>(_frameLifetimes.size());
    _queue = std::make_unique<vyncore::CommandQueueManager>(
        *_context, _context->device(), count, count, _context->graphicsQueueFamily(), _context->graphicsQueue(),
        VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, "");
}

CommandRing::~CommandRing()
{
    // The GPU may still be using the frames' resources, so the wait must precede their release.
    WaitIdle();
    for (auto slot = _frameLifetimes.rbegin(); slot != _frameLifetimes.rend(); ++slot) {
        slot->reset();
    }
    _queue.reset();
}

void CommandRing::WaitIdle() const
{
    _context->vk().vkQueueWaitIdle(_context->graphicsQueue());
}

void CommandRing::SubmitImmediate(const std::function<void(VkCommandBuffer)>& record, bool bufferCopy)
{
    // Buffer copies wait for earlier work here, apart from their own completion below, so that the
    // two times are counted separately.
    if (bufferCopy && _queue->isBusy()) {
        const auto start = Clock::now();
        _queue->waitUntilSubmitIsComplete();
        _bufferSlotWaitMs += msSince(start);
    }
    const VkCommandBuffer cmd = _queue->getCmdBufferToBegin().first;
    record(cmd);
    _queue->endCmdBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    _queue->submit(&submit);
    const auto start = Clock::now();
    // The ring is not advanced after this wait, so _frameIndex stays in step with the queue's
    // current command buffer.
    _queue->waitUntilSubmitIsComplete();
    if (bufferCopy) {
        _bufferFenceWaitMs += msSince(start);
    }
}

void CommandRing::RenderFrame(Renderer& renderer, FrameRequest& request,
                              const std::array<std::shared_ptr<vyncore::Texture>, 4>& outputs,
                              const FrameHandOver& handOver)
{
    if (_queue->isBusy()) {
        ++_renderSlotWaits;
    }
    const VkCommandBuffer cmd = _queue->getCmdBufferToBegin().first;
    const uint32_t slot = _frameIndex;
    // Releases what the slot's previous frame kept alive. This comes after the command buffer is
    // obtained for reuse, not before.
    _frameLifetimes[slot].reset();

    auto lifetime = std::make_shared<FrameLifetime>();
    std::array<VkImageLayout, 4> entryLayouts{};
    try {
        for (size_t i = 0; i < 4; ++i) {
            const std::shared_ptr<vyncore::Texture>& texture = outputs[i];
            lifetime->outputs[i] = texture;
            // Taken before the acquire callback and any barrier, as the layout to put back if
            // recording fails.
            entryLayouts[i] = texture->layout();
            if (handOver.acquire) {
                handOver.acquire(cmd, i);
            }
            const VkImageLayout layout =
                i == 1 ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            // The layout is read again here, so one set by the acquire callback is the one the
            // barrier starts from. Output 1 is the depth target; the other three are colour.
            transition(*_context, cmd, *texture, texture->layout(), layout);
            texture->setLayout(layout);
            FrameOutput& output = request.outputs[i];
            output.image = texture->image();
            output.view = texture->defaultView();
            output.format = static_cast<uint32_t>(texture->format());
            output.width = texture->extents().width;
            output.height = texture->extents().height;
            output.layout = static_cast<uint32_t>(layout);
        }
        RecordResult result = renderer.Record(cmd, request, slot);
        // Record may leave the images in other layouts than it was given, so the stored ones
        // follow its result.
        for (size_t i = 0; i < 4; ++i) {
            lifetime->outputs[i]->setLayout(static_cast<VkImageLayout>(result.outputLayouts[i]));
        }
        lifetime->recordLifetime = std::move(result.keepAlive);
        if (handOver.release) {
            handOver.release(cmd);
        }
    } catch (...) {
        // Nothing of this frame runs: the images keep the layouts they had,
        // and the begun command buffer is closed unsubmitted so the next
        // frame can begin it again.
        for (size_t i = 0; i < 4; ++i) {
            // Outputs the loop had not reached are still null. A failure at index 2 restores 0, 1
            // and 2 and skips 3.
            if (lifetime->outputs[i]) {
                lifetime->outputs[i]->setLayout(entryLayouts[i]);
            }
        }
        _queue->endCmdBuffer(cmd);
        throw;
    }
    _queue->endCmdBuffer(cmd);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    // Called only once recording has succeeded, so a frame that throws while recording never takes
    // the semaphores. Null handles leave the submit without a wait or a signal.
    const auto [wait, signal] =
        handOver.beginSubmit ? handOver.beginSubmit() : std::pair<VkSemaphore, VkSemaphore>{};
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    if (wait != VK_NULL_HANDLE) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &wait;
        submit.pWaitDstStageMask = &waitStage;
    }
    if (signal != VK_NULL_HANDLE) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &signal;
    }
    const VkResult submitted = _queue->submit(&submit);
    // The callback receives the result whether or not the submit succeeded.
    if (handOver.endSubmit) {
        handOver.endSubmit(submitted);
    }
    // Held until the ring returns to this slot. With 2 slots the index runs 0, 1, 0, moving
    // together with the queue's command buffer.
    _frameLifetimes[slot] = std::move(lifetime);
    _queue->moveToNextCmdBuffer();
    _frameIndex = (slot + 1) % static_cast<uint32_t>(_frameLifetimes.size());
}

void CommandRing::Readback(vyncore::Texture& texture, std::span<uint8_t> out)
{
    const std::shared_ptr<vyncore::Buffer> buffer =
        _context->createReadbackBuffer(out.size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT, "");
    const VkImageLayout layout = texture.layout();
    SubmitImmediate(
        [&](VkCommandBuffer cmd) {
            transition(*_context, cmd, texture, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            // A copy names one aspect: the depth of a depth-stencil image.
            const VkImageAspectFlags aspect = ImageAspect(texture.format()) & ~VK_IMAGE_ASPECT_STENCIL_BIT;
            // The row length stays 0, meaning tightly packed rows, so out must have room for the
            // whole of mip 0: a 4 x 4 image of 4-byte texels needs 64 bytes.
            VkBufferImageCopy region{};
            region.imageSubresource = {aspect, 0, 0, 1};
            region.imageExtent = texture.extents();
            _context->vk().vkCmdCopyImageToBuffer(cmd, texture.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                  buffer->buffer(), 1, &region);
            // An image never rendered has no layout to return to.
            if (layout != VK_IMAGE_LAYOUT_UNDEFINED) {
                transition(*_context, cmd, texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout);
            }
        },
        false);
    // In the other case the image is back in its former layout, and the stored one is still right.
    if (layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        texture.setLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    }
    const void* mapped = buffer->map();
    // Makes the GPU's writes visible to the host where the memory is not coherent, so it must come
    // before the memcpy.
    buffer->invalidate(0, out.size());
    std::memcpy(out.data(), mapped, out.size());
    buffer->unmap();
}

} // namespace vynengine
