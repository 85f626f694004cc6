/*
 * Creates Vulkan images and semaphores that can leave the process as opaque file descriptors, and
 * answers the device queries needed beforehand. An image starts at ExportableImageFormat, which
 * asks the driver and returns a description; ExportedImage::Create builds the image, its dedicated
 * memory and a texture from that description, and ExportMemory then hands out a descriptor.
 * Semaphores go the same way through ExternalSemaphoreSupport, ExportedSemaphore::Create and
 * Export. Failure comes back as an empty optional, a null pointer or a UniqueFd without a
 * descriptor. The exported objects hold a shared Context, because their destructors still need its
 * device and function table.
 */
#include "vynengine/ExternalMemory.h"

#include "Context.h"
#include "Texture.h"
#include "VolkInstanceTable.h"

#include <unistd.h>

#include <utility>

namespace vynengine {

namespace {

// The usage a tiling's format features allow on top of the asked usage.
VkImageUsageFlags ExportUsageFor(VkImageUsageFlags usage, VkFormatFeatureFlags features)
{
    // Asked bits are kept even when no feature backs them, so an unsupported request is left for
    // the driver's format query to refuse. Example: asking for SAMPLED where the features are
    // SAMPLED and COLOR_ATTACHMENT gives SAMPLED, COLOR_ATTACHMENT and INPUT_ATTACHMENT.
    struct Pair {
        VkFormatFeatureFlags feature;
        VkImageUsageFlags usage;
    };
    static const Pair pairs[] = {
        {VK_FORMAT_FEATURE_TRANSFER_SRC_BIT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT},
        {VK_FORMAT_FEATURE_TRANSFER_DST_BIT, VK_IMAGE_USAGE_TRANSFER_DST_BIT},
        {VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, VK_IMAGE_USAGE_SAMPLED_BIT},
        {VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, VK_IMAGE_USAGE_STORAGE_BIT},
        {VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
        {VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT},
    };
    for (const Pair& pair : pairs) {
        if (features & pair.feature) {
            usage |= pair.usage;
        }
    }
    // Input attachment use has no format feature of its own; Vulkan allows it through the colour
    // or depth-stencil attachment feature, so it follows from those usages instead of the table.
    if (usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
        usage |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    }
    return usage;
}

// Returns the lowest memory type index that is both allowed and device-local, or UINT32_MAX when
// there is none. Bit i of allowedTypes stands for type i: with allowedTypes 0b1010, type 1
// host-only and type 3 device-local, the result is 3.
uint32_t ExportMemoryType(const vyncore::Context& context, uint32_t allowedTypes)
{
    VkPhysicalDeviceMemoryProperties properties{};
    context.instanceDispatch().vkGetPhysicalDeviceMemoryProperties(context.physicalDevice().vkPhysicalDevice(),
                                                                   &properties);
    for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((allowedTypes & (1u << i)) &&
            (properties.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
            return i;
        }
    }
    return UINT32_MAX;
}

} // namespace

UniqueFd::~UniqueFd()
{
    // Descriptor 0 is valid, so the test is for negative values; -1 marks an empty holder.
    if (_fd >= 0) {
        ::close(_fd);
    }
}

// The old descriptor moves into a local that closes it at the end of the block, after _fd has
// taken the new one. Without the self test, assigning an object to itself would move its
// descriptor into that local, close it and leave -1 behind.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        UniqueFd closing(Release());
        _fd = other.Release();
    }
    return *this;
}

// Gives the descriptor up without closing it: the caller now has to close it. The holder is left
// at -1, so its destructor does nothing; releasing an empty holder returns -1.
int UniqueFd::Release()
{
    return std::exchange(_fd, -1);
}

// Chains the ID structure behind the general properties, so one call fills in the device and
// driver UUIDs. Without the entry point there is no identity to report, and the result is empty
// rather than all zeros, which could be compared by mistake.
std::optional<VkPhysicalDeviceIDProperties> PhysicalDeviceIdentity(VkPhysicalDevice device,
                                                                   PFN_vkGetPhysicalDeviceProperties2 properties2)
{
    if (!properties2) {
        return std::nullopt;
    }
    VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    properties.pNext = &id;
    properties2(device, &properties);
    // The result is returned by value, so it must not carry a chain pointer along.
    id.pNext = nullptr;
    return id;
}

std::optional<VkPhysicalDeviceIDProperties> PhysicalDeviceIdentity(VkPhysicalDevice device,
                                                                   const vyncore::VolkInstanceTable& instance)
{
    return PhysicalDeviceIdentity(device, instance.vkGetPhysicalDeviceProperties2);
}

std::optional<VkPhysicalDeviceIDProperties> PhysicalDeviceIdentity(const vyncore::Context& context)
{
    return PhysicalDeviceIdentity(context.physicalDevice().vkPhysicalDevice(), context.instanceDispatch());
}

bool HasExternalFdFunctions(const vyncore::Context& context)
{
    // Tests that both entry points were loaded; whether the driver can export a given format or
    // semaphore is answered by the queries below.
    return context.vk().vkGetMemoryFdKHR && context.vk().vkGetSemaphoreFdKHR;
}

// Asks about a binary semaphore, as no semaphore type is chained to the query. If the entry point
// is missing, the zeroed properties come back untouched, which reads as no supported feature or
// handle type.
VkExternalSemaphoreProperties ExternalSemaphoreSupport(const vyncore::Context& context)
{
    VkPhysicalDeviceExternalSemaphoreInfo query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_SEMAPHORE_INFO};
    query.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkExternalSemaphoreProperties properties{VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES};
    const vyncore::VolkInstanceTable& instance = context.instanceDispatch();
    if (instance.vkGetPhysicalDeviceExternalSemaphoreProperties) {
        instance.vkGetPhysicalDeviceExternalSemaphoreProperties(context.physicalDevice().vkPhysicalDevice(), &query,
                                                                &properties);
    }
    properties.pNext = nullptr;
    return properties;
}

// Returns the image description to pass to ExportedImage::Create, with the usage widened to what
// the tiling supports, or nothing when such an image of this size can't be exported as an opaque
// descriptor. The image must be created with the returned usage and flags, since the driver's
// answer holds for that combination.
std::optional<VkPhysicalDeviceImageFormatInfo2> ExportableImageFormat(const vyncore::Context& context, VkFormat format,
                                                                      VkImageTiling tiling, VkImageUsageFlags usage,
                                                                      uint32_t width, uint32_t height)
{
    const vyncore::VolkInstanceTable& instance = context.instanceDispatch();
    const VkPhysicalDevice physical = context.physicalDevice().vkPhysicalDevice();
    VkFormatProperties formatProperties{};
    instance.vkGetPhysicalDeviceFormatProperties(physical, format, &formatProperties);
    VkPhysicalDeviceExternalImageFormatInfo external{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO};
    external.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkPhysicalDeviceImageFormatInfo2 info{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2};
    info.pNext = &external;
    info.format = format;
    info.type = VK_IMAGE_TYPE_2D;
    info.tiling = tiling;
    // Linear and optimal tiling have separate feature sets, so the usage is widened from the set
    // that belongs to the asked tiling.
    info.usage = ExportUsageFor(usage, tiling == VK_IMAGE_TILING_LINEAR ? formatProperties.linearTilingFeatures
                                                                  : formatProperties.optimalTilingFeatures);
    // Allows views in another compatible format. It is part of the query because flags can change
    // what the driver supports.
    info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    VkExternalImageFormatProperties externalProperties{VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES};
    VkImageFormatProperties2 properties{VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2};
    properties.pNext = &externalProperties;
    // An error here means the driver refuses this mix of format, tiling, usage, flags and handle
    // type.
    if (instance.vkGetPhysicalDeviceImageFormatProperties2(physical, &info, &properties) != VK_SUCCESS) {
        return std::nullopt;
    }
    const VkExternalMemoryProperties& memory = externalProperties.externalMemoryProperties;
    const VkExtent3D& maxExtent = properties.imageFormatProperties.maxExtent;
    // A supported format may still be import-only or too small in extent. A side equal to the
    // limit passes: with a maxExtent.width of 16384, width 16384 is accepted and 16385 is not.
    if (!(memory.externalMemoryFeatures & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT) ||
        !(memory.compatibleHandleTypes & VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT) || width > maxExtent.width ||
        height > maxExtent.height) {
        return std::nullopt;
    }
    // `external` lives on this stack frame, so the returned copy must not point to it.
    info.pNext = nullptr;
    return info;
}

// Takes a description from ExportableImageFormat and should get the size that was checked there.
// On failure it returns null and sets `reason`; on success `reason` is left as it was.
std::unique_ptr<ExportedImage> ExportedImage::Create(std::shared_ptr<vyncore::Context> context,
                                                     const VkPhysicalDeviceImageFormatInfo2& format, uint32_t width,
                                                     uint32_t height, std::string& reason)
{
    std::unique_ptr<ExportedImage> image(new ExportedImage());
    // Set before any Vulkan call: an early return destroys the partly built image, and the
    // destructor reaches the device through _context.
    image->_context = std::move(context);
    image->_format = format.format;
    const vyncore::Context& engine = *image->_context;
    const auto& vk = engine.vk();
    const VkDevice device = engine.device();

    VkExternalMemoryImageCreateInfo externalImage{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
    externalImage.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.pNext = &externalImage;
    info.flags = format.flags;
    info.imageType = format.type;
    info.format = format.format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = format.tiling;
    info.usage = format.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vk.vkCreateImage(device, &info, nullptr, &image->_image) != VK_SUCCESS) {
        // A failed create call leaves no handle worth keeping; null makes the destructor skip it.
        // The allocation below does the same.
        image->_image = VK_NULL_HANDLE;
        reason = "Vulkan external image creation failed";
        return nullptr;
    }
    VkMemoryRequirements requirements{};
    vk.vkGetImageMemoryRequirements(device, image->_image, &requirements);
    const uint32_t memoryType = ExportMemoryType(engine, requirements.memoryTypeBits);
    if (memoryType == UINT32_MAX) {
        reason = "no device-local exportable memory type";
        return nullptr;
    }
    // The chain runs from the allocation through the export info to the dedicated info. The memory
    // belongs to this one image, which is why it is bound at offset 0 and sized exactly to the
    // image's requirements.
    VkMemoryDedicatedAllocateInfo dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    dedicated.image = image->_image;
    VkExportMemoryAllocateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO};
    exportInfo.pNext = &dedicated;
    exportInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.pNext = &exportInfo;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = memoryType;
    if (vk.vkAllocateMemory(device, &allocate, nullptr, &image->_memory) != VK_SUCCESS) {
        image->_memory = VK_NULL_HANDLE;
        reason = "Vulkan dedicated external allocation failed";
        return nullptr;
    }
    // Both handles exist by now, so if binding fails the destructor releases the image and then
    // the memory.
    if (vk.vkBindImageMemory(device, image->_image, image->_memory, 0) != VK_SUCCESS) {
        reason = "Vulkan dedicated external allocation failed";
        return nullptr;
    }
    // Whoever imports an opaque descriptor has to state the same allocation size. It comes from
    // the driver and can exceed width x height x texel size because of alignment and padding.
    image->_memorySize = requirements.size;
    image->_texture = std::make_shared<vyncore::Texture>(*image->_context, image->_image, format.format, 1,
                                                         VkExtent3D{width, height, 1}, false, "");
    return image;
}

ExportedImage::~ExportedImage()
{
    // The texture wraps _image, so this reference is dropped before the image is destroyed. The
    // memory goes last, after the image bound to it.
    _texture.reset();
    const auto& vk = _context->vk();
    if (_image) {
        vk.vkDestroyImage(_context->device(), _image, nullptr);
    }
    if (_memory) {
        vk.vkFreeMemory(_context->device(), _memory, nullptr);
    }
}

// A successful call makes a new descriptor that the returned UniqueFd owns and closes. The
// descriptor keeps its own reference to the memory, so it stays usable after this image is gone. A
// missing entry point or a failed call gives an empty UniqueFd.
UniqueFd ExportedImage::ExportMemory() const
{
    VkMemoryGetFdInfoKHR getFd{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR};
    getFd.memory = _memory;
    getFd.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    int fd = -1;
    if (!_context->vk().vkGetMemoryFdKHR ||
        _context->vk().vkGetMemoryFdKHR(_context->device(), &getFd, &fd) != VK_SUCCESS) {
        return UniqueFd();
    }
    return UniqueFd(fd);
}

// Makes a binary semaphore, since no type structure is chained. Opaque descriptor export has to be
// declared at creation; it can't be added to an existing semaphore. Returns null on failure.
std::unique_ptr<ExportedSemaphore> ExportedSemaphore::Create(std::shared_ptr<vyncore::Context> context)
{
    std::unique_ptr<ExportedSemaphore> semaphore(new ExportedSemaphore());
    semaphore->_context = std::move(context);
    VkExportSemaphoreCreateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
    exportInfo.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &exportInfo;
    const vyncore::Context& engine = *semaphore->_context;
    if (engine.vk().vkCreateSemaphore(engine.device(), &info, nullptr, &semaphore->_semaphore) != VK_SUCCESS) {
        semaphore->_semaphore = VK_NULL_HANDLE;
        return nullptr;
    }
    return semaphore;
}

ExportedSemaphore::~ExportedSemaphore()
{
    if (_semaphore) {
        _context->vk().vkDestroySemaphore(_context->device(), _semaphore, nullptr);
    }
}

// The opaque descriptor refers to the same payload, so a signal on one side is seen by a wait on
// the other. Ownership and failure work as in ExportMemory.
UniqueFd ExportedSemaphore::Export() const
{
    VkSemaphoreGetFdInfoKHR getFd{VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR};
    getFd.semaphore = _semaphore;
    getFd.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    int fd = -1;
    if (!_context->vk().vkGetSemaphoreFdKHR ||
        _context->vk().vkGetSemaphoreFdKHR(_context->device(), &getFd, &fd) != VK_SUCCESS) {
        return UniqueFd();
    }
    return UniqueFd(fd);
}

} // namespace vynengine
