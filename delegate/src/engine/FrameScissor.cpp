#include "FrameScissor.h"

#include "FrameContext.h"

#include "Context.h"

#include <algorithm>

namespace vynengine {

VkRect2D FrameScissor(const glm::ivec4& dataWindow, uint32_t width, uint32_t height)
{
    if (dataWindow.z < dataWindow.x || dataWindow.w < dataWindow.y) {
        return {{0, 0}, {width, height}};
    }
    // 64-bit so that a window at the integer limits cannot overflow.
    const auto clamp = [](int64_t v, uint32_t limit) { return std::clamp<int64_t>(v, 0, limit); };
    const int64_t x0 = clamp(dataWindow.x, width), x1 = clamp(int64_t(dataWindow.z) + 1, width);
    // The window counts rows from the top; the flipped viewport puts the
    // top of the view at the images' last row.
    const int64_t y0 = clamp(int64_t(height) - dataWindow.w - 1, height);
    const int64_t y1 = clamp(int64_t(height) - dataWindow.y, height);
    return {{static_cast<int32_t>(x0), static_cast<int32_t>(y0)},
            {static_cast<uint32_t>(std::max<int64_t>(x1 - x0, 0)), static_cast<uint32_t>(std::max<int64_t>(y1 - y0, 0))}};
}

bool ScissorCropsFrame(const VkRect2D& scissor, uint32_t width, uint32_t height)
{
    return scissor.offset.x != 0 || scissor.offset.y != 0 || scissor.extent.width != width ||
           scissor.extent.height != height;
}

void ApplyFrameScissor(const FrameContext& frame)
{
    frame.context->vk().vkCmdSetScissor(frame.commandBuffer, 0, 1, &frame.scissor);
}

} // namespace vynengine
