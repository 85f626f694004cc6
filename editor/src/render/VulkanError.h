#pragma once

#include <vulkan/vulkan.h>

#include <string_view>

namespace tavik::render {

// Every Vulkan failure of the UI renderer ends here: a std::runtime_error whose
// text is the message followed by " (VkResult=<signed number>)". Failures are
// exceptions because the renderer cannot draw a frame past them; the main loop
// logs them and ends the program.
[[noreturn]] void ThrowVulkanError(VkResult result, std::string_view message);

// Does nothing for VK_SUCCESS; any other result, positive ones included, throws.
inline void CheckVkResult(VkResult result, std::string_view message)
{
    if (result != VK_SUCCESS) {
        ThrowVulkanError(result, message);
    }
}

} // namespace tavik::render
