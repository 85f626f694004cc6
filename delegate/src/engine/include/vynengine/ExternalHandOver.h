#pragma once
// ExternalHandOver: hands images the engine shares with another API (an
// OpenGL host) over to it and takes them back, on the context's graphics
// queue. A ring of command buffers; each submission keeps what it was given
// alive until its slot comes round again. Images enter and leave the other
// API in the general layout through the external queue family; binary
// semaphores order the two sides.
//
// The rendering thread; nothing else may submit to the graphics queue
// meanwhile.

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vyncore {
class CommandQueueManager;
class Context;
class Texture;
} // namespace vyncore

namespace vynengine {

// One shared image of a hand-over.
struct ExternalImage {
    std::shared_ptr<vyncore::Texture> target; // the image the other API sees
    // Copied into `target` before the release when it is another image.
    std::shared_ptr<vyncore::Texture> source;
    VkSemaphore semaphore = VK_NULL_HANDLE; // signalled by a release, waited on by a reacquire
};

class ExternalHandOver final {
public:
    ExternalHandOver(std::shared_ptr<vyncore::Context> context, uint32_t slots);
    // Waits for the queue to be idle.
    ~ExternalHandOver();
    ExternalHandOver(const ExternalHandOver&) = delete;
    ExternalHandOver& operator=(const ExternalHandOver&) = delete;

    // Copies each source into its target, releases the targets to the other
    // API and signals their semaphores.
    void Release(std::span<const ExternalImage> images, std::shared_ptr<const void> keepAlive);
    // Takes the targets back into their tracked layouts once each semaphore
    // signals.
    void Reacquire(std::span<const ExternalImage> images, std::shared_ptr<const void> keepAlive);

    // Submissions that found their slot still busy.
    uint64_t Waits() const { return _waits; }

private:
    VkCommandBuffer _Begin(std::shared_ptr<const void> keepAlive);
    void _Submit(VkCommandBuffer cmd, const std::vector<VkSemaphore>& waits, const std::vector<VkSemaphore>& signals);

    std::shared_ptr<vyncore::Context> _context;
    std::unique_ptr<vyncore::CommandQueueManager> _queue;
    std::vector<std::shared_ptr<const void>> _inFlight;
    size_t _ringIndex = 0;
    uint64_t _waits = 0;
};

} // namespace vynengine
