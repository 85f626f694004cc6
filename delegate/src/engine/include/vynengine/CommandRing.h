#pragma once
// CommandRing: the command buffers a host of the engine submits through — a
// ring of frame slots on the context's graphics queue, one-off submissions
// that wait, one frame of the renderer into four output images, and CPU
// read-back of an image. It owns the queue's command pool and fences and
// keeps each frame's images and transient objects alive until the slot
// comes round again.
//
// One thread at a time (the host's rendering thread); nothing else may
// submit to the context's graphics queue meanwhile.

#include "vynengine/Frame.h"

#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace vyncore {
class CommandQueueManager;
class Context;
class Texture;
} // namespace vyncore

namespace vynengine {

class Renderer; // Renderer.h

// What a host adds to a frame: commands around the engine's (image
// hand-overs) and semaphores for the submission. Every member may be empty.
struct FrameHandOver {
    // Before output `index`'s transition to its attachment layout.
    std::function<void(VkCommandBuffer, size_t index)> acquire;
    // After the engine's commands, with the outputs' layouts updated.
    std::function<void(VkCommandBuffer)> release;
    // Right before the submission: the semaphores it waits on and signals
    // (VK_NULL_HANDLE: none).
    std::function<std::pair<VkSemaphore, VkSemaphore>()> beginSubmit;
    // Right after it, with its result.
    std::function<void(VkResult)> endSubmit;
};

class CommandRing final {
public:
    // `slots` frames may be in flight (at least 1).
    CommandRing(std::shared_ptr<vyncore::Context> context, uint32_t slots);
    // Waits for the queue to be idle.
    ~CommandRing();
    CommandRing(const CommandRing&) = delete;
    CommandRing& operator=(const CommandRing&) = delete;

    // Records, submits and waits; the ring does not advance. A buffer copy
    // first waits for a busy slot (counted in BufferSlotWaitMs) and counts
    // its fence wait in BufferFenceWaitMs.
    void SubmitImmediate(const std::function<void(VkCommandBuffer)>& record, bool bufferCopy);
    // Records `request` with the outputs colour, depth, primId and
    // instanceId into the current slot, submits it and advances the ring.
    // The outputs go to colour (depth: depth-stencil) attachment layout
    // first; their tracked layouts follow what the engine left them in. The
    // request's output images are filled in here. When recording throws,
    // nothing is submitted, the outputs keep the layouts they had and the
    // exception propagates.
    void RenderFrame(Renderer& renderer, FrameRequest& request,
                     const std::array<std::shared_ptr<vyncore::Texture>, 4>& outputs,
                     const FrameHandOver& handOver = {});
    // Mip 0, layer 0 of the image, tightly packed, into `out`; an image
    // never rendered is left in transfer-source layout.
    void Readback(vyncore::Texture& texture, std::span<uint8_t> out);
    void WaitIdle() const;

    // The slot the next RenderFrame records into.
    uint32_t FrameIndex() const { return _frameIndex; }
    double BufferSlotWaitMs() const { return _bufferSlotWaitMs; }
    double BufferFenceWaitMs() const { return _bufferFenceWaitMs; }
    // Frames that found their slot still busy.
    uint64_t RenderSlotWaits() const { return _renderSlotWaits; }

private:
    struct FrameLifetime {
        std::array<std::shared_ptr<vyncore::Texture>, 4> outputs;
        std::shared_ptr<const void> recordLifetime;
    };

    std::shared_ptr<vyncore::Context> _context;
    std::unique_ptr<vyncore::CommandQueueManager> _queue;
    std::vector<std::shared_ptr<FrameLifetime>> _frameLifetimes;
    uint32_t _frameIndex = 0;
    double _bufferSlotWaitMs = 0.0;
    double _bufferFenceWaitMs = 0.0;
    uint64_t _renderSlotWaits = 0;
};

} // namespace vynengine
