#pragma once
// The layouts the frame's passes move their targets between, and the one
// call that moves a target on the frame's command buffer.

#include "FrameContext.h"
#include "FrameTargets.h"

#include <volk.h>

namespace vynengine {

inline constexpr VkImageLayout kColorAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
inline constexpr VkImageLayout kDepthAttachment = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
inline constexpr VkImageLayout kReadOnly = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
inline constexpr VkImageLayout kDepthReadOnly = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;

inline void Transition(const FrameContext& frame, vyncore::Texture& texture, VkImageLayout layout)
{
    TransitionTexture(*frame.context, frame.commandBuffer, texture, layout);
}

} // namespace vynengine
