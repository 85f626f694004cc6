#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct GLFWwindow;

namespace tavik::render::testing {

// The colour (r, g, b) the X server shows at window pixel (x, y): what was
// actually presented, read with XGetImage. Empty when it cannot be read.
std::optional<std::array<std::uint8_t, 3>> ReadWindowPixel(GLFWwindow* window, int x, int y);

} // namespace tavik::render::testing
