/*
 * Turns image files into sampled textures behind integer handles, readies images owned by others
 * for sampling, and records the draw that composites a viewport. AcquireImage loads and uploads a
 * file once, then answers from _imageCache; a handle is an index into _images plus one, so 0 can
 * mean "no image". For a foreign image, PrepareExternalImage comes before the sampling draws and
 * _RestoreExternalLayouts after them. A viewport set is allocated, pointed at its colour and depth
 * views, and then passed to RecordViewportComposite.
 */
#include "render/VulkanDevice.h"

#include "logging/Logger.h"
#include "render/VulkanError.h"
#include "services/images/ImageFiles.h"

#include <volk.h>
#include <vk_mem_alloc.h>

#include <exception>
#include <string>

namespace tavik::render {

// --- Image cache -------------------------------------------------------------------

std::uint32_t VulkanDevice::AcquireImage(std::filesystem::path const& path, std::uint32_t width, std::uint32_t height)
{
    if (!_device || path.empty()) {
        return 0;
    }
    bool const vector = IsVectorImage(path);
    if (vector && (width == 0 || height == 0)) {
        return 0;
    }
    // A raster image is uploaded at its own size, so its path alone is the key.
    std::string key = path.lexically_normal().string();
    // A vector image is rasterized per requested size, so the size joins the key: "a" at 16x32 is
    // cached as "a@16x32", apart from "a@32x32".
    if (vector) {
        key += "@" + std::to_string(width) + "x" + std::to_string(height);
    }
    if (auto const cached = _imageCache.find(key); cached != _imageCache.end()) {
        return cached->second;
    }
    std::optional<ImageData> const loaded = LoadImageFile(path, width, height);
    if (!loaded) {
        // Failures are cached as 0 too, so a missing or broken file is not read again on each call
        // until _DestroyImages clears the cache.
        _imageCache.emplace(key, 0);
        return 0;
    }
    ImageRecord record;
    try {
        _UploadRgbaImage(loaded->width, loaded->height, loaded->pixels.data(), record.image, record.allocation, record.view);
        record.descriptorSet = _AllocateSampledImageDescriptorSet("Failed to allocate sampled image descriptor set");
        _UpdateSampledImageDescriptor(record.descriptorSet, record.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    } catch (std::exception const& error) {
        logging::Logger::Log("[image] Failed to upload " + path.string() + ": " + error.what(), logging::LogLevel::Error);
        // The upload may have succeeded before a descriptor step threw, so whatever the record
        // holds by now is released.
        _DestroyImage(record.image, record.allocation, record.view);
        _imageCache.emplace(key, 0);
        return 0;
    }
    record.width = loaded->width;
    record.height = loaded->height;
    _images.push_back(record);
    // Taken after the push, so the first image gets handle 1 and lives at _images[0].
    auto const handle = static_cast<std::uint32_t>(_images.size());
    _imageCache.emplace(key, handle);
    return handle;
}

void VulkanDevice::_DestroyImages()
{
    for (ImageRecord& record : _images) {
        if (_device) {
            _descriptorPools.Free(record.descriptorSet);
            _DestroyImage(record.image, record.allocation, record.view);
        }
    }
    // Both go together: a cached handle that outlived _images would index a missing or different
    // record.
    _images.clear();
    _imageCache.clear();
}

// --- Images made elsewhere ------------------------------------------------------------

VkImageView VulkanDevice::PrepareExternalImage(VkImage image, VkImageLayout currentLayout, VkImageView view,
                                               VkImageAspectFlags aspect)
{
    if (!_device || !image || !view) {
        return VK_NULL_HANDLE;
    }
    // currentLayout must be the image's real layout, since it is both the source of this
    // transition and the layout restored later. An image already readable by shaders needs neither
    // step.
    if (currentLayout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        _TransitionImageLayout(image, currentLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, aspect);
        _layoutRestores.push_back({image, currentLayout, aspect});
    }
    return view;
}

void VulkanDevice::_RestoreExternalLayouts()
{
    // The owner finds its images in the layouts it left them in.
    for (LayoutRestore const& restore : _layoutRestores) {
        _TransitionImageLayout(restore.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, restore.layout, restore.aspect);
    }
    _layoutRestores.clear();
}

// --- Viewport composite -----------------------------------------------------------------

VkDescriptorSet VulkanDevice::AllocateViewportDescriptorSet() const
{
    VkDescriptorSet set = VK_NULL_HANDLE;
    // The 2 matches the two combined image samplers in _viewportSetLayout.
    CheckVkResult(_descriptorPools.Allocate(_viewportSetLayout, 2, set), "Failed to allocate viewport descriptor set");
    return set;
}

void VulkanDevice::UpdateViewportDescriptor(VkDescriptorSet set, VkImageView colorView, VkImageView depthView) const
{
    // Array order is binding order: colour at 0, depth at 1. Depth uses the nearest sampler
    // because blending two neighbouring depths gives a value that belongs to neither surface.
    VkDescriptorImageInfo const images[2] = {
        {_linearSampler, colorView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {_nearestSampler, depthView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
    };
    VkWriteDescriptorSet writes[2]{};
    for (std::uint32_t i = 0; i < 2; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[i].pImageInfo = &images[i];
    }
    vkUpdateDescriptorSets(_device, 2, writes, 0, nullptr);
}

void VulkanDevice::FreeDescriptorSet(VkDescriptorSet set) const
{
    // Does nothing once the device or the pools are gone, so an owner may release its set late.
    if (_device && _descriptorPools.IsCreated() && set) {
        _descriptorPools.Free(set);
    }
}

void VulkanDevice::RecordViewportComposite(VkCommandBuffer buffer, VkDescriptorSet set,
                                           ViewportCompositeParams const& params) const
{
    if (!set || !_compositePipeline) {
        return;
    }
    CompositePushBlock const block = BuildCompositePushBlock(params);
    vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, _compositePipeline);
    vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, _compositePipelineLayout, 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(buffer, _compositePipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(block), block.data());
    // Three vertices with no vertex buffer: the shader has to derive positions from the vertex
    // index. Viewport and scissor are dynamic state and are not set here, so the caller must have
    // set them.
    vkCmdDraw(buffer, 3, 1, 0, 0);
}

} // namespace tavik::render
