#pragma once
// HdTavikVulkanHost: the engine's attachment to the host's own Vulkan device,
// so AOV images can live in memory the host allocated and be rendered by the
// engine without CPU copies. Two pairs of binary semaphores, made on the
// engine's device and imported by file descriptor into the host's, order the
// host's work on the images before and after each engine frame; image
// ownership moves through the external queue family, layouts never change
// across the hand-over.
//
// Who calls it: the engine adapter creates and attaches it once (a failed
// attach means every AOV goes through the CPU) and drives the per-frame
// calls; render buffers create the shared images. All on the renderer's
// thread, which also drives the host's device. Nothing here throws or logs:
// failures return false or null with a fixed text in `error`.

#include <hdTavik/Entry.h>

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vyncore {
class Context;
class Texture;
struct VolkInstanceTable;
} // namespace vyncore

namespace pxr {

// The host's device and its image callbacks are the entry's
// HdTavikRendererCreateInfo (device, queue and getInstanceProcAddr given);
// its images are HdTavikSharedImageInfo, asked for with
// HdTavikSharedImageRequest.

// Imports the host image's memory block into a new image on the engine's
// device and binds it at the host's offset. The exported file descriptor is
// closed on every failure and belongs to Vulkan after a successful import.
bool HdTavikImportHostImage(vyncore::Context& engine, VkDevice hostDevice, PFN_vkGetMemoryFdKHR hostGetMemoryFd,
                            HdTavikSharedImageInfo const& host, VkFormat format, VkImage* image,
                            VkDeviceMemory* memory, std::string& error);

class HdTavikVulkanHost final {
public:
    class Image;

    // Null when a handle is missing or the host device lacks vkGetMemoryFdKHR.
    static std::unique_ptr<HdTavikVulkanHost> Create(HdTavikRendererCreateInfo const& device);
    ~HdTavikVulkanHost();
    HdTavikVulkanHost(HdTavikVulkanHost const&) = delete;
    HdTavikVulkanHost& operator=(HdTavikVulkanHost const&) = delete;

    // The engine's device filter: same device and driver UUIDs (and LUIDs
    // when both report one).
    bool MatchesDevice(VkPhysicalDevice engineDevice, vyncore::VolkInstanceTable const& engineInstance) const;
    // Once, right after the engine's context exists; again with the same
    // context: true; with another: false, `error` untouched.
    bool Attach(std::shared_ptr<vyncore::Context> const& context, std::string& error);
    bool IsAttached() const { return static_cast<bool>(_context); }

    // Engine command buffer: take the image from the host, give it back.
    void Acquire(VkCommandBuffer cmd, Image& image) const;
    void Release(VkCommandBuffer cmd, Image& image) const;
    // Host side of one frame, around the engine's submission. BeginFrame
    // signals the engine's wait semaphore; when it fails the engine must not
    // wait on it. EndFrame consumes the engine's signal; when it fails the
    // semaphore stays signalled and no later frame may signal it again, so
    // the host refuses further frames (FramesBlocked).
    VkResult BeginFrame(std::span<Image* const> images);
    VkResult EndFrame(std::span<Image* const> images);
    bool FramesBlocked() const { return _framesBlocked; }
    // After an engine submission that failed between the two halves.
    void BlockFrames() { _framesBlocked = true; }
    VkSemaphore EngineWaitSemaphore() const { return _engineWait; }
    VkSemaphore EngineSignalSemaphore() const { return _engineSignal; }
    void WaitHostIdle() const;
    // Waits for the host's queue; the image is then in the layout the host
    // keeps it in.
    void WaitForHost(Image& image) const;

    HdTavikRendererCreateInfo const& Device() const { return _device; }

private:
    explicit HdTavikVulkanHost(HdTavikRendererCreateInfo device);
    void _HostBarrier(VkCommandBuffer cmd, std::span<Image* const> images, bool release) const;
    void _DestroySemaphores();

    HdTavikRendererCreateInfo _device;
    std::shared_ptr<vyncore::Context> _context;
    PFN_vkGetMemoryFdKHR _getMemoryFd = nullptr;
    PFN_vkQueueWaitIdle _queueWaitIdle = nullptr;
    PFN_vkCmdPipelineBarrier _cmdPipelineBarrier = nullptr;
    PFN_vkQueueSubmit _queueSubmit = nullptr;
    PFN_vkCreateSemaphore _createSemaphore = nullptr;
    PFN_vkDestroySemaphore _destroySemaphore = nullptr;
    PFN_vkImportSemaphoreFdKHR _importSemaphoreFd = nullptr;
    VkSemaphore _engineWait = VK_NULL_HANDLE;   // host-ready pair, engine side
    VkSemaphore _engineSignal = VK_NULL_HANDLE; // render-done pair, engine side
    VkSemaphore _hostSignal = VK_NULL_HANDLE;   // shares _engineWait's payload
    VkSemaphore _hostWait = VK_NULL_HANDLE;     // shares _engineSignal's payload
    bool _framesBlocked = false;
};

// One AOV image shared with the host, held by its render buffer.
class HdTavikVulkanHost::Image final {
public:
    // Empty with a text in `error` on failure; nothing is left behind.
    static std::shared_ptr<Image> Create(HdTavikVulkanHost& host, HdTavikSharedImageRequest const& request,
                                         std::string& error);
    ~Image();
    Image(Image const&) = delete;
    Image& operator=(Image const&) = delete;

    HdTavikSharedImageInfo const& Host() const { return _host; }
    VkImageLayout HostLayout() const { return _host.layout; }
    VkImage EngineImage() const { return _engineImage; }
    std::shared_ptr<vyncore::Texture> const& Texture() const { return _texture; }

private:
    Image() = default;

    HdTavikVulkanHost* _owner = nullptr;
    std::shared_ptr<vyncore::Context> _context;
    HdTavikSharedImageInfo _host;
    bool _hostMade = false;
    VkImage _engineImage = VK_NULL_HANDLE;
    VkDeviceMemory _engineMemory = VK_NULL_HANDLE;
    std::shared_ptr<vyncore::Texture> _texture;
};

} // namespace pxr
