/*
 * Draws text from glyph atlases picked by font, each pairing a CPU-side glyph store with one RGBA
 * texture. Cells waiting in the store are copied to the texture by _FlushPendingGlyphs, and text
 * is drawn from it one quad per glyph. The texture rests in shader-read layout between these
 * steps, and the flush depends on finding it so. A cell must be flushed before a draw can show its
 * glyph.
 */
#include "render/VulkanDevice.h"

#include "render/VulkanError.h"

#include <volk.h>
#include <vk_mem_alloc.h>

#include <cstring>

namespace tavik::render {

// Fonts other than Mono get slot 0. The atlas comes back writable so that the const measuring and
// drawing methods can use it.
VulkanDevice::FontAtlas& VulkanDevice::_Atlas(Font font) const
{
    return _fontAtlases[font == Font::Mono ? 1 : 0];
}

// Overwrites the texture's handles, so the atlas must not hold a texture yet. The descriptor set
// is written last because it needs the finished view.
void VulkanDevice::_CreateFontAtlasTexture(FontAtlas& atlas)
{
    atlas.texture.width = atlas.texture.height = GlyphAtlas::kTextureSize;
    // The atlas starts transparent black, already in shader-read layout.
    std::vector<std::uint8_t> const zeros(std::size_t{atlas.texture.width} * atlas.texture.height * 4, 0);
    _UploadRgbaImage(atlas.texture.width, atlas.texture.height, zeros.data(), atlas.texture.image, atlas.texture.allocation, atlas.texture.view);
    atlas.texture.descriptorSet = _AllocateSampledImageDescriptorSet("Failed to allocate font atlas descriptor set");
    _UpdateSampledImageDescriptor(atlas.texture.descriptorSet, atlas.texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Gathers an atlas's waiting cells in one staging buffer and one submission, which costs a wait
// for the graphics queue. An atlas without a texture keeps its cells for later. The queue is
// cleared after success, so the cells are still there if something throws.
void VulkanDevice::_FlushPendingGlyphs()
{
    for (FontAtlas& atlas : _fontAtlases) {
        std::vector<PendingGlyphCell>& pending = atlas.glyphs.GetPendingUploads();
        if (pending.empty() || !atlas.texture.image) {
            continue;
        }
        VkBuffer staging = VK_NULL_HANDLE;
        VmaAllocation stagingAllocation = nullptr;
        _CreateBuffer(pending.size() * GlyphAtlas::kCellBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, staging, stagingAllocation);
        try {
            void* mapped = nullptr;
            CheckVkResult(vmaMapMemory(_allocator, stagingAllocation, &mapped), "Failed to map glyph staging buffer");
            std::vector<VkBufferImageCopy> regions(pending.size());
            for (std::size_t k = 0; k < pending.size(); ++k) {
                std::memcpy(static_cast<std::uint8_t*>(mapped) + k * GlyphAtlas::kCellBytes, pending[k].pixels.data(),
                            GlyphAtlas::kCellBytes);
                // Cells lie back to back: the one with k = 2 starts at 2 * kCellBytes. The row
                // length stays 0, which means tightly packed rows.
                regions[k].bufferOffset = k * GlyphAtlas::kCellBytes;
                regions[k].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                regions[k].imageOffset = {static_cast<std::int32_t>(pending[k].x), static_cast<std::int32_t>(pending[k].y), 0};
                regions[k].imageExtent = {GlyphAtlas::kCellSize, GlyphAtlas::kCellSize, 1};
            }
            vmaUnmapMemory(_allocator, stagingAllocation);

            // Starting from SHADER_READ_ONLY rather than UNDEFINED keeps the glyphs already in the
            // texture, as the copy writes just the new cells.
            VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
            barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
            barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            barrier.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = atlas.texture.image;
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            VkCommandBuffer const commands = _BeginSingleUseCommands();
            vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                                 nullptr, 0, nullptr, 1, &barrier);
            vkCmdCopyBufferToImage(commands, staging, atlas.texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   static_cast<std::uint32_t>(regions.size()), regions.data());
            barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                                 nullptr, 0, nullptr, 1, &barrier);
            _EndSingleUseCommands(commands);
        } catch (...) {
            vmaDestroyBuffer(_allocator, staging, stagingAllocation);
            throw;
        }
        // The submission has waited for the queue, so the GPU no longer reads the buffer.
        vmaDestroyBuffer(_allocator, staging, stagingAllocation);
        pending.clear();
    }
}

float VulkanDevice::MeasureTextWidth(std::string_view text, float size, Font font) const
{
    return _Atlas(font).glyphs.MeasureTextWidth(text, size);
}

// Binds neither pipeline nor descriptor set; the text pipeline and this font's atlas must be bound
// before the call. A text of three quads records three pushes and three draws.
void VulkanDevice::_RecordTextDraw(VkCommandBuffer buffer, VkExtent2D const& extent, TextCommand const& command) const
{
    FontAtlas& atlas = _Atlas(command.font);
    if (command.text.empty()) {
        return;
    }
    std::vector<GlyphQuad> quads;
    atlas.glyphs.LayoutText(command.text, command.x, command.y, command.size, quads);
    // Has to match the shaders' push constant block. Sixteen floats make 64 bytes, within the 128
    // that Vulkan guarantees; zero fills the last four.
    struct TextBlock {
        float quad[4];
        float uv[4];
        float color[4];
        float extent[2];
        float distanceRange;
        float zero;
    };
    static_assert(sizeof(TextBlock) == 64);
    for (GlyphQuad const& q : quads) {
        TextBlock const block{{q.x, q.y, q.width, q.height},
                              {q.uMin, q.vMin, q.uMax, q.vMax},
                              {command.color.r, command.color.g, command.color.b, command.color.a},
                              {static_cast<float>(extent.width), static_cast<float>(extent.height)},
                              GlyphAtlas::kDistanceRange,
                              0.0f};
        // The values are copied into the command buffer here, so the block need not outlive the
        // loop pass.
        vkCmdPushConstants(buffer, _textPipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(block), &block);
        vkCmdDraw(buffer, 6, 1, 0, 0);
    }
}

// Without a device only the CPU side is reset; with one, the GPU must be done with the texture.
// The glyph store is reset too, since the texture its cells were copied to is gone.
void VulkanDevice::_DestroyFontAtlas(FontAtlas& atlas)
{
    if (_device) {
        _descriptorPools.Free(atlas.texture.descriptorSet);
        _DestroyImage(atlas.texture.image, atlas.texture.allocation, atlas.texture.view);
    }
    atlas.texture.descriptorSet = VK_NULL_HANDLE;
    atlas.texture.width = atlas.texture.height = 0;
    atlas.glyphs.Reset();
}

} // namespace tavik::render
