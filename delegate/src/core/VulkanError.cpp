#include "VulkanError.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace vyncore {

VkResult reportIfFailed(VkResult result, const char* callText, const char* file, int line)
{
    if (result != VK_SUCCESS) {
        std::cerr << "Error calling function " << callText << " at " << file << ":" << line << ". Result is "
                  << static_cast<int>(result) << std::endl;
    }
    return result;
}

void throwIfFailed(VkResult result, const char* name)
{
    if (result != VK_SUCCESS) {
        throw std::runtime_error(std::string(name) + " failed with VkResult " + std::to_string(static_cast<int>(result)));
    }
}

} // namespace vyncore
