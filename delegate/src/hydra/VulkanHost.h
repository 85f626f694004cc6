#pragma once
// HdTavikVulkanHost: the engine's attachment to the host's own Vulkan device,
// so AOV images can live in memory the host allocated and be rendered by the
// engine without CPU copies. The Vulkan work (memory import, the semaphore
// pairs ordering the host's work before and after each engine frame, the
// queue-family transfers) is the engine's vynengine::HostDeviceLink and
// vynengine::ImportedImage; this class decides when, over the host's image
// callbacks and command buffers, and words the refusals.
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
#include <vector>

namespace vyncore {
class Context;
class Texture;
struct VolkInstanceTable;
} // namespace vyncore

namespace vynengine {
class HostDeviceLink;
class ImportedImage;
struct HostImageMemory;
} // namespace vynengine

namespace pxr {

// The host's device and its image callbacks are the entry's
// HdTavikRendererCreateInfo (device, queue and getInstanceProcAddr given);
// its images are HdTavikSharedImageInfo, asked for with
// HdTavikSharedImageRequest.

// The entry's record of a host image as the engine's import reads it (the
// engine sits below the entry's headers).
vynengine::HostImageMemory HdTavikHostImageMemory(HdTavikSharedImageInfo const& host);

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
    VkSemaphore EngineWaitSemaphore() const;
    VkSemaphore EngineSignalSemaphore() const;
    void WaitHostIdle() const;
    // Waits for the host's queue; the image is then in the layout the host
    // keeps it in.
    void WaitForHost(Image& image) const;

    HdTavikRendererCreateInfo const& Device() const { return _device; }

private:
    HdTavikVulkanHost(HdTavikRendererCreateInfo device, std::unique_ptr<vynengine::HostDeviceLink> link);
    // The host's half of a frame's transfers, in its own command buffer.
    void _HostTransfers(std::span<Image* const> images, bool release) const;

    HdTavikRendererCreateInfo _device;
    std::unique_ptr<vynengine::HostDeviceLink> _link;
    std::shared_ptr<vyncore::Context> _context;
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
    VkImage EngineImage() const;
    std::shared_ptr<vyncore::Texture> const& Texture() const;
    vynengine::ImportedImage& Engine() const { return *_engine; }

private:
    Image();

    HdTavikVulkanHost* _owner = nullptr;
    HdTavikSharedImageInfo _host;
    bool _hostMade = false;
    std::unique_ptr<vynengine::ImportedImage> _engine;
};

} // namespace pxr
