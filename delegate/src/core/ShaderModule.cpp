/*
 * Wraps the creation and destruction of one Vulkan shader module, and refuses empty code or a
 * nameless entry point before Vulkan is called.
 */
#include "ShaderModule.h"

#include "Context.h"
#include "VulkanError.h"

#include <stdexcept>

namespace vyncore {

ShaderModule::ShaderModule(Context* context, const uint32_t* code, size_t wordCount, ShaderInterface interface)
    : _context(context), _interface(std::move(interface))
{
    if (wordCount == 0) {
        // Reads the name from the member, because the parameter has already been moved from.
        throw std::invalid_argument("Empty SPIR-V for " + _interface.entryPoint);
    }
    if (_interface.entryPoint.empty()) {
        throw std::invalid_argument("Shader interface requires an entry point");
    }
    VkShaderModuleCreateInfo createInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    createInfo.flags = 0;
    // Vulkan wants bytes here, not words: 256 words give 1024.
    createInfo.codeSize = wordCount * sizeof(uint32_t);
    createInfo.pCode = code;
    VYN_REPORT_IF_FAILED(_context->vk().vkCreateShaderModule(_context->device(), &createInfo, nullptr, &_vkShaderModule));
}

ShaderModule::~ShaderModule()
{
    // Vulkan ignores a null handle here, so a module whose creation failed can be destroyed too.
    _context->vk().vkDestroyShaderModule(_context->device(), _vkShaderModule, nullptr);
}

} // namespace vyncore
