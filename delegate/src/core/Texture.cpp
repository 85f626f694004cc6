/*
 * Owns or wraps a VkImage together with its views, and records the commands that fill it and move
 * it between layouts and queue families. One tracked layout stands for all mip levels and layers;
 * transitionLayout reads it to choose the source half of a barrier and then overwrites it. The
 * layout changes when a command is recorded, not when it runs, so command buffers must be
 * submitted in the order they were recorded. The usual path for sampled data is upload, which
 * leaves the image as a transfer destination, then generateMips, which expects that layout and
 * ends in the shader-read one. Views are handed out as plain handles that the texture destroys,
 * except for the per-mip views, which their holders own.
 */
#include "Texture.h"

#include "Buffer.h"
#include "Context.h"
#include "ImageFormats.h"
#include "VulkanError.h"

#include <algorithm>
#include <cmath>

namespace vyncore {

namespace {

// One half of a pipeline barrier: the stages to wait for or to hold back, and the memory accesses
// to flush or to make visible.
struct LayoutUse {
    VkPipelineStageFlags stages;
    VkAccessFlags access;
};

// The shader-read layouts synchronise with these three stages only. Sampling from another kind of
// shader needs its stage added here, or the barriers will not cover it.
constexpr VkPipelineStageFlags kShaderStages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT
    | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags kFragmentTests = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT
    | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;

// What the image was last used for in `layout`: the source half of a barrier.
LayoutUse sourceUse(VkImageLayout layout)
{
    // Layouts that are only read from return an access mask of 0: a read leaves nothing to flush,
    // so waiting for the stages is enough. Layouts that are written name their write access, so
    // that the data is available to whatever follows.
    switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL:
        // The general layout permits any kind of use and does not tell which one happened, so the
        // barrier waits for all commands and flushes all writes.
        return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        return {kFragmentTests, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
        return {kShaderStages | kFragmentTests, 0};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return {kShaderStages, 0};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return {VK_PIPELINE_STAGE_TRANSFER_BIT, 0};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
    // A preinitialized image got its contents from the host, so host writes are what has to be
    // made available.
    case VK_IMAGE_LAYOUT_PREINITIALIZED:
        return {VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_WRITE_BIT};
    default: // UNDEFINED, FRAGMENT_DENSITY_MAP_OPTIMAL_EXT, PRESENT_SRC_KHR and the rest
        return {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0};
    }
}

// What the image will be used for in `layout`: the destination half.
LayoutUse destinationUse(VkImageLayout layout)
{
    // Unlike the source half, reads count here: the access mask has to list every access that must
    // see the earlier writes.
    switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL:
    case VK_IMAGE_LAYOUT_FRAGMENT_DENSITY_MAP_OPTIMAL_EXT:
        return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        // Depth may be tested and written before or after the fragment shader, so both test stages
        // are held back.
        return {kFragmentTests,
                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
        return {kShaderStages | kFragmentTests, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_SHADER_READ_BIT
                                                    | VK_ACCESS_INPUT_ATTACHMENT_READ_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return {kShaderStages, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_INPUT_ATTACHMENT_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
    // No later command in the queue is held back. That suits presentation, where the semaphore
    // that the present waits on makes the image visible to the presentation engine.
    default: // UNDEFINED, PREINITIALIZED, PRESENT_SRC_KHR and the rest
        return {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0};
    }
}

// Stencil-only S8_UINT is absent on purpose: it falls to the default and is picked up by
// formatHasStencil alone.
bool formatHasDepth(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return true;
    default:
        return false;
    }
}

bool formatHasStencil(VkFormat format)
{
    // Relies on the VkFormat numbering, in which S8_UINT and the three combined depth-stencil
    // formats are consecutive. D32_SFLOAT lies just below the range and so correctly reports no
    // stencil.
    return format >= VK_FORMAT_S8_UINT && format <= VK_FORMAT_D32_SFLOAT_S8_UINT;
}

} // namespace

// Creates an image with its own memory and a default view over all its mip levels. If the
// allocation fails, the error is reported and the object is left without image or view, so callers
// that can't rule this out should check the handles before recording with it.
Texture::Texture(Context& context, VkImageType imageType, VkFormat format, VkImageCreateFlags flags,
                 VkImageUsageFlags usage, VkExtent3D extent, uint32_t mipLevels, uint32_t layerCount,
                 VkMemoryPropertyFlags memoryProperties, bool generateMips, VkSampleCountFlagBits samples,
                 const std::string& name, bool layeredView, VkImageTiling tiling)
    : _context(context), _vmaAllocator(context.allocator()), _usage(usage), _flags(flags), _imageType(imageType),
      _format(format), _extents(extent), _ownsImage(true), _mipLevels(mipLevels), _layerCount(layerCount),
      _layeredView(layeredView), _generateMips(generateMips),
      _viewType(viewTypeFor(imageType, flags, layerCount > 1 || layeredView)), _samples(samples), _tiling(tiling),
      _name(name)
{
    _layerViews.max_load_factor(1.0f);
    // A request for generated mips overrides the mipLevels argument with the full chain down to
    // 1x1. This must come before the create info is filled in.
    if (_generateMips) {
        _mipLevels = mipCount(extent.width, extent.height);
    }
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.flags = _flags;
    imageInfo.imageType = _imageType;
    imageInfo.format = _format;
    imageInfo.extent = _extents;
    imageInfo.mipLevels = _mipLevels;
    imageInfo.arrayLayers = _layerCount;
    imageInfo.samples = _samples;
    imageInfo.tiling = _tiling;
    imageInfo.usage = _usage;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

    VmaAllocationCreateInfo allocCreateInfo{};
    // Only the host-visible bit of the requested properties is looked at, and it merely steers the
    // allocator's preference; the other bits have no effect here.
    allocCreateInfo.usage = (memoryProperties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0
        ? VMA_MEMORY_USAGE_AUTO_PREFER_HOST
        : VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    allocCreateInfo.priority = 1.0f;
    if (VYN_REPORT_IF_FAILED(vmaCreateImage(_vmaAllocator, &imageInfo, &allocCreateInfo, &_image, &_vmaAllocation, nullptr)) != VK_SUCCESS) {
        _image = VK_NULL_HANDLE;
        _vmaAllocation = VK_NULL_HANDLE;
        return; // no image, so no default view
    }
    VmaAllocationInfo allocationInfo{};
    vmaGetAllocationInfo(_vmaAllocator, _vmaAllocation, &allocationInfo);
    _allocationSize = allocationInfo.size;
    // A layered view takes all remaining layers; otherwise the exact layer count is used.
    // swizzleDefaultView must build the same range to stay a drop-in replacement.
    _defaultView = createImageView(_viewType, _format, _mipLevels, _layeredView ? VK_REMAINING_ARRAY_LAYERS : _layerCount,
                                   _name, 0);
}

// Wraps an image that something else owns, such as a swapchain. Only the view is created and later
// destroyed here, it covers just the first mip level, and the owner has to keep the image alive
// for as long as this object.
Texture::Texture(Context& context, VkImage image, VkFormat format, uint32_t layerCount, VkExtent3D extent,
                 bool layeredView, const std::string& name)
    : _context(context), _image(image), _format(format), _extents(extent), _ownsImage(false), _layerCount(layerCount),
      _layeredView(layeredView), _viewType(viewTypeFor(VK_IMAGE_TYPE_2D, 0, layerCount > 1 || layeredView)),
      _name(name)
{
    _layerViews.max_load_factor(1.0f);
    _defaultView = createImageView(_viewType, _format, 1, _layeredView ? VK_REMAINING_ARRAY_LAYERS : _layerCount, _name, 0);
}

Texture::~Texture()
{
    for (const auto& [layer, view] : _layerViews) {
        _context.vk().vkDestroyImageView(_context.device(), view, nullptr);
    }
    // The views go before the image they refer to. Destroying a null handle is allowed in Vulkan,
    // so a texture whose creation failed needs no check here.
    _context.vk().vkDestroyImageView(_context.device(), _defaultView, nullptr);
    if (_ownsImage && _image != VK_NULL_HANDLE) {
        vmaDestroyImage(_vmaAllocator, _image, _vmaAllocation);
    }
}

// Layout barriers on a combined depth-stencil format have to name both aspects, unlike views meant
// for sampling. For D24_UNORM_S8_UINT this returns depth and stencil, while _viewAspect returns
// depth alone.
VkImageAspectFlags Texture::_barrierAspect() const
{
    if (hasDepth()) {
        return hasStencil() ? (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) : VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    return hasStencil() ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// A shader can sample only one aspect through a view, so depth wins for combined formats and
// stencil is chosen only when there is no depth.
VkImageAspectFlags Texture::_viewAspect() const
{
    if (hasDepth()) {
        return VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    return hasStencil() ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

uint32_t Texture::_barrierLayerCount() const
{
    // The tracked layout is one value for the whole image, so every barrier
    // moves every layer (a cube map's six faces included).
    return VK_REMAINING_ARRAY_LAYERS;
}

// The range starts at mip level 0 and at the given layer. On failure the error is reported and the
// handle stays null; on success the caller is responsible for destroying the view.
VkImageView Texture::createImageView(VkImageViewType viewType, VkFormat format, uint32_t levelCount,
                                     uint32_t layerCount, const std::string& /*name*/, uint32_t baseArrayLayer)
{
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = _image;
    viewInfo.viewType = viewType;
    viewInfo.format = format;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = {_viewAspect(), 0, levelCount, baseArrayLayer, layerCount};
    VkImageView imageView = VK_NULL_HANDLE;
    VYN_REPORT_IF_FAILED(_context.vk().vkCreateImageView(_context.device(), &viewInfo, nullptr, &imageView));
    return imageView;
}

// Replaces the default view by one with the given component mapping. The old handle is destroyed
// at once, so the device must not be using it any more, and descriptors written with it have to be
// written again.
void Texture::swizzleDefaultView(VkComponentMapping components)
{
    if (_defaultView == VK_NULL_HANDLE) {
        return;
    }
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = _image;
    viewInfo.viewType = _viewType;
    viewInfo.format = _format;
    viewInfo.components = components;
    viewInfo.subresourceRange = {_viewAspect(), 0, _mipLevels, 0, _layeredView ? VK_REMAINING_ARRAY_LAYERS : _layerCount};
    // The new view is made before the old one is destroyed, so a failure leaves the texture with a
    // working view.
    VkImageView imageView = VK_NULL_HANDLE;
    if (VYN_REPORT_IF_FAILED(_context.vk().vkCreateImageView(_context.device(), &viewInfo, nullptr, &imageView)) !=
        VK_SUCCESS) {
        return; // the identity view stays
    }
    _context.vk().vkDestroyImageView(_context.device(), _defaultView, nullptr);
    _defaultView = imageView;
}

// Creates the 2D view of a layer's first mip level on first request and returns the cached handle
// afterwards. The texture owns it, so callers must neither destroy it nor keep it beyond the
// texture's life.
VkImageView Texture::layerView(uint32_t layer)
{
    if (const auto found = _layerViews.find(layer); found != _layerViews.end()) {
        return found->second;
    }
    const VkImageView view = createImageView(VK_IMAGE_VIEW_TYPE_2D, _format, 1, 1, _name, layer);
    _layerViews.emplace(layer, view);
    return view;
}

// Returns one view per mip level, in level order, each spanning all layers. Nothing is cached:
// each call creates a new set, and a view is destroyed when its last shared pointer goes.
std::vector<std::shared_ptr<VkImageView>> Texture::generateViewForMips()
{
    std::vector<std::shared_ptr<VkImageView>> output;
    output.reserve(_mipLevels);
    // The deleter captures the context, not the texture, so it never touches a deleted texture.
    // The context itself has to outlive every returned view.
    Context* context = &_context;
    for (uint32_t level = 0; level < _mipLevels; ++level) {
        // The deleter is attached while the handle is still null, and creation then writes into
        // the shared object. If creation fails, the deleter destroys a null handle, which does
        // nothing.
        output.emplace_back(new VkImageView(VK_NULL_HANDLE), [context](VkImageView* view) {
            context->vk().vkDestroyImageView(context->device(), *view, nullptr);
            delete view;
        });
        VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        viewInfo.image = _image;
        viewInfo.viewType = _viewType;
        viewInfo.format = _format;
        viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                               VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
        viewInfo.subresourceRange = {_barrierAspect(), level, 1, 0, _layerCount};
        VYN_REPORT_IF_FAILED(_context.vk().vkCreateImageView(_context.device(), &viewInfo, nullptr, output.back().get()));
    }
    return output;
}

void Texture::transitionLayout(VkCommandBuffer commandBuffer, VkImageLayout newLayout)
{
    // Being in the wanted layout already means no barrier at all. Two successive writes in the
    // same layout are therefore not ordered by this method; the caller needs its own barrier
    // between them.
    if (_layout == newLayout) {
        return;
    }
    const LayoutUse source = sourceUse(_layout);
    const LayoutUse destination = destinationUse(newLayout);
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = source.access;
    barrier.dstAccessMask = destination.access;
    barrier.oldLayout = _layout;
    barrier.newLayout = newLayout;
    // Equal family indices mean that no ownership changes hands. Moving the image to another queue
    // family is the job of releaseOwnership and acquireOwnership.
    barrier.srcQueueFamilyIndex = 0;
    barrier.dstQueueFamilyIndex = 0;
    barrier.image = _image;
    // All levels and layers move together, since the single tracked layout could not describe an
    // image that is only partly moved.
    barrier.subresourceRange = {_barrierAspect(), 0, _mipLevels, 0, _barrierLayerCount()};
    _context.vk().vkCmdPipelineBarrier(commandBuffer, source.stages, destination.stages, 0, 0, nullptr, 0, nullptr, 1,
                                       &barrier);
    _layout = newLayout;
}

// Copies one layer of mip level 0 from `data` by way of the staging buffer. The copy runs only
// when the command buffer executes, so the staging buffer must stay alive and unchanged until
// then; uploading several layers in one command buffer takes a separate buffer for each.
void Texture::upload(VkCommandBuffer commandBuffer, Buffer& staging, const void* data, uint32_t layer)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    _context.beginDebugLabel(commandBuffer, "Upload Image", red);
    // The size is that of one tightly packed layer: 256 x 256 x 1 at 4 bytes per texel makes
    // 262144 bytes. Widening the first factor to size_t keeps the product from overflowing 32
    // bits.
    staging.write(data, static_cast<size_t>(_extents.width) * _extents.height * _extents.depth * texelSize());
    // The first upload moves the whole image to the transfer destination layout, and uploads of
    // further layers find it there. The copy below names that layout outright, so an image in any
    // other defined layout must be moved to it by the caller first.
    if (_layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        transitionLayout(commandBuffer, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    }
    VkBufferImageCopy region{};
    region.bufferOffset = 0;
    // Zero for row length and image height tells Vulkan that the rows and slices are tightly
    // packed, matching the size written above.
    region.bufferRowLength = 0;
    region.bufferImageHeight = 0;
    region.imageSubresource = {_barrierAspect(), 0, layer, 1};
    region.imageOffset = {0, 0, 0};
    region.imageExtent = _extents;
    _context.vk().vkCmdCopyBufferToImage(commandBuffer, staging.buffer(), _image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                         1, &region);
    _context.endDebugLabel(commandBuffer);
}

// Fills each level by a linear blit from the one above it. All levels must be in the transfer
// destination layout, as upload leaves them, with level 0 holding data for every layer. Blits need
// a graphics queue and a format that supports linear filtering. It does nothing unless the texture
// was created for mip generation.
void Texture::generateMips(VkCommandBuffer commandBuffer)
{
    if (!_generateMips) {
        return;
    }
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    _context.beginDebugLabel(commandBuffer, "Generate Mips", green);

    // Every layer is mipped (a cube map's six faces, not only the first).
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = _image;
    barrier.subresourceRange = {_barrierAspect(), 0, 1, 0, _layerCount};
    // Turns one level from blit target into blit source. The barrier also makes the next blit wait
    // until the writes to this level are finished and visible.
    const auto levelToSource = [&](uint32_t level) {
        barrier.subresourceRange.baseMipLevel = level;
        barrier.subresourceRange.levelCount = 1;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        _context.vk().vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                           VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    };

    int32_t width = static_cast<int32_t>(_extents.width);
    int32_t height = static_cast<int32_t>(_extents.height);
    for (uint32_t level = 1; level < _mipLevels; ++level) {
        levelToSource(level - 1);
        // Halves each side, rounding down, but never below 1, as a blit to a zero-sized level
        // would be invalid. An 8x2 image goes to 4x1, 2x1 and 1x1: the height stays at 1 while the
        // width goes on shrinking.
        const int32_t nextWidth = width > 1 ? width / 2 : width;
        const int32_t nextHeight = height > 1 ? height / 2 : height;
        VkImageBlit blit{};
        blit.srcSubresource = {_barrierAspect(), level - 1, 0, _layerCount};
        // The first corner of each box stays at zero from the initialisation, so the blit covers
        // the full level.
        blit.srcOffsets[1] = {width, height, 1};
        blit.dstSubresource = {_barrierAspect(), level, 0, _layerCount};
        blit.dstOffsets[1] = {nextWidth, nextHeight, 1};
        _context.vk().vkCmdBlitImage(commandBuffer, _image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, _image,
                                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        width = nextWidth;
        height = nextHeight;
    }
    // The loop moves a level only when the next one reads from it, so the last level is still a
    // transfer destination. Moving it too puts the whole chain in one layout, which the single
    // barrier below can name as its old layout. With just one level the loop is skipped and this
    // call handles level 0.
    levelToSource(_mipLevels - 1);

    barrier.subresourceRange.baseMipLevel = 0;
    barrier.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    _context.vk().vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    // The barriers here were recorded by hand, past transitionLayout, so the tracked layout has to
    // be set to match them.
    _layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    _context.endDebugLabel(commandBuffer);
}

// First half of a queue family handover, recorded on the queue that gives the image up, after its
// transfer writes. The receiving queue must record acquireOwnership with the same two family
// indices, and its submit must wait for this one, normally through a semaphore.
void Texture::releaseOwnership(VkCommandBuffer commandBuffer, uint32_t srcQueueFamily, uint32_t dstQueueFamily)
{
    _recordOwnershipTransfer(commandBuffer, srcQueueFamily, dstQueueFamily, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                             VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                             VK_ACCESS_2_SHADER_READ_BIT);
}

// Second half of the handover, recorded on the receiving queue. It has no source stage or access
// because the release already made the writes available; fragment shaders are what waits for it.
void Texture::acquireOwnership(VkCommandBuffer commandBuffer, uint32_t srcQueueFamily, uint32_t dstQueueFamily)
{
    _recordOwnershipTransfer(commandBuffer, srcQueueFamily, dstQueueFamily, VK_PIPELINE_STAGE_2_NONE,
                             VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                             VK_ACCESS_2_MEMORY_READ_BIT);
}

void Texture::_recordOwnershipTransfer(VkCommandBuffer commandBuffer, uint32_t srcQueueFamily, uint32_t dstQueueFamily,
                                       VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                       VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess)
{
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = srcStage;
    barrier.srcAccessMask = srcAccess;
    barrier.dstStageMask = dstStage;
    barrier.dstAccessMask = dstAccess;
    // The tracked layout on both sides: UNDEFINED as the old layout would let
    // the transfer discard the contents it is meant to hand over.
    barrier.oldLayout = _layout;
    // The layout does not change in the handover, so _layout needs no update. Vulkan wants the
    // same layouts in both halves, hence no transition may be recorded between release and
    // acquire.
    barrier.newLayout = _layout;
    barrier.srcQueueFamilyIndex = srcQueueFamily;
    barrier.dstQueueFamilyIndex = dstQueueFamily;
    barrier.image = _image;
    barrier.subresourceRange = {_barrierAspect(), 0, _mipLevels, 0, _barrierLayerCount()};
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    _context.vk().vkCmdPipelineBarrier2(commandBuffer, &dependency);
}

bool Texture::hasDepth() const
{
    return formatHasDepth(_format);
}

bool Texture::hasStencil() const
{
    return formatHasStencil(_format);
}

uint32_t Texture::texelSize() const
{
    return bytesPerTexel(_format);
}

uint32_t Texture::mipCount(uint32_t width, uint32_t height)
{
    // Counts the halvings of the longer side down to 1, plus the base level. For 800x600,
    // log2(800) is about 9.64, which rounds down to 9 and gives 10 levels; 1024x512 gives 11. At
    // least one side must be above zero, as the logarithm of 0 is not finite.
    return static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(std::max(width, height))))) + 1;
}

} // namespace vyncore
