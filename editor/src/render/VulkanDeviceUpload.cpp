/*
 * Supplies the helpers that uploads build on: one-off command buffers, buffer and image
 * allocation, layout changes and a complete RGBA upload. Commands are recorded between
 * _BeginSingleUseCommands and _EndSingleUseCommands; the latter submits them and waits for the
 * graphics queue to go idle, so staging memory can be freed as soon as it returns. The price is a
 * stall for each submission. Vulkan failures are thrown through CheckVkResult or ThrowVulkanError.
 */
#include "render/VulkanDevice.h"

#include "render/VulkanError.h"

#include <volk.h>
#include <vk_mem_alloc.h>

#include <cstring>

namespace tavik::render {

namespace {

// The part of a barrier that follows from a layout: what is accessed, and at which stage.
struct LayoutStep {
    VkAccessFlags access;
    VkPipelineStageFlags stage;
};

// The source flag tells which side of the barrier is asked for and matters just in the default
// case: earlier writes need making available, while later reads and writes must both see them.
LayoutStep StepOf(VkImageLayout layout, bool source)
{
    switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED: return {0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return {VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return {VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return {VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
    default:
        // Layouts of images made elsewhere: wait for and make visible everything.
        return {source ? VkAccessFlags{VK_ACCESS_MEMORY_WRITE_BIT}
                       : VkAccessFlags{VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT},
                VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
    }
}

} // namespace

// The caller must hand the buffer to _EndSingleUseCommands, which frees it. If beginning fails it
// is freed here, since the caller gets no handle.
VkCommandBuffer VulkanDevice::_BeginSingleUseCommands() const
{
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = _commandPool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    CheckVkResult(vkAllocateCommandBuffers(_device, &info, &buffer), "Failed to allocate single-use command buffer");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (VkResult const result = vkBeginCommandBuffer(buffer, &begin); result != VK_SUCCESS) {
        vkFreeCommandBuffers(_device, _commandPool, 1, &buffer);
        ThrowVulkanError(result, "Failed to begin single-use command buffer");
    }
    return buffer;
}

void VulkanDevice::_EndSingleUseCommands(VkCommandBuffer buffer) const
{
    // The buffer goes back to the pool on every path, failures included.
    auto submitAndWait = [&]() -> void {
        CheckVkResult(vkEndCommandBuffer(buffer), "Failed to end single-use command buffer");
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &buffer;
        CheckVkResult(vkQueueSubmit(_graphicsQueue, 1, &submit, VK_NULL_HANDLE), "Failed to submit single-use command buffer");
        // Waits for all work on the graphics queue, earlier frames included. Callers rely on this
        // to free or overwrite staging memory afterwards.
        CheckVkResult(vkQueueWaitIdle(_graphicsQueue), "Failed to wait for queue idle");
    };
    try {
        submitAndWait();
    } catch (...) {
        vkFreeCommandBuffers(_device, _commandPool, 1, &buffer);
        throw;
    }
    vkFreeCommandBuffers(_device, _commandPool, 1, &buffer);
}

// The caller owns the buffer and allocation and must destroy them together.
void VulkanDevice::_CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                                 VkBuffer& buffer, VmaAllocation& allocation) const
{
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VmaAllocationCreateInfo allocationInfo{};
    allocationInfo.usage = VMA_MEMORY_USAGE_AUTO;
    allocationInfo.requiredFlags = properties;
    // With VMA_MEMORY_USAGE_AUTO, VMA wants a host access flag before memory may be mapped.
    // Sequential write can yield write-combined memory, so fill it front to back and do not read
    // from it.
    if (properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
        allocationInfo.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    }
    CheckVkResult(vmaCreateBuffer(_allocator, &info, &allocationInfo, &buffer, &allocation, nullptr), "Failed to create buffer");
}

// One mip level and one layer, which is why barriers and views elsewhere name just level 0 and
// layer 0. The image starts in UNDEFINED and needs a transition before a copy or a shader can use
// it.
void VulkanDevice::_CreateImage(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage,
                                VkImage& image, VmaAllocation& allocation) const
{
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VmaAllocationCreateInfo allocationInfo{};
    allocationInfo.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    allocationInfo.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    CheckVkResult(vmaCreateImage(_allocator, &info, &allocationInfo, &image, &allocation, nullptr), "Failed to create image");
}

// Colour aspect only; UploadStagedImage builds its own view because it also takes a depth format.
VkImageView VulkanDevice::_CreateImageView(VkImage image, VkFormat format) const
{
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    CheckVkResult(vkCreateImageView(_device, &info, nullptr, &view), "Failed to create image view");
    return view;
}

// The from layout must be the image's real one, or UNDEFINED if its contents may be lost.
// UNDEFINED to TRANSFER_DST, for instance, waits for no earlier access and holds transfer writes
// back until the layout has changed. Submits and waits by itself.
void VulkanDevice::_TransitionImageLayout(VkImage image, VkImageLayout from, VkImageLayout to,
                                          VkImageAspectFlags aspect) const
{
    LayoutStep const source = StepOf(from, true);
    LayoutStep const destination = StepOf(to, false);
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = source.access;
    barrier.dstAccessMask = destination.access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    VkCommandBuffer const buffer = _BeginSingleUseCommands();
    vkCmdPipelineBarrier(buffer, source.stage, destination.stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    _EndSingleUseCommands(buffer);
}

// The image must already be in TRANSFER_DST layout. Rows are read tightly packed from offset 0,
// because the row length is left at 0.
void VulkanDevice::_CopyBufferToImage(VkBuffer buffer, VkImage image, std::uint32_t width, std::uint32_t height) const
{
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    VkCommandBuffer const commands = _BeginSingleUseCommands();
    vkCmdCopyBufferToImage(commands, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    _EndSingleUseCommands(commands);
}

// Expects width * height * 4 tightly packed bytes and leaves the image in shader-read layout. The
// outputs are overwritten, so earlier ones must be released first. Makes three submissions, each
// with its own wait, where UploadStagedImage needs one.
void VulkanDevice::_UploadRgbaImage(std::uint32_t width, std::uint32_t height, std::uint8_t const* pixels,
                                    VkImage& image, VmaAllocation& allocation, VkImageView& view) const
{
    // The first factor is widened so the product is 64-bit: 32768 x 32768 x 4 is 2^32, which would
    // wrap to 0 in 32 bits.
    VkDeviceSize const size = VkDeviceSize{width} * height * 4;
    VkBuffer staging = VK_NULL_HANDLE;
    VmaAllocation stagingAllocation = nullptr;
    _CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, staging, stagingAllocation);
    try {
        void* mapped = nullptr;
        CheckVkResult(vmaMapMemory(_allocator, stagingAllocation, &mapped), "Failed to map image staging buffer");
        std::memcpy(mapped, pixels, size);
        vmaUnmapMemory(_allocator, stagingAllocation);

        _CreateImage(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                     VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, image, allocation);
        _TransitionImageLayout(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        _CopyBufferToImage(staging, image, width, height);
        _TransitionImageLayout(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    } catch (...) {
        vmaDestroyBuffer(_allocator, staging, stagingAllocation);
        throw;
    }
    vmaDestroyBuffer(_allocator, staging, stagingAllocation);
    view = _CreateImageView(image, VK_FORMAT_R8G8B8A8_UNORM);
}

// The view goes first, as it refers to the image. Null handles are skipped and the caller's
// handles are nulled, so partly built images and repeated calls both work. The GPU must be done
// with the image.
void VulkanDevice::_DestroyImage(VkImage& image, VmaAllocation& allocation, VkImageView& view) const
{
    if (view) {
        vkDestroyImageView(_device, view, nullptr);
    }
    if (image) {
        vmaDestroyImage(_allocator, image, allocation);
    }
    image = VK_NULL_HANDLE;
    allocation = nullptr;
    view = VK_NULL_HANDLE;
}

} // namespace tavik::render
