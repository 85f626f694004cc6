#pragma once

#include <cstdint>
#include <vector>

namespace tavik::render {

// A decoded image: 8-bit R, G, B, A per pixel, not premultiplied, rows top to
// bottom with no gap between them; pixels.size() == width * height * 4.
struct ImageData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

} // namespace tavik::render
