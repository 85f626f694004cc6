#pragma once
// vyncore::Texture: the render engine's image, with its format, extent, mip
// and layer counts, the layout it is believed to be in, a default view over
// all levels and layers, and single-layer views made on demand. It records
// the few commands that belong to an image: layout transitions (fixed access
// and stage masks per layout), a staged upload and the blit chain that fills
// the mip levels.
//
// Ownership, two cases:
// - owning constructor (Context::createTexture, the render engine's target
//   sets): the Texture allocates the image through VMA and destroys it;
// - wrapping constructor (swapchain images, images shared with the host):
//   the image belongs to someone else and is never destroyed here.
// In both cases the Texture owns its default view and its layer views; views
// from createImageView and generateViewForMips belong to the caller.
//
// Held by std::shared_ptr; the Context must outlive it. No lock: one thread
// records into a texture at a time. Callers that record their own barriers on
// the image set `layout` so that it stays true. Failures never throw: they
// print the core's error line and leave null handles.

#include <vk_mem_alloc.h>
#include <volk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vyncore {

class Buffer;
class Context;

class Texture {
public:
    // Owning. With `generateMips` the image gets the full mip chain of its
    // width and height and `mipLevels` is ignored. `layeredView` makes the
    // default view and the transitions cover all remaining layers (shadow-map
    // arrays). Only the HOST_VISIBLE bit of `memoryProperties` is looked at.
    Texture(Context& context, VkImageType imageType, VkFormat format, VkImageCreateFlags flags, VkImageUsageFlags usage,
            VkExtent3D extent, uint32_t mipLevels, uint32_t layerCount, VkMemoryPropertyFlags memoryProperties,
            bool generateMips, VkSampleCountFlagBits samples, const std::string& name, bool layeredView,
            VkImageTiling tiling);
    // Wrapping: a 2D image of one level owned elsewhere.
    Texture(Context& context, VkImage image, VkFormat format, uint32_t layerCount, VkExtent3D extent, bool layeredView,
            const std::string& name);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // Destroys the layer views and the default view, then the image when owned.
    ~Texture();

    // A view of `levelCount` levels from level 0 and `layerCount` layers from
    // `baseArrayLayer`; the caller owns it.
    VkImageView createImageView(VkImageViewType viewType, VkFormat format, uint32_t levelCount, uint32_t layerCount,
                                const std::string& name, uint32_t baseArrayLayer);
    // Replaces the default view by one with `components` (a single-channel
    // image read as its channel in r, g and b). Call before the default view
    // is handed out.
    void swizzleDefaultView(VkComponentMapping components);
    // The 2D view of one array layer at mip 0, made once and kept.
    VkImageView layerView(uint32_t layer);
    // One view per mip level over all layers; each shared pointer destroys its
    // view. The Texture keeps none of them.
    std::vector<std::shared_ptr<VkImageView>> generateViewForMips();

    // One barrier from `layout` to `newLayout` over every level and every
    // layer; nothing when the layout is already `newLayout`.
    void transitionLayout(VkCommandBuffer commandBuffer, VkImageLayout newLayout);
    // Writes width x height x depth x texelSize bytes of `data` into
    // `staging`, moves a new image to TRANSFER_DST_OPTIMAL and records the
    // copy into level 0 of `layer`. Each layer needs its own staging buffer
    // when several uploads are recorded before the commands run.
    void upload(VkCommandBuffer commandBuffer, Buffer& staging, const void* data, uint32_t layer);
    // Fills levels 1.. of every layer from level 0 with linear blits and
    // leaves the image in SHADER_READ_ONLY_OPTIMAL. On entry every level must
    // be in TRANSFER_DST_OPTIMAL. Nothing unless made with generateMips.
    void generateMips(VkCommandBuffer commandBuffer);
    // Queue-family ownership transfer barriers (every aspect, level and
    // layer) that keep the tracked layout; they do not change it.
    void releaseOwnership(VkCommandBuffer commandBuffer, uint32_t srcQueueFamily, uint32_t dstQueueFamily);
    void acquireOwnership(VkCommandBuffer commandBuffer, uint32_t srcQueueFamily, uint32_t dstQueueFamily);

    bool hasDepth() const;
    bool hasStencil() const;
    uint32_t texelSize() const;
    // floor(log2(max(width, height))) + 1.
    static uint32_t mipCount(uint32_t width, uint32_t height);

    VkImage image() const { return _image; }
    VkImageView defaultView() const { return _defaultView; }
    VkFormat format() const { return _format; }
    const VkExtent3D& extents() const { return _extents; }
    VkImageLayout layout() const { return _layout; }
    // For callers that moved the image to another layout themselves.
    void setLayout(VkImageLayout layout) { _layout = layout; }
    uint32_t mipLevels() const { return _mipLevels; }
    uint32_t layerCount() const { return _layerCount; }
    VkDeviceSize allocationSize() const { return _allocationSize; }
    VkImageUsageFlags usage() const { return _usage; }
    VkImageViewType viewType() const { return _viewType; }
    VkSampleCountFlagBits samples() const { return _samples; }
    bool ownsImage() const { return _ownsImage; }
    const std::string& name() const { return _name; }

private:
    // Aspect of barriers, copies, blits and per-level views: depth (plus
    // stencil when present), stencil alone, or colour.
    VkImageAspectFlags _barrierAspect() const;
    // Aspect of the default and layer views: depth only, stencil, or colour.
    VkImageAspectFlags _viewAspect() const;
    uint32_t _barrierLayerCount() const;
    // One queue-family ownership barrier over every level and layer, in the
    // tracked layout.
    void _recordOwnershipTransfer(VkCommandBuffer commandBuffer, uint32_t srcQueueFamily, uint32_t dstQueueFamily,
                                  VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                  VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess);

    Context& _context;
    VmaAllocator _vmaAllocator = VK_NULL_HANDLE;
    VmaAllocation _vmaAllocation = VK_NULL_HANDLE;
    VkDeviceSize _allocationSize = 0;
    VkImageUsageFlags _usage = 0;
    VkImageCreateFlags _flags = 0;
    VkImageType _imageType = VK_IMAGE_TYPE_2D;
    VkImage _image = VK_NULL_HANDLE;
    VkImageView _defaultView = VK_NULL_HANDLE;
    std::unordered_map<uint32_t, VkImageView> _layerViews;
    VkFormat _format = VK_FORMAT_UNDEFINED;
    VkExtent3D _extents{};
    VkImageLayout _layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool _ownsImage = false;
    uint32_t _mipLevels = 1;
    uint32_t _layerCount = 1;
    bool _layeredView = false;
    bool _generateMips = false;
    VkImageViewType _viewType = VK_IMAGE_VIEW_TYPE_2D;
    VkSampleCountFlagBits _samples = VK_SAMPLE_COUNT_1_BIT;
    VkImageTiling _tiling = VK_IMAGE_TILING_OPTIMAL;
    std::string _name;
};

} // namespace vyncore
