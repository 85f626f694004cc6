/*
 * Allocates four device-local textures, lends their handles to a frame request and copies the
 * colour one back to CPU memory, which a separate function can store as a PNG. The textures'
 * tracked layouts are the state shared between calls: Fill passes them to the engine, Take
 * replaces them with what recording produced, and ReadColor starts its barrier from them. So Take
 * belongs after each recorded frame, before the next Fill or ReadColor.
 */
#include "FrameOutputs.h"

#include "Buffer.h"
#include "Context.h"
#include "Texture.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace vynengine::demo {

namespace {

constexpr VkFormat kFormats[4] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_D32_SFLOAT, VK_FORMAT_R32_SINT,
                                  VK_FORMAT_R32_SINT};

// Covers only mip 0, layer 0 of the colour aspect, so the depth output cannot go through it.
// Waiting on all stages means callers need not know what used the image last.
void Barrier(const vyncore::Context& context, VkCommandBuffer cmd, VkImage image, VkImageLayout from,
             VkImageLayout to)
{
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    context.vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                                      0, nullptr, 0, nullptr, 1, &barrier);
}

} // namespace

FrameOutputs::FrameOutputs(std::shared_ptr<vyncore::Context> context, uint32_t width, uint32_t height)
    : _context(std::move(context)), _width(width), _height(height)
{
    for (int i = 0; i < 4; ++i) {
        // Index 1 is the D32 output, whose format cannot serve as a colour attachment.
        const VkImageUsageFlags attachment =
            i == 1 ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        _textures[i] = _context->createTexture(VK_IMAGE_TYPE_2D, kFormats[i], 0,
                                               attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                   VK_IMAGE_USAGE_SAMPLED_BIT,
                                               {width, height, 1}, 1, 1, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                               VK_SAMPLE_COUNT_1_BIT, "frame output");
    }
}

FrameOutputs::~FrameOutputs() = default;

void FrameOutputs::Fill(FrameRequest& request) const
{
    for (int i = 0; i < 4; ++i) {
        const vyncore::Texture& t = *_textures[i];
        request.outputs[i] = {t.image(), t.defaultView(), uint32_t(t.format()), _width, _height, uint32_t(t.layout())};
    }
}

void FrameOutputs::Take(const RecordResult& result)
{
    for (int i = 0; i < 4; ++i) {
        _textures[i]->setLayout(VkImageLayout(result.outputLayouts[i]));
    }
}

std::vector<uint8_t> FrameOutputs::ReadColor(const SubmitFunction& submit) const
{
    // Four bytes per texel, widened before multiplying so large sizes don't wrap in 32 bits; 1920
    // x 1080 gives 8,294,400.
    const uint64_t size = uint64_t(_width) * _height * 4;
    auto readback = _context->createReadbackBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "frame output readback");
    vyncore::Texture& color = *_textures[0];
    // `submit` must not return before the copy has finished executing: the lambda captures locals
    // by reference and the buffer is read right afterwards.
    submit([&](VkCommandBuffer cmd) {
        Barrier(*_context, cmd, color.image(), color.layout(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // Row length and image height stay zero, which Vulkan takes as tightly packed, matching
        // `size`.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {_width, _height, 1};
        _context->vk().vkCmdCopyImageToBuffer(cmd, color.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                              readback->buffer(), 1, &region);
        // The tracked layout was not changed above, so returning to it keeps it true. It must not
        // be undefined, which Vulkan rejects as a new layout; a frame has to be taken first.
        Barrier(*_context, cmd, color.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, color.layout());
    });
    std::vector<uint8_t> texels(size);
    const void* mapped = readback->map();
    // Makes the device's writes visible to the CPU where the memory is not coherent, so it
    // precedes the copy.
    readback->invalidate(0, size);
    std::memcpy(texels.data(), mapped, size);
    return texels;
}

void WritePng(const std::filesystem::path& file, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng assume packed rows, so `rgba` must hold width x height x 4
    // bytes; its size is not checked here.
    if (!png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + file.string() + ": " + image.message);
    }
}

} // namespace vynengine::demo
