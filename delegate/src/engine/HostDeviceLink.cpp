/*
 * Connects the host application's Vulkan device to the engine's: it exports host memory as file
 * descriptors, and shares two binary semaphores so that the two devices' queues can order their
 * work. Create loads what memory export needs; LinkSemaphores must then succeed before the
 * barrier, signal and wait calls are used, as it loads their functions and makes the semaphores.
 * Image ownership moves through release and acquire barriers on the host's command buffers, while
 * the semaphores supply the ordering between the queues.
 */
#include "vynengine/HostDeviceLink.h"

#include "vynengine/ImageBarriers.h"

#include <vector>

namespace vynengine {

namespace {

// The host's use of an image is not known here, so the barriers cover every kind of memory access.
constexpr VkAccessFlags kHostAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

template <class Fn>
Fn HostDeviceFunction(PFN_vkGetDeviceProcAddr getDeviceProcAddr, VkDevice device, const char* name)
{
    return reinterpret_cast<Fn>(getDeviceProcAddr(device, name));
}

} // namespace

std::unique_ptr<HostDeviceLink> HostDeviceLink::Create(const Device& device)
{
    // Functions are looked up through the host's own loader entry points, so calls go to the
    // host's device and not to the engine's.
    auto getDeviceProcAddr =
        reinterpret_cast<PFN_vkGetDeviceProcAddr>(device.getInstanceProcAddr(device.instance, "vkGetDeviceProcAddr"));
    if (!getDeviceProcAddr) {
        return nullptr;
    }
    // Memory export is the minimum for a link: without this function Create returns null.
    auto getMemoryFd = HostDeviceFunction<PFN_vkGetMemoryFdKHR>(getDeviceProcAddr, device.device, "vkGetMemoryFdKHR");
    if (!getMemoryFd) {
        return nullptr;
    }
    std::unique_ptr<HostDeviceLink> link(new HostDeviceLink(device));
    link->_getDeviceProcAddr = getDeviceProcAddr;
    link->_getMemoryFd = getMemoryFd;
    // Not required for creation; WaitIdle tests the pointer and does nothing when it is null.
    link->_queueWaitIdle = HostDeviceFunction<PFN_vkQueueWaitIdle>(getDeviceProcAddr, device.device, "vkQueueWaitIdle");
    return link;
}

HostDeviceLink::~HostDeviceLink()
{
    // Submitted host work may still use the semaphores, so the queue is drained before they are
    // destroyed.
    if (IsLinked()) {
        WaitIdle();
        _DestroySemaphores();
    }
}

std::optional<VkPhysicalDeviceIDProperties> HostDeviceLink::Identity() const
{
    return PhysicalDeviceIdentity(_device.physicalDevice,
                                  reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(_device.getInstanceProcAddr(
                                      _device.instance, "vkGetPhysicalDeviceProperties2")));
}

UniqueFd HostDeviceLink::ExportMemory(VkDeviceMemory memory) const
{
    VkMemoryGetFdInfoKHR getFd{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR};
    getFd.memory = memory;
    getFd.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    // The descriptor stays -1 until the driver fills it; on failure the caller gets an empty
    // UniqueFd. On success the new descriptor belongs to the returned object.
    int fd = -1;
    if (_getMemoryFd(_device.device, &getFd, &fd) != VK_SUCCESS) {
        return UniqueFd();
    }
    return UniqueFd(fd);
}

bool HostDeviceLink::LinkSemaphores(std::shared_ptr<vyncore::Context> engine, std::string& error)
{
    _cmdPipelineBarrier =
        HostDeviceFunction<PFN_vkCmdPipelineBarrier>(_getDeviceProcAddr, _device.device, "vkCmdPipelineBarrier");
    _queueSubmit = HostDeviceFunction<PFN_vkQueueSubmit>(_getDeviceProcAddr, _device.device, "vkQueueSubmit");
    _createSemaphore =
        HostDeviceFunction<PFN_vkCreateSemaphore>(_getDeviceProcAddr, _device.device, "vkCreateSemaphore");
    _destroySemaphore =
        HostDeviceFunction<PFN_vkDestroySemaphore>(_getDeviceProcAddr, _device.device, "vkDestroySemaphore");
    _importSemaphoreFd =
        HostDeviceFunction<PFN_vkImportSemaphoreFdKHR>(_getDeviceProcAddr, _device.device, "vkImportSemaphoreFdKHR");
    if (!_cmdPipelineBarrier || !_queueSubmit || !_createSemaphore || !_destroySemaphore || !_importSemaphoreFd) {
        error = "cannot load the host's Vulkan device functions";
        return false;
    }
    // The engine side must be able to export and the host side to import, so one feature bit alone
    // is not enough.
    const VkExternalSemaphoreFeatureFlags both =
        VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT | VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT;
    if ((ExternalSemaphoreSupport(*engine).externalSemaphoreFeatures & both) != both) {
        error = "binary semaphores cannot be shared with the host";
        return false;
    }
    // Set before the pairs are made, because _MakePair creates the engine's semaphores from it.
    _engine = std::move(engine);
    // The roles cross over: what the host signals is what the engine waits for, and the reverse. A
    // failure in the second pair also tears down the first.
    if (!_MakePair(_engineWait, &_hostSignal) || !_MakePair(_engineSignal, &_hostWait)) {
        error = "semaphore export or import failed";
        _DestroySemaphores();
        return false;
    }
    return true;
}

// Makes one semaphore visible on both devices: the engine creates and exports it, and the host
// imports the payload into a semaphore of its own. On failure it may leave a part behind in its
// output arguments, which LinkSemaphores clears through _DestroySemaphores.
bool HostDeviceLink::_MakePair(std::unique_ptr<ExportedSemaphore>& engine, VkSemaphore* host)
{
    engine = ExportedSemaphore::Create(_engine);
    if (!engine) {
        return false;
    }
    UniqueFd exported = engine->Export();
    if (!exported) {
        return false;
    }
    VkSemaphoreCreateInfo plain{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (_createSemaphore(_device.device, &plain, nullptr, host) != VK_SUCCESS) {
        *host = VK_NULL_HANDLE;
        return false;
    }
    VkImportSemaphoreFdInfoKHR import{VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_FD_INFO_KHR};
    import.semaphore = *host;
    import.flags = 0; // permanent
    import.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    import.fd = exported.Get();
    if (_importSemaphoreFd(_device.device, &import) != VK_SUCCESS) {
        return false;
    }
    // A successful import hands the descriptor to the Vulkan driver, so it must not be closed
    // here. The earlier failure returns leave it owned by `exported`.
    exported.Release();
    return true;
}

void HostDeviceLink::_DestroySemaphores()
{
    // Handles are nulled after destruction, so a repeated call or a half-made link is handled too.
    for (VkSemaphore* semaphore : {&_hostSignal, &_hostWait}) {
        if (*semaphore && _destroySemaphore) {
            _destroySemaphore(_device.device, *semaphore, nullptr);
        }
        *semaphore = VK_NULL_HANDLE;
    }
    _engineWait.reset();
    _engineSignal.reset();
    // Dropped last, after the exported semaphores that were created from it.
    _engine.reset();
}

VkSemaphore HostDeviceLink::EngineWaitSemaphore() const
{
    return _engineWait ? _engineWait->Handle() : VK_NULL_HANDLE;
}

VkSemaphore HostDeviceLink::EngineSignalSemaphore() const
{
    return _engineSignal ? _engineSignal->Handle() : VK_NULL_HANDLE;
}

// Records one half of a queue family ownership transfer between the host's family and the external
// one. The other side must record the matching half. Old and new layout are equal, so the image
// changes owner but keeps its layout.
void HostDeviceLink::_RecordTransfer(VkCommandBuffer cmd, std::span<const Image> images, bool release) const
{
    std::vector<VkImageMemoryBarrier> barriers;
    for (const Image& image : images) {
        // An undefined layout means there are no contents to preserve, so no transfer is needed.
        if (image.layout == VK_IMAGE_LAYOUT_UNDEFINED) {
            continue;
        }
        // A release only makes earlier writes available and an acquire only makes them visible, so
        // the mask on the external side is 0.
        barriers.push_back(release ? MakeWholeImageBarrier(image.image, image.format, image.layout, image.layout,
                                                           kHostAccess, 0, _device.queueFamily,
                                                           VK_QUEUE_FAMILY_EXTERNAL)
                                   : MakeWholeImageBarrier(image.image, image.format, image.layout, image.layout, 0,
                                                           kHostAccess, VK_QUEUE_FAMILY_EXTERNAL,
                                                           _device.queueFamily));
    }
    if (barriers.empty()) {
        return;
    }
    // Each half synchronises with all commands on the host's side only; the order between the two
    // queues must come from the semaphores.
    _cmdPipelineBarrier(cmd, release ? VK_PIPELINE_STAGE_ALL_COMMANDS_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                        release ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                        nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
}

void HostDeviceLink::RecordRelease(VkCommandBuffer cmd, std::span<const Image> images) const
{
    _RecordTransfer(cmd, images, true);
}

void HostDeviceLink::RecordAcquire(VkCommandBuffer cmd, std::span<const Image> images) const
{
    _RecordTransfer(cmd, images, false);
}

VkResult HostDeviceLink::SignalEngine() const
{
    // A batch without command buffers: the signal still waits for everything submitted earlier to
    // this queue. The semaphore is binary, so each signal needs a matching wait before the next
    // one.
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &_hostSignal;
    return _queueSubmit(_device.queue, 1, &submit, VK_NULL_HANDLE);
}

VkResult HostDeviceLink::WaitForEngine() const
{
    // Blocks all stages of later work on this queue until the engine has signalled; the CPU does
    // not wait.
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &_hostWait;
    submit.pWaitDstStageMask = &stage;
    return _queueSubmit(_device.queue, 1, &submit, VK_NULL_HANDLE);
}

void HostDeviceLink::WaitIdle() const
{
    if (_queueWaitIdle) {
        _queueWaitIdle(_device.queue);
    }
}

} // namespace vynengine
