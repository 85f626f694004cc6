#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavik::render {

class VulkanDevice;

// The picture of a presented frame as 8-bit RGBA, rows top to bottom.
// Tooling only (tests and the demo): it needs swapchain images with transfer
// source use, which VulkanDevice adds when the surface offers it.
struct FrameCapture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    struct Rgba {
        std::uint8_t r, g, b, a;
    };
    Rgba At(std::uint32_t x, std::uint32_t y) const;
};

// The frame captured by the last EndFrame after VulkanDevice::RequestFrameCapture,
// as RGBA. Throws std::runtime_error when no frame was captured (the swapchain
// is not readable) or its format is not an 8-bit BGRA or RGBA one.
FrameCapture TakeCapturedFrame(VulkanDevice& device);

// Writes the capture as a PNG; false (and nothing written) on failure.
bool WritePng(FrameCapture const& capture, std::filesystem::path const& path);

} // namespace tavik::render
