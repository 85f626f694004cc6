#pragma once

// Pictures of AOV images for failing frame tests: the colour AOV and an
// id mask as PNG files beside the test's working folder, and a mask as text
// so a failure message shows its shape.

#include "hydra/EngineTypes.h"
#include "render/capture/FrameCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tavik::hydra::test {

inline float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    float value = exponent == 0    ? std::ldexp(float(mantissa), -24)
                  : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                   : std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (half & 0x8000) ? -value : value;
}

// Channel c of pixel (x, y) as a float, for the colour formats the plug-in
// writes; 0 for others.
inline float ColourChannel(const TavikHydraAovImage& image, int x, int y, int c)
{
    const uint8_t* pixel = image.pixels.data() + static_cast<size_t>(y) * image.rowBytes;
    switch (image.format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
        return pixel[x * 4 + c] / 255.0f;
    case VK_FORMAT_R16G16B16A16_SFLOAT: {
        uint16_t half;
        std::memcpy(&half, pixel + x * 8 + c * 2, 2);
        return HalfToFloat(half);
    }
    case VK_FORMAT_R32G32B32A32_SFLOAT: {
        float value;
        std::memcpy(&value, pixel + x * 16 + c * 4, 4);
        return value;
    }
    default:
        return 0.0f;
    }
}

// Writes the colour AOV, clamped to [0, 1] (no tone mapping), rows as stored.
inline bool WriteColourPng(const TavikHydraAovImage& image, const std::filesystem::path& path)
{
    render::FrameCapture capture;
    capture.width = image.width;
    capture.height = image.height;
    capture.pixels.resize(size_t(image.width) * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                const float value = c == 3 ? 1.0f : std::clamp(ColourChannel(image, x, y, c), 0.0f, 1.0f);
                capture.pixels[(size_t(y) * image.width + x) * 4 + c] = uint8_t(std::lround(value * 255.0f));
            }
        }
    }
    return render::WritePng(capture, path);
}

// Writes a size x size mask, row 0 first: white where set.
inline bool WriteMaskPng(const std::vector<bool>& mask, int size, const std::filesystem::path& path)
{
    render::FrameCapture capture;
    capture.width = capture.height = uint32_t(size);
    capture.pixels.assign(size_t(size) * size * 4, 255);
    for (size_t i = 0; i < mask.size(); ++i) {
        std::fill_n(capture.pixels.begin() + i * 4, 3, mask[i] ? 255 : 0);
    }
    return render::WritePng(capture, path);
}

// One line per row, row 0 first: '#' where set, '.' elsewhere.
inline std::string MaskText(const std::vector<bool>& mask, int size)
{
    std::string text;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            text += mask[size_t(y) * size + x] ? '#' : '.';
        }
        text += '\n';
    }
    return text;
}

// An Int32 AOV as text, row 0 first: '.' for -1, '0' + id for ids 0 to 9,
// '+' for others.
inline std::string IdText(const TavikHydraAovImage& ids)
{
    std::string text;
    for (uint32_t y = 0; y < ids.height; ++y) {
        for (uint32_t x = 0; x < ids.width; ++x) {
            int32_t id;
            std::memcpy(&id, ids.pixels.data() + size_t(y) * ids.rowBytes + size_t(x) * 4, sizeof(id));
            text += id == -1 ? '.' : (id >= 0 && id <= 9) ? char('0' + id) : '+';
        }
        text += '\n';
    }
    return text;
}

} // namespace tavik::hydra::test
