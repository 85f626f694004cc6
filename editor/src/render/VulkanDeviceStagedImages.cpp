/*
 * Keeps pictures supplied by the CPU as sampled GPU images, filed in _stagedImages under integer
 * handles. An upload checks its input, reuses or rebuilds the entry's image, copies the pixels
 * through a mapped staging buffer and leaves the image in shader-read layout. An upload that
 * changes size or format destroys the old view, so the view must be fetched again under the same
 * handle. One that is refused or throws releases the entry, earlier picture included.
 */
#include "render/VulkanDevice.h"

#include "logging/Logger.h"
#include "render/VulkanError.h"

#include <volk.h>
#include <vk_mem_alloc.h>

#include <cstring>
#include <exception>
#include <string>

namespace tavik::render {

namespace {

// Bytes of one texel of the formats a renderer's read-back comes in; 0 for
// the rest, which are refused.
std::size_t TexelBytes(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_D32_SFLOAT:
        return 4;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
        return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
        return 16;
    default:
        return 0;
    }
}

// D32_SFLOAT is the only depth format TexelBytes accepts. The view, both barriers and the copy
// must name the same aspect.
VkImageAspectFlags AspectOf(VkFormat format)
{
    return format == VK_FORMAT_D32_SFLOAT ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

} // namespace

// Handle 0 asks for a new image; another value replaces the picture under it, and an unknown one
// gets an entry. Returns the handle, or 0 on failure. The source must hold rowBytes * height
// bytes, padding of the last row included, because it is copied in one block.
std::uint32_t VulkanDevice::UploadStagedImage(std::uint32_t handle, std::uint32_t width, std::uint32_t height,
                                              VkFormat format, std::size_t rowBytes, std::uint8_t const* pixels)
{
    std::size_t const texel = TexelBytes(format);
    auto fail = [&](std::string const& reason) -> std::uint32_t {
        logging::Logger::Log("Render: cannot upload a " + std::to_string(width) + " x " + std::to_string(height)
                                 + " image of format " + std::to_string(int(format)) + ": " + reason,
                             logging::LogLevel::Error);
        ReleaseStagedImage(handle);
        return 0;
    };
    if (!_device)
        return 0;
    if (width == 0 || height == 0 || !pixels)
        return fail("no pixels");
    if (texel == 0)
        return fail("unsupported format");
    // Rows may be padded, but by whole texels, since the copy takes its row length in texels. A
    // 100-texel RGBA8 row needs 400 bytes: 512 passes, 510 does not.
    if (rowBytes < width * texel || rowBytes % texel != 0)
        return fail("row of " + std::to_string(rowBytes) + " bytes");
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(_physicalDevice, format, &properties);
    if (!(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT))
        return fail("the device cannot sample the format");

    if (handle == 0)
        handle = _nextStagedImage++;
    StagedImage& staged = _stagedImages[handle];
    VkImageAspectFlags const aspect = AspectOf(format);
    VkDeviceSize const bytes = VkDeviceSize(rowBytes) * height;
    try {
        // An unchanged size and format keep the image, its view and, unless the rows have grown,
        // the staging buffer.
        if (staged.width != width || staged.height != height || staged.format != format) {
            // The previous frame's composite may still sample the old image.
            vkDeviceWaitIdle(_device);
            _DestroyStagedImage(staged);
            _CreateImage(width, height, format, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                         staged.image, staged.allocation);
            VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            info.image = staged.image;
            info.viewType = VK_IMAGE_VIEW_TYPE_2D;
            info.format = format;
            info.subresourceRange = {aspect, 0, 1, 0, 1};
            CheckVkResult(vkCreateImageView(_device, &info, nullptr, &staged.view), "Failed to create staged image view");
            staged.width = width;
            staged.height = height;
            staged.format = format;
        }
        // The buffer only grows and stays mapped between uploads. A rebuilt image starts without
        // one, because _DestroyStagedImage drops it too.
        if (staged.stagingSize < bytes) {
            if (staged.staging) {
                vmaUnmapMemory(_allocator, staged.stagingAllocation);
                vmaDestroyBuffer(_allocator, staged.staging, staged.stagingAllocation);
                staged.staging = VK_NULL_HANDLE;
                staged.mapped = nullptr;
            }
            _CreateBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, staged.staging,
                          staged.stagingAllocation);
            CheckVkResult(vmaMapMemory(_allocator, staged.stagingAllocation, &staged.mapped),
                          "Failed to map staged image buffer");
            staged.stagingSize = bytes;
        }
        // The previous upload waited for the queue to go idle, so the GPU is not reading this
        // buffer. Coherent memory needs no flush.
        std::memcpy(staged.mapped, pixels, bytes);

        // One submission: to transfer layout, copy, back to sampling.
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        // A first upload has no earlier reads to wait for; a later one must wait for fragment
        // shaders still sampling. The source stages below cover both cases.
        barrier.srcAccessMask = staged.initialized ? VK_ACCESS_SHADER_READ_BIT : 0;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = staged.initialized ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = staged.image;
        barrier.subresourceRange = {aspect, 0, 1, 0, 1};
        VkCommandBuffer const commands = _BeginSingleUseCommands();
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                             VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
        VkBufferImageCopy region{};
        // In texels, not bytes: 512-byte rows of a 4-byte format give 128, while imageExtent still
        // limits the copy to width texels.
        region.bufferRowLength = static_cast<std::uint32_t>(rowBytes / texel);
        region.imageSubresource = {aspect, 0, 0, 1};
        region.imageExtent = {width, height, 1};
        vkCmdCopyBufferToImage(commands, staged.staging, staged.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        _EndSingleUseCommands(commands);
        // Set once the submission has finished; until then GetStagedImageView returns null for
        // this entry.
        staged.initialized = true;
    } catch (std::exception const& error) {
        return fail(error.what());
    }
    return handle;
}

VkImageView VulkanDevice::GetStagedImageView(std::uint32_t handle) const
{
    auto const it = _stagedImages.find(handle);
    return it == _stagedImages.end() || !it->second.initialized ? VK_NULL_HANDLE : it->second.view;
}

// Waits for the device to go idle, as a submitted frame may still sample the image. Unknown
// handles are ignored, so the failure path can call this before an entry exists.
void VulkanDevice::ReleaseStagedImage(std::uint32_t handle)
{
    auto const it = _stagedImages.find(handle);
    if (it == _stagedImages.end())
        return;
    if (_device) {
        vkDeviceWaitIdle(_device);
        _DestroyStagedImage(it->second);
    }
    _stagedImages.erase(it);
}

// The caller must make sure the GPU is done with the image. Resetting the whole entry makes a
// later upload build everything afresh.
void VulkanDevice::_DestroyStagedImage(StagedImage& staged) const
{
    _DestroyImage(staged.image, staged.allocation, staged.view);
    if (staged.staging) {
        vmaUnmapMemory(_allocator, staged.stagingAllocation);
        vmaDestroyBuffer(_allocator, staged.staging, staged.stagingAllocation);
    }
    staged = StagedImage();
}

// Unlike ReleaseStagedImage this does not wait, so the device must be idle already.
void VulkanDevice::_DestroyStagedImages()
{
    for (auto& [handle, staged] : _stagedImages)
        _DestroyStagedImage(staged);
    _stagedImages.clear();
}

} // namespace tavik::render
