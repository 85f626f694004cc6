/*
 * Copies a rendered swapchain image into host-readable memory and from there into _capturedFrame.
 * A request is served in two steps: _RecordCaptureCopy adds the copy to the frame's command
 * buffer, and _FinishCapture reads the pixels, which must wait until the GPU has executed that
 * buffer. Both share _captureBuffer, whose non-null value means a copy is waiting to be collected,
 * and _DropCapture brings that state back to idle.
 */
#include "render/VulkanDevice.h"

#include "render/VulkanError.h"

#include <volk.h>
#include <vk_mem_alloc.h>

#include <cstring>

namespace tavik::render {

void VulkanDevice::_RecordCaptureCopy()
{
    // A request made while the swapchain is not readable stays pending, because the flag is
    // cleared only after this test.
    if (!_captureRequested || !_swapchainReadable) {
        return;
    }
    _captureRequested = false;
    // Releases a copy that was not collected; creating the new buffer over its handle would leak
    // it.
    _DropCapture();
    _capturedFrame = {_extent, _surfaceFormat.format, {}};
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Four bytes per pixel, rows tightly packed: 1920x1080 gives 8294400 bytes. _FinishCapture
    // derives the same size from the stored extent.
    info.size = VkDeviceSize{_extent.width} * _extent.height * 4;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo allocationInfo{};
    allocationInfo.usage = VMA_MEMORY_USAGE_AUTO;
    allocationInfo.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    CheckVkResult(vmaCreateBuffer(_allocator, &info, &allocationInfo, &_captureBuffer, &_captureAllocation, nullptr),
                  "Failed to create buffer");

    // The render pass left the image in PRESENT_SRC; copy it out and put it back
    // before the submission signals presentation.
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = _swapchainImages[_currentImageIndex];
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(_commandBuffer, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {_extent.width, _extent.height, 1};
    vkCmdCopyImageToBuffer(_commandBuffer, barrier.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, _captureBuffer, 1, &region);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.dstAccessMask = 0;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(_commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &barrier);
    // Waiting on a fence does not by itself make transfer writes visible to the CPU; this barrier
    // does.
    VkMemoryBarrier hostRead{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    hostRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    hostRead.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(_commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &hostRead, 0,
                         nullptr, 0, nullptr);
}

void VulkanDevice::_FinishCapture()
{
    if (!_captureBuffer) {
        return;
    }
    void* mapped = nullptr;
    // If mapping fails, pixels stays empty although extent and format are set, and the buffer is
    // still released below.
    if (vmaMapMemory(_allocator, _captureAllocation, &mapped) == VK_SUCCESS) {
        // Needed where the memory is not host-coherent: the CPU could otherwise read stale cache
        // lines.
        vmaInvalidateAllocation(_allocator, _captureAllocation, 0, VK_WHOLE_SIZE);
        VkExtent2D const extent = _capturedFrame.extent;
        _capturedFrame.pixels.resize(std::size_t{extent.width} * extent.height * 4);
        std::memcpy(_capturedFrame.pixels.data(), mapped, _capturedFrame.pixels.size());
        vmaUnmapMemory(_allocator, _captureAllocation);
    }
    _DropCapture();
}

void VulkanDevice::_DropCapture()
{
    if (_captureBuffer) {
        vmaDestroyBuffer(_allocator, _captureBuffer, _captureAllocation);
    }
    _captureBuffer = VK_NULL_HANDLE;
    _captureAllocation = nullptr;
}

} // namespace tavik::render
