/*
 * Turns a Vulkan result and its message into an exception, so control never returns to the caller.
 */
#include "render/VulkanError.h"

#include <stdexcept>
#include <string>

namespace tavik::render {

void ThrowVulkanError(VkResult result, std::string_view message)
{
    std::string text(message);
    text += " (VkResult=";
    text += std::to_string(static_cast<int>(result));
    text += ")";
    throw std::runtime_error(text);
}

} // namespace tavik::render
