#pragma once
// HostDeviceLink: a Vulkan host's own device, reached through the host's
// loader, as far as the engine shares images with it — the export of the
// host's image memory, two pairs of binary semaphores (made on the engine's
// device, imported by file descriptor into the host's) that order the host's
// work before and after each engine frame, and the host's half of the
// queue-family transfers. Layouts never change across the hand-over.
//
// Nothing here throws or logs. The rendering thread, which also drives the
// host's device.

#include "vynengine/ExternalMemory.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vyncore {
class Context;
}

namespace vynengine {

class HostDeviceLink final {
public:
    struct Device {
        VkInstance instance = VK_NULL_HANDLE;
        VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkQueue queue = VK_NULL_HANDLE;
        uint32_t queueFamily = 0;
        PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    };
    // One of the host's images and the layout the host keeps it in
    // (undefined: nothing to transfer).
    struct Image {
        VkImage image = VK_NULL_HANDLE;
        VkFormat format = VK_FORMAT_UNDEFINED;
        VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    };

    // Null when the host's loader gives no vkGetDeviceProcAddr or the device
    // no vkGetMemoryFdKHR (every handle must be set).
    static std::unique_ptr<HostDeviceLink> Create(const Device& device);
    // Waits for the host's queue before the semaphores go.
    ~HostDeviceLink();
    HostDeviceLink(const HostDeviceLink&) = delete;
    HostDeviceLink& operator=(const HostDeviceLink&) = delete;

    // The host device's identity; empty when its instance cannot say.
    std::optional<VkPhysicalDeviceIDProperties> Identity() const;
    // A descriptor of a block of the host's memory; empty on failure.
    UniqueFd ExportMemory(VkDeviceMemory memory) const;

    // Once, with the engine's context: false with "cannot load the host's
    // Vulkan device functions", "binary semaphores cannot be shared with the
    // host" or "semaphore export or import failed", nothing left behind.
    bool LinkSemaphores(std::shared_ptr<vyncore::Context> engine, std::string& error);
    bool IsLinked() const { return static_cast<bool>(_engine); }
    // What the engine's frame submission waits on and signals.
    VkSemaphore EngineWaitSemaphore() const;
    VkSemaphore EngineSignalSemaphore() const;

    // The host's command buffer: give the images to the engine, take them back.
    void RecordRelease(VkCommandBuffer cmd, std::span<const Image> images) const;
    void RecordAcquire(VkCommandBuffer cmd, std::span<const Image> images) const;
    // The host's queue: signal the engine's wait semaphore, or wait on the
    // engine's signal.
    VkResult SignalEngine() const;
    VkResult WaitForEngine() const;
    void WaitIdle() const;

private:
    explicit HostDeviceLink(const Device& device) : _device(device) {}
    void _RecordTransfer(VkCommandBuffer cmd, std::span<const Image> images, bool release) const;
    bool _MakePair(std::unique_ptr<ExportedSemaphore>& engine, VkSemaphore* host);
    void _DestroySemaphores();

    Device _device;
    PFN_vkGetDeviceProcAddr _getDeviceProcAddr = nullptr;
    PFN_vkGetMemoryFdKHR _getMemoryFd = nullptr;
    PFN_vkQueueWaitIdle _queueWaitIdle = nullptr;
    PFN_vkCmdPipelineBarrier _cmdPipelineBarrier = nullptr;
    PFN_vkQueueSubmit _queueSubmit = nullptr;
    PFN_vkCreateSemaphore _createSemaphore = nullptr;
    PFN_vkDestroySemaphore _destroySemaphore = nullptr;
    PFN_vkImportSemaphoreFdKHR _importSemaphoreFd = nullptr;
    std::shared_ptr<vyncore::Context> _engine;
    std::unique_ptr<ExportedSemaphore> _engineWait;   // host-ready pair, engine side
    std::unique_ptr<ExportedSemaphore> _engineSignal; // render-done pair, engine side
    VkSemaphore _hostSignal = VK_NULL_HANDLE; // shares _engineWait's payload
    VkSemaphore _hostWait = VK_NULL_HANDLE;   // shares _engineSignal's payload
};

} // namespace vynengine
