/*
 * Turns the raw swapchain bytes a VulkanDevice captured into an RGBA picture that can be read by
 * pixel or written as a PNG. The byte buffer is moved out of the device's frame and reordered in
 * place, so the picture owns its pixels.
 */
#include "render/capture/FrameCapture.h"

#include "render/VulkanDevice.h"

#include <png.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace tavik::render {

FrameCapture::Rgba FrameCapture::At(std::uint32_t x, std::uint32_t y) const
{
    // Rows are packed at four bytes a pixel: at width 64, pixel (2, 1) starts at byte (64 + 2) * 4
    // = 264. Coordinates must lie inside the picture.
    std::uint8_t const* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

FrameCapture TakeCapturedFrame(VulkanDevice& device)
{
    VulkanDevice::CapturedFrame frame = device.TakeFrameCapture();
    if (frame.pixels.empty()) {
        throw std::runtime_error("Frame capture: no frame was captured");
    }
    bool const bgra = frame.format == VK_FORMAT_B8G8R8A8_UNORM || frame.format == VK_FORMAT_B8G8R8A8_SRGB;
    bool const rgba = frame.format == VK_FORMAT_R8G8B8A8_UNORM || frame.format == VK_FORMAT_R8G8B8A8_SRGB;
    if (!bgra && !rgba) {
        throw std::runtime_error("Frame capture: unsupported swapchain format " + std::to_string(frame.format));
    }
    FrameCapture capture;
    capture.width = frame.extent.width;
    capture.height = frame.extent.height;
    capture.pixels = std::move(frame.pixels);
    if (bgra) {
        // Exchanges blue and red; green and alpha already stand in place.
        for (std::size_t i = 0; i + 3 < capture.pixels.size(); i += 4) {
            std::swap(capture.pixels[i], capture.pixels[i + 2]);
        }
    }
    return capture;
}

bool WritePng(FrameCapture const& capture, std::filesystem::path const& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = capture.width;
    image.height = capture.height;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows are tightly packed.
    return png_image_write_to_file(&image, path.c_str(), 0, capture.pixels.data(), 0, nullptr) != 0;
}

} // namespace tavik::render
