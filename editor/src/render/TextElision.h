#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavik::render {

// What a label does with text wider than its rectangle.
enum class ElideMode {
    Right, // keep the head, end with "..." (the default)
    Left,  // start with "...", keep the tail
    None,  // draw the text whole, overflowing
    Hide,  // draw nothing
};

// Width in pixels of a text at the caller's size and font, e.g. a bound
// VulkanDevice::MeasureTextWidth.
using MeasureText = std::function<float(std::string_view)>;

// The text to draw in `width` pixels. Text up to half a pixel wider than the
// rectangle is kept whole. Otherwise the longest head (or tail) that fits
// together with "..." is found by binary search on the byte count and cut at
// a UTF-8 character boundary; when even "..." does not fit, or the mode is
// Hide, the result is empty (draw nothing). Called by the component painter
// on the main thread while it lays out labels.
std::string ElideText(std::string_view text, float width, MeasureText const& measure, ElideMode mode);

} // namespace tavik::render
