#include "VulkanHost.h"

#include <vynengine/ImageBarriers.h>

#include <Context.h>
#include <Texture.h>
#include <VolkInstanceTable.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace pxr {

namespace {

constexpr VkAccessFlags kReadWrite = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

// A file descriptor this code owns until it hands it to Vulkan.
class _Fd final {
public:
    ~_Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Vulkan took it over (a successful import).
    void Release() { fd = -1; }
    int fd = -1;
};

template <class Fn>
Fn _DeviceFunction(PFN_vkGetDeviceProcAddr getDeviceProcAddr, VkDevice device, char const* name)
{
    return reinterpret_cast<Fn>(getDeviceProcAddr(device, name));
}

} // namespace

bool HdTavikImportHostImage(vyncore::Context& engine, VkDevice hostDevice, PFN_vkGetMemoryFdKHR hostGetMemoryFd,
                            HdTavikSharedImageInfo const& host, VkFormat format, VkImage* image,
                            VkDeviceMemory* memory, std::string& error)
{
    *image = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
    if (host.format != format) {
        error = "host texture format differs from TAVIK's";
        return false;
    }
    auto const& vk = engine.vk();
    VkExternalMemoryImageCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.pNext = &external;
    info.flags = host.flags;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {host.extent.width, host.extent.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = host.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vk.vkCreateImage(engine.device(), &info, nullptr, image) != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        error = "TAVIK image creation for the host texture failed";
        return false;
    }
    auto fail = [&](char const* text) {
        vk.vkDestroyImage(engine.device(), *image, nullptr);
        *image = VK_NULL_HANDLE;
        error = text;
        return false;
    };
    VkMemoryRequirements requirements{};
    vk.vkGetImageMemoryRequirements(engine.device(), *image, &requirements);
    bool const fits = (requirements.memoryTypeBits & (1u << host.memoryType)) != 0 &&
                      requirements.alignment != 0 && host.offset % requirements.alignment == 0 &&
                      host.offset + requirements.size <= host.allocationSize;
    if (!fits) {
        return fail("host texture memory does not fit TAVIK's image");
    }
    _Fd exported;
    VkMemoryGetFdInfoKHR getFd{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR};
    getFd.memory = host.memory;
    getFd.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    if (!hostGetMemoryFd || hostGetMemoryFd(hostDevice, &getFd, &exported.fd) != VK_SUCCESS || exported.fd < 0) {
        exported.fd = -1;
        return fail("host texture memory export failed");
    }
    if (!vk.vkAllocateMemory) {
        return fail("host texture memory import failed");
    }
    VkImportMemoryFdInfoKHR import{VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR};
    import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    import.fd = exported.fd;
    VkMemoryDedicatedAllocateInfo dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    dedicated.image = *image;
    if (host.dedicated) {
        import.pNext = &dedicated;
    }
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.pNext = &import;
    allocate.allocationSize = host.allocationSize;
    allocate.memoryTypeIndex = host.memoryType;
    if (vk.vkAllocateMemory(engine.device(), &allocate, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        return fail("host texture memory import failed"); // the descriptor is still ours: closed
    }
    exported.Release();
    if (vk.vkBindImageMemory(engine.device(), *image, *memory, host.offset) != VK_SUCCESS) {
        vk.vkFreeMemory(engine.device(), *memory, nullptr);
        *memory = VK_NULL_HANDLE;
        return fail("binding host texture memory failed");
    }
    return true;
}

std::unique_ptr<HdTavikVulkanHost> HdTavikVulkanHost::Create(HdTavikRendererCreateInfo const& device)
{
    if (!device.instance || !device.physicalDevice || !device.device || !device.queue ||
        !device.getInstanceProcAddr) {
        return nullptr;
    }
    auto getDeviceProcAddr =
        reinterpret_cast<PFN_vkGetDeviceProcAddr>(device.getInstanceProcAddr(device.instance, "vkGetDeviceProcAddr"));
    if (!getDeviceProcAddr) {
        return nullptr;
    }
    auto getMemoryFd = _DeviceFunction<PFN_vkGetMemoryFdKHR>(getDeviceProcAddr, device.device, "vkGetMemoryFdKHR");
    if (!getMemoryFd) {
        return nullptr;
    }
    std::unique_ptr<HdTavikVulkanHost> host(new HdTavikVulkanHost(device));
    host->_getMemoryFd = getMemoryFd;
    host->_queueWaitIdle = _DeviceFunction<PFN_vkQueueWaitIdle>(getDeviceProcAddr, device.device, "vkQueueWaitIdle");
    return host;
}

HdTavikVulkanHost::HdTavikVulkanHost(HdTavikRendererCreateInfo device) : _device(std::move(device)) {}

HdTavikVulkanHost::~HdTavikVulkanHost()
{
    if (IsAttached()) {
        WaitHostIdle();
        _DestroySemaphores();
    }
}

void HdTavikVulkanHost::_DestroySemaphores()
{
    for (VkSemaphore* semaphore : {&_hostSignal, &_hostWait}) {
        if (*semaphore && _destroySemaphore) {
            _destroySemaphore(_device.device, *semaphore, nullptr);
        }
        *semaphore = VK_NULL_HANDLE;
    }
    for (VkSemaphore* semaphore : {&_engineWait, &_engineSignal}) {
        if (*semaphore && _context) {
            _context->vk().vkDestroySemaphore(_context->device(), *semaphore, nullptr);
        }
        *semaphore = VK_NULL_HANDLE;
    }
    _context.reset();
}

bool HdTavikVulkanHost::MatchesDevice(VkPhysicalDevice engineDevice,
                                      vyncore::VolkInstanceTable const& engineInstance) const
{
    auto hostProperties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(
        _device.getInstanceProcAddr(_device.instance, "vkGetPhysicalDeviceProperties2"));
    if (!hostProperties2 || !engineInstance.vkGetPhysicalDeviceProperties2) {
        return false;
    }
    auto query = [](PFN_vkGetPhysicalDeviceProperties2 fn, VkPhysicalDevice device) {
        VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
        VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties.pNext = &id;
        fn(device, &properties);
        id.pNext = nullptr;
        return id;
    };
    VkPhysicalDeviceIDProperties const engine = query(engineInstance.vkGetPhysicalDeviceProperties2, engineDevice);
    VkPhysicalDeviceIDProperties const host = query(hostProperties2, _device.physicalDevice);
    if (engine.deviceLUIDValid && host.deviceLUIDValid &&
        std::memcmp(engine.deviceLUID, host.deviceLUID, VK_LUID_SIZE) != 0) {
        return false;
    }
    return std::memcmp(engine.deviceUUID, host.deviceUUID, VK_UUID_SIZE) == 0 &&
           std::memcmp(engine.driverUUID, host.driverUUID, VK_UUID_SIZE) == 0;
}

bool HdTavikVulkanHost::Attach(std::shared_ptr<vyncore::Context> const& context, std::string& error)
{
    if (IsAttached()) {
        return context == _context;
    }
    if (!context) {
        error = "TAVIK's device lacks external file descriptor extensions";
        return false;
    }
    if (!MatchesDevice(context->physicalDevice().vkPhysicalDevice(), context->instanceDispatch())) {
        error = "TAVIK and the HgiVulkan host use different GPUs or drivers";
        return false;
    }
    auto const& vk = context->vk();
    if (!vk.vkGetSemaphoreFdKHR || !vk.vkGetMemoryFdKHR) {
        error = "TAVIK's device lacks external file descriptor extensions";
        return false;
    }
    auto getDeviceProcAddr = reinterpret_cast<PFN_vkGetDeviceProcAddr>(
        _device.getInstanceProcAddr(_device.instance, "vkGetDeviceProcAddr"));
    if (getDeviceProcAddr) {
        _cmdPipelineBarrier =
            _DeviceFunction<PFN_vkCmdPipelineBarrier>(getDeviceProcAddr, _device.device, "vkCmdPipelineBarrier");
        _queueSubmit = _DeviceFunction<PFN_vkQueueSubmit>(getDeviceProcAddr, _device.device, "vkQueueSubmit");
        _createSemaphore =
            _DeviceFunction<PFN_vkCreateSemaphore>(getDeviceProcAddr, _device.device, "vkCreateSemaphore");
        _destroySemaphore =
            _DeviceFunction<PFN_vkDestroySemaphore>(getDeviceProcAddr, _device.device, "vkDestroySemaphore");
        _importSemaphoreFd =
            _DeviceFunction<PFN_vkImportSemaphoreFdKHR>(getDeviceProcAddr, _device.device, "vkImportSemaphoreFdKHR");
    }
    if (!_cmdPipelineBarrier || !_queueSubmit || !_createSemaphore || !_destroySemaphore || !_importSemaphoreFd) {
        error = "cannot load the host's Vulkan device functions";
        return false;
    }
    VkPhysicalDeviceExternalSemaphoreInfo query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_SEMAPHORE_INFO};
    query.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkExternalSemaphoreProperties properties{VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES};
    auto const& instance = context->instanceDispatch();
    if (instance.vkGetPhysicalDeviceExternalSemaphoreProperties) {
        instance.vkGetPhysicalDeviceExternalSemaphoreProperties(context->physicalDevice().vkPhysicalDevice(), &query,
                                                                &properties);
    }
    VkExternalSemaphoreFeatureFlags const both =
        VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT | VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT;
    if ((properties.externalSemaphoreFeatures & both) != both) {
        error = "binary semaphores cannot be shared with the host";
        return false;
    }
    _context = context;
    // One shared pair: exported from the engine's device, imported into the host's.
    auto makePair = [&](VkSemaphore* engine, VkSemaphore* host) {
        VkExportSemaphoreCreateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
        exportInfo.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
        VkSemaphoreCreateInfo create{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        create.pNext = &exportInfo;
        if (vk.vkCreateSemaphore(context->device(), &create, nullptr, engine) != VK_SUCCESS) {
            *engine = VK_NULL_HANDLE;
            return false;
        }
        _Fd exported;
        VkSemaphoreGetFdInfoKHR getFd{VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR};
        getFd.semaphore = *engine;
        getFd.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
        if (vk.vkGetSemaphoreFdKHR(context->device(), &getFd, &exported.fd) != VK_SUCCESS || exported.fd < 0) {
            exported.fd = -1;
            return false;
        }
        VkSemaphoreCreateInfo plain{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        if (_createSemaphore(_device.device, &plain, nullptr, host) != VK_SUCCESS) {
            *host = VK_NULL_HANDLE;
            return false; // the descriptor is closed by its owner
        }
        VkImportSemaphoreFdInfoKHR import{VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_FD_INFO_KHR};
        import.semaphore = *host;
        import.flags = 0; // permanent
        import.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
        import.fd = exported.fd;
        if (_importSemaphoreFd(_device.device, &import) != VK_SUCCESS) {
            return false;
        }
        exported.Release();
        return true;
    };
    if (!makePair(&_engineWait, &_hostSignal) || !makePair(&_engineSignal, &_hostWait)) {
        error = "semaphore export or import failed";
        _DestroySemaphores();
        return false;
    }
    return true;
}

void HdTavikVulkanHost::Acquire(VkCommandBuffer cmd, Image& image) const
{
    VkImageLayout const layout = image.HostLayout();
    if (layout != VK_IMAGE_LAYOUT_UNDEFINED) {
        VkImageMemoryBarrier const barrier =
            vynengine::MakeWholeImageBarrier(image.EngineImage(), image.Host().format, layout, layout, 0, kReadWrite,
                                             VK_QUEUE_FAMILY_EXTERNAL, _context->graphicsQueueFamily());
        _context->vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                            &barrier);
    }
    image.Texture()->setLayout(layout);
}

void HdTavikVulkanHost::Release(VkCommandBuffer cmd, Image& image) const
{
    VkImageLayout const layout = image.HostLayout();
    if (layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        return;
    }
    auto const& vk = _context->vk();
    VkImageLayout const tracked = image.Texture()->layout();
    if (tracked != layout) {
        VkImageMemoryBarrier const back =
            vynengine::MakeWholeImageBarrier(image.EngineImage(), image.Host().format, tracked, layout, kReadWrite,
                                             kReadWrite, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
        vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &back);
    }
    VkImageMemoryBarrier const release =
        vynengine::MakeWholeImageBarrier(image.EngineImage(), image.Host().format, layout, layout, kReadWrite, 0,
                                         _context->graphicsQueueFamily(), VK_QUEUE_FAMILY_EXTERNAL);
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                            nullptr, 0, nullptr, 1, &release);
    image.Texture()->setLayout(layout);
}

void HdTavikVulkanHost::WaitForHost(Image& image) const
{
    WaitHostIdle();
    image.Texture()->setLayout(image.HostLayout());
}

void HdTavikVulkanHost::_HostBarrier(VkCommandBuffer cmd, std::span<Image* const> images, bool release) const
{
    std::vector<VkImageMemoryBarrier> barriers;
    for (Image const* image : images) {
        VkImageLayout const layout = image->HostLayout();
        if (layout == VK_IMAGE_LAYOUT_UNDEFINED) {
            continue;
        }
        VkImage const hostImage = image->Host().image;
        VkFormat const format = image->Host().format;
        barriers.push_back(release ? vynengine::MakeWholeImageBarrier(hostImage, format, layout, layout, kReadWrite, 0,
                                                                      _device.queueFamilyIndex,
                                                                      VK_QUEUE_FAMILY_EXTERNAL)
                                   : vynengine::MakeWholeImageBarrier(hostImage, format, layout, layout, 0, kReadWrite,
                                                                      VK_QUEUE_FAMILY_EXTERNAL,
                                                                      _device.queueFamilyIndex));
    }
    if (barriers.empty()) {
        return;
    }
    _cmdPipelineBarrier(cmd, release ? VK_PIPELINE_STAGE_ALL_COMMANDS_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                        release ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                        nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
}

VkResult HdTavikVulkanHost::BeginFrame(std::span<Image* const> images)
{
    if (!IsAttached() || _framesBlocked) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    if (VkCommandBuffer const cmd = _device.acquireCommands ? _device.acquireCommands() : VK_NULL_HANDLE) {
        _HostBarrier(cmd, images, true);
    }
    if (_device.flush) {
        _device.flush();
    }
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &_hostSignal;
    return _queueSubmit(_device.queue, 1, &submit, VK_NULL_HANDLE);
}

VkResult HdTavikVulkanHost::EndFrame(std::span<Image* const> images)
{
    VkPipelineStageFlags const stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &_hostWait;
    submit.pWaitDstStageMask = &stage;
    VkResult const result = _queueSubmit(_device.queue, 1, &submit, VK_NULL_HANDLE);
    // The render-done semaphore stays signalled: signalling it again would be
    // invalid, so no further frame may use the pair.
    if (result != VK_SUCCESS) {
        _framesBlocked = true;
    }
    if (VkCommandBuffer const cmd = _device.acquireCommands ? _device.acquireCommands() : VK_NULL_HANDLE) {
        _HostBarrier(cmd, images, false);
    }
    return result;
}

void HdTavikVulkanHost::WaitHostIdle() const
{
    if (_queueWaitIdle) {
        _queueWaitIdle(_device.queue);
    }
}

std::shared_ptr<HdTavikVulkanHost::Image> HdTavikVulkanHost::Image::Create(HdTavikVulkanHost& host,
                                                                           HdTavikSharedImageRequest const& request,
                                                                           std::string& error)
{
    if (!host.IsAttached()) {
        error = "TAVIK is not attached to the HgiVulkan host";
        return nullptr;
    }
    std::shared_ptr<Image> image(new Image());
    image->_owner = &host;
    image->_context = host._context;
    if (!host._device.createImage || !host._device.createImage(request, &image->_host, &error)) {
        if (error.empty()) {
            error = "host interop texture creation failed";
        }
        return nullptr;
    }
    image->_hostMade = true;
    if (!HdTavikImportHostImage(*host._context, host._device.device, host._getMemoryFd, image->_host, request.format,
                                &image->_engineImage, &image->_engineMemory, error)) {
        return nullptr; // the destructor frees what exists
    }
    image->_texture = std::make_shared<vyncore::Texture>(*host._context, image->_engineImage, request.format, 1,
                                                         image->_host.extent, false, "");
    return image;
}

HdTavikVulkanHost::Image::~Image()
{
    _texture.reset();
    if (_context) {
        if (_engineImage) {
            _context->vk().vkDestroyImage(_context->device(), _engineImage, nullptr);
        }
        if (_engineMemory) {
            _context->vk().vkFreeMemory(_context->device(), _engineMemory, nullptr);
        }
    }
    if (_hostMade && _owner && _owner->_device.destroyImage) {
        _owner->_device.destroyImage(_host);
    }
}

} // namespace pxr
