#include "VulkanError.h"

#include "Reports.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace vyncore {

namespace {

// The call site by its path under the delegate's source root
// ("src/core/Buffer.cpp"), however the compiler spelled it: absolute from the
// checkout, or relative to the build folder when ccache rewrote it.
std::string_view pathUnderSourceRoot(std::string_view file)
{
    const size_t at = file.rfind("/src/");
    return at == std::string_view::npos ? file : file.substr(at + 1);
}

} // namespace

VkResult reportIfFailed(VkResult result, const char* callText, const char* file, int line)
{
    if (result != VK_SUCCESS) {
        report("Error calling function " + std::string(callText) + " at " + std::string(pathUnderSourceRoot(file)) + ":" +
               std::to_string(line) + ". Result is " + std::to_string(static_cast<int>(result)));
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
