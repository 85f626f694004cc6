/*
 * Binds an engine-side Vulkan image to memory that a host allocated and exports as a file
 * descriptor, and passes the image between the two sides. Create checks the host's description,
 * makes the image, imports and binds the memory, then wraps the image in a texture. In a command
 * buffer, Acquire belongs before the engine's use of the image and Release after it. Both work
 * from the host layout stored at creation, while the layout tracked by the texture tells Release
 * which transition is still due.
 */
#include "vynengine/ExternalMemory.h"

#include "vynengine/ImageBarriers.h"

#include "Context.h"
#include "Texture.h"

#include <utility>

namespace vynengine {

namespace {

constexpr VkAccessFlags kImportedAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

} // namespace

std::unique_ptr<ImportedImage> ImportedImage::Create(std::shared_ptr<vyncore::Context> context,
                                                     const HostImageMemory& host, VkFormat format,
                                                     const std::function<UniqueFd()>& exportMemory, std::string& error)
{
    if (host.format != format) {
        error = "host texture format differs from TAVIK's";
        return nullptr;
    }
    // The object exists before the first Vulkan call, so each later failure can simply return and
    // let the destructor free what was made. The destructor reaches the device through _context,
    // which is therefore set first.
    std::unique_ptr<ImportedImage> image(new ImportedImage());
    image->_context = std::move(context);
    image->_hostLayout = host.layout;
    const vyncore::Context& engine = *image->_context;
    const auto& vk = engine.vk();
    VkExternalMemoryImageCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.pNext = &external;
    // Flags, usage, format and extent repeat the host's values because memory shared through an
    // opaque handle requires images created with matching parameters on both sides.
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
    if (vk.vkCreateImage(engine.device(), &info, nullptr, &image->_image) != VK_SUCCESS) {
        image->_image = VK_NULL_HANDLE;
        error = "TAVIK image creation for the host texture failed";
        return nullptr;
    }
    VkMemoryRequirements requirements{};
    vk.vkGetImageMemoryRequirements(engine.device(), image->_image, &requirements);
    // The host's memory type must be among those this image allows, and the bind offset must be a
    // multiple of its alignment: with an alignment of 65536, offset 131072 passes and 4096 does
    // not. The zero test stands before the modulo because it guards that division.
    const bool fits = (requirements.memoryTypeBits & (1u << host.memoryType)) != 0 && requirements.alignment != 0 &&
                      host.offset % requirements.alignment == 0 &&
                      host.offset + requirements.size <= host.allocationSize;
    if (!fits) {
        error = "host texture memory does not fit TAVIK's image";
        return nullptr;
    }
    // An empty callback yields an empty descriptor and so ends in the same error as a failed
    // export.
    UniqueFd exported = exportMemory ? exportMemory() : UniqueFd();
    if (!exported) {
        error = "host texture memory export failed";
        return nullptr;
    }
    VkImportMemoryFdInfoKHR import{VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR};
    import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    import.fd = exported.Get();
    VkMemoryDedicatedAllocateInfo dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    dedicated.image = image->_image;
    if (host.dedicated) {
        import.pNext = &dedicated;
    }
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.pNext = &import;
    allocate.allocationSize = host.allocationSize;
    allocate.memoryTypeIndex = host.memoryType;
    if (!vk.vkAllocateMemory ||
        vk.vkAllocateMemory(engine.device(), &allocate, nullptr, &image->_memory) != VK_SUCCESS) {
        image->_memory = VK_NULL_HANDLE;
        error = "host texture memory import failed"; // the descriptor is still ours: closed
        return nullptr;
    }
    // A successful import hands the descriptor to Vulkan, so the wrapper must give it up here or
    // it would be closed a second time.
    exported.Release();
    if (vk.vkBindImageMemory(engine.device(), image->_image, image->_memory, host.offset) != VK_SUCCESS) {
        error = "binding host texture memory failed";
        return nullptr;
    }
    image->_texture = std::make_shared<vyncore::Texture>(*image->_context, image->_image, format, 1,
                                                         VkExtent3D{host.extent.width, host.extent.height, 1}, false,
                                                         "");
    return image;
}

ImportedImage::~ImportedImage()
{
    // The texture goes first because it was built on the image, and the memory goes last, once no
    // image is bound to it.
    _texture.reset();
    if (_image) {
        _context->vk().vkDestroyImage(_context->device(), _image, nullptr);
    }
    if (_memory) {
        _context->vk().vkFreeMemory(_context->device(), _memory, nullptr);
    }
}

void ImportedImage::Acquire(VkCommandBuffer cmd) const
{
    // Naming the same layout on both sides makes this a pure queue family transfer that keeps the
    // contents. An undefined host layout has no contents to keep, so no barrier is recorded.
    if (_hostLayout != VK_IMAGE_LAYOUT_UNDEFINED) {
        const VkImageMemoryBarrier barrier =
            MakeWholeImageBarrier(_image, _texture->format(), _hostLayout, _hostLayout, 0, kImportedAccess,
                                  VK_QUEUE_FAMILY_EXTERNAL, _context->graphicsQueueFamily());
        _context->vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                            &barrier);
    }
    _texture->setLayout(_hostLayout);
}

void ImportedImage::Release(VkCommandBuffer cmd) const
{
    if (_hostLayout == VK_IMAGE_LAYOUT_UNDEFINED) {
        return;
    }
    const auto& vk = _context->vk();
    // The engine's passes may have left the image in another layout. It is moved back in a
    // separate barrier without a family change, so that the transfer below can name the host's
    // layout on both sides.
    const VkImageLayout tracked = _texture->layout();
    if (tracked != _hostLayout) {
        const VkImageMemoryBarrier back =
            MakeWholeImageBarrier(_image, _texture->format(), tracked, _hostLayout, kImportedAccess, kImportedAccess,
                                  VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
        vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &back);
    }
    // The destination access is 0 because making the writes visible is up to the acquire on the
    // other side.
    const VkImageMemoryBarrier release =
        MakeWholeImageBarrier(_image, _texture->format(), _hostLayout, _hostLayout, kImportedAccess, 0,
                              _context->graphicsQueueFamily(), VK_QUEUE_FAMILY_EXTERNAL);
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                            nullptr, 0, nullptr, 1, &release);
    _texture->setLayout(_hostLayout);
}

// Changes only the tracked layout and records no command, so the image must already be in the
// host's layout when this is called.
void ImportedImage::AssumeHostLayout() const
{
    _texture->setLayout(_hostLayout);
}

} // namespace vynengine
