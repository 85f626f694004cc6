/*
 * Lets the engine and the host's Vulkan device work on the same image memory. Create builds the
 * link from the host's handles, Attach ties it to one engine context on the same GPU, and only
 * then can images be made. In a frame, BeginFrame releases the images and signals the engine, the
 * engine's own commands acquire and release them, and EndFrame waits for the engine and takes them
 * back. An image keeps a plain pointer to its host, so the host must outlive it.
 */
#include "VulkanHost.h"

#include <vynengine/ExternalMemory.h>
#include <vynengine/HostDeviceLink.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace pxr {

namespace {

// Same device and driver, and the same LUID when both report one.
bool _SameDevice(std::optional<VkPhysicalDeviceIDProperties> const& engine,
                 std::optional<VkPhysicalDeviceIDProperties> const& host)
{
    // An identity that could not be read counts as a mismatch.
    if (!engine || !host) {
        return false;
    }
    if (engine->deviceLUIDValid && host->deviceLUIDValid &&
        std::memcmp(engine->deviceLUID, host->deviceLUID, VK_LUID_SIZE) != 0) {
        return false;
    }
    // Vulkan requires matching device and driver UUIDs to share opaque memory handles, so the same
    // GPU under another driver is refused.
    return std::memcmp(engine->deviceUUID, host->deviceUUID, VK_UUID_SIZE) == 0 &&
           std::memcmp(engine->driverUUID, host->driverUUID, VK_UUID_SIZE) == 0;
}

} // namespace

// Describes the image only: the memory handle is left out, and Image::Create supplies it through
// an export callback.
vynengine::HostImageMemory HdTavikHostImageMemory(HdTavikSharedImageInfo const& host)
{
    vynengine::HostImageMemory memory;
    memory.format = host.format;
    memory.flags = host.flags;
    memory.usage = host.usage;
    memory.extent = {host.extent.width, host.extent.height};
    memory.layout = host.layout;
    memory.memoryType = host.memoryType;
    memory.offset = host.offset;
    memory.allocationSize = host.allocationSize;
    memory.dedicated = host.dedicated;
    return memory;
}

std::unique_ptr<HdTavikVulkanHost> HdTavikVulkanHost::Create(HdTavikRendererCreateInfo const& device)
{
    // The queue family index is not tested, because 0 is a valid index.
    if (!device.instance || !device.physicalDevice || !device.device || !device.queue ||
        !device.getInstanceProcAddr) {
        return nullptr;
    }
    std::unique_ptr<vynengine::HostDeviceLink> link = vynengine::HostDeviceLink::Create(
        {device.instance, device.physicalDevice, device.device, device.queue, device.queueFamilyIndex,
         device.getInstanceProcAddr});
    if (!link) {
        return nullptr;
    }
    return std::unique_ptr<HdTavikVulkanHost>(new HdTavikVulkanHost(device, std::move(link)));
}

HdTavikVulkanHost::HdTavikVulkanHost(HdTavikRendererCreateInfo device, std::unique_ptr<vynengine::HostDeviceLink> link)
    : _device(std::move(device)), _link(std::move(link))
{
}

// The link waits for the host's queue before its semaphores go.
HdTavikVulkanHost::~HdTavikVulkanHost() = default;

bool HdTavikVulkanHost::MatchesDevice(VkPhysicalDevice engineDevice,
                                      vyncore::VolkInstanceTable const& engineInstance) const
{
    return _SameDevice(vynengine::PhysicalDeviceIdentity(engineDevice, engineInstance), _link->Identity());
}

bool HdTavikVulkanHost::Attach(std::shared_ptr<vyncore::Context> const& context, std::string& error)
{
    // A second call never relinks: the semaphores stay with the first context.
    if (IsAttached()) {
        return context == _context;
    }
    if (!context) {
        error = "TAVIK's device lacks external file descriptor extensions";
        return false;
    }
    if (!_SameDevice(vynengine::PhysicalDeviceIdentity(*context), _link->Identity())) {
        error = "TAVIK and the HgiVulkan host use different GPUs or drivers";
        return false;
    }
    if (!vynengine::HasExternalFdFunctions(*context)) {
        error = "TAVIK's device lacks external file descriptor extensions";
        return false;
    }
    if (!_link->LinkSemaphores(context, error)) {
        return false;
    }
    // Set last, because IsAttached reads it: after any refusal above, the host still counts as
    // unattached.
    _context = context;
    return true;
}

VkSemaphore HdTavikVulkanHost::EngineWaitSemaphore() const
{
    return _link->EngineWaitSemaphore();
}

VkSemaphore HdTavikVulkanHost::EngineSignalSemaphore() const
{
    return _link->EngineSignalSemaphore();
}

void HdTavikVulkanHost::Acquire(VkCommandBuffer cmd, Image& image) const
{
    // The engine's half of the transfer; the host's half is the release recorded in BeginFrame.
    // Release below is in turn matched by the host's acquire in EndFrame.
    image.Engine().Acquire(cmd);
}

void HdTavikVulkanHost::Release(VkCommandBuffer cmd, Image& image) const
{
    image.Engine().Release(cmd);
}

void HdTavikVulkanHost::WaitForHost(Image& image) const
{
    // The wait comes first, so the host's queue has finished with the image before the engine's
    // record of its layout is reset.
    WaitHostIdle();
    image.Engine().AssumeHostLayout();
}

void HdTavikVulkanHost::_HostTransfers(std::span<Image* const> images, bool release) const
{
    VkCommandBuffer const cmd = _device.acquireCommands ? _device.acquireCommands() : VK_NULL_HANDLE;
    if (!cmd) {
        return;
    }
    std::vector<vynengine::HostDeviceLink::Image> hostImages;
    // The entries are dereferenced unchecked, so the span must hold no null pointers.
    for (Image const* image : images) {
        hostImages.push_back({image->Host().image, image->Host().format, image->HostLayout()});
    }
    if (release) {
        _link->RecordRelease(cmd, hostImages);
    } else {
        _link->RecordAcquire(cmd, hostImages);
    }
}

VkResult HdTavikVulkanHost::BeginFrame(std::span<Image* const> images)
{
    // Tested before anything is recorded, so a refused frame leaves the images with the host and
    // signals nothing.
    if (!IsAttached() || _framesBlocked) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    // The order matters: the release is recorded, the host is told to flush its commands, and only
    // then is the engine signalled, so the signal follows the release.
    _HostTransfers(images, true);
    if (_device.flush) {
        _device.flush();
    }
    return _link->SignalEngine();
}

VkResult HdTavikVulkanHost::EndFrame(std::span<Image* const> images)
{
    // The wait on the engine precedes the host's acquire, so the host takes the images back after
    // the engine's work.
    VkResult const result = _link->WaitForEngine();
    // The render-done semaphore stays signalled: signalling it again would be
    // invalid, so no further frame may use the pair.
    if (result != VK_SUCCESS) {
        _framesBlocked = true;
    }
    // Recorded even when the wait failed; the caller learns of the failure from the returned
    // result.
    _HostTransfers(images, false);
    return result;
}

void HdTavikVulkanHost::WaitHostIdle() const
{
    _link->WaitIdle();
}

HdTavikVulkanHost::Image::Image() = default;

std::shared_ptr<HdTavikVulkanHost::Image> HdTavikVulkanHost::Image::Create(HdTavikVulkanHost& host,
                                                                           HdTavikSharedImageRequest const& request,
                                                                           std::string& error)
{
    // The import below needs the host's engine context, which exists only once attached.
    if (!host.IsAttached()) {
        error = "TAVIK is not attached to the HgiVulkan host";
        return nullptr;
    }
    std::shared_ptr<Image> image(new Image());
    image->_owner = &host;
    // The callback's own error text is kept; the general one is used only when it left none.
    if (!host._device.createImage || !host._device.createImage(request, &image->_host, &error)) {
        if (error.empty()) {
            error = "host interop texture creation failed";
        }
        return nullptr;
    }
    // Set only once the host has made the image, so that the destructor hands back nothing that
    // was never created.
    image->_hostMade = true;
    vynengine::HostDeviceLink const& link = *host._link;
    VkDeviceMemory const block = image->_host.memory;
    // The export callback holds the link by reference and the memory handle by value; the link
    // belongs to the host object.
    image->_engine =
        vynengine::ImportedImage::Create(host._context, HdTavikHostImageMemory(image->_host), request.format,
                                         [&link, block] { return link.ExportMemory(block); }, error);
    if (!image->_engine) {
        return nullptr; // the destructor gives the host's image back
    }
    return image;
}

HdTavikVulkanHost::Image::~Image()
{
    // The engine's import is dropped before the host destroys the image and memory behind it.
    _engine.reset();
    if (_hostMade && _owner && _owner->_device.destroyImage) {
        _owner->_device.destroyImage(_host);
    }
}

VkImage HdTavikVulkanHost::Image::EngineImage() const
{
    return _engine ? _engine->Image() : VK_NULL_HANDLE;
}

std::shared_ptr<vyncore::Texture> const& HdTavikVulkanHost::Image::Texture() const
{
    // The function returns a reference, so the empty case needs an object that outlives the call.
    static std::shared_ptr<vyncore::Texture> const none;
    return _engine ? _engine->Texture() : none;
}

} // namespace pxr
