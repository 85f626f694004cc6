#pragma once
// The frame's data window as the scissor of its screen passes: the render
// area (and so every load-op clear) stays the whole frame, only the draws
// are cut to the window, so every output keeps its clear value outside it.

#include <vulkan/vulkan_core.h>

#include <glm/vec4.hpp>

#include <cstdint>

namespace vynengine {

struct FrameContext;

// `dataWindow` (min x, min y, max x, max y, inclusive, y down from the top
// of the view) as image rows and columns, clamped to the frame; the whole frame when the window is empty (max < min). A
// window wholly outside the frame gives an empty rectangle.
VkRect2D FrameScissor(const glm::ivec4& dataWindow, uint32_t width, uint32_t height);

// Whether `scissor` leaves some pixel of the frame out.
bool ScissorCropsFrame(const VkRect2D& scissor, uint32_t width, uint32_t height);

// Sets the frame's scissor; called after vyncore::beginRendering, which
// sets the whole frame.
void ApplyFrameScissor(const FrameContext& frame);

} // namespace vynengine
