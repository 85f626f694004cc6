#pragma once
// vyncore::ShaderModule: a VkShaderModule with the reflected ShaderInterface
// of its one entry point (whose name is given to Vulkan and whose stage is
// the module's stage). Made by Context::createShaderModule and
// Context::loadShaderModule; held by std::shared_ptr, while pipeline
// descriptions refer to it by std::weak_ptr and lock it only while the
// pipeline is created. The SPIR-V words are not kept. Read-only after
// construction; the Context must outlive it.

#include "ShaderInterface.h"

#include <volk.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vyncore {

class Context;

class ShaderModule {
public:
    // Throws std::invalid_argument "Empty SPIR-V for <entry point>" for no
    // words and "Shader interface requires an entry point" for an empty name.
    // A failed vkCreateShaderModule prints the core's error line and leaves
    // the module null.
    ShaderModule(Context* context, const uint32_t* code, size_t wordCount, ShaderInterface interface);
    ShaderModule(const ShaderModule&) = delete;
    ShaderModule& operator=(const ShaderModule&) = delete;
    ~ShaderModule();

    VkShaderModule vkShaderModule() const { return _vkShaderModule; }
    const ShaderInterface& interface() const { return _interface; }
    const std::string& entryPoint() const { return _interface.entryPoint; }
    VkShaderStageFlagBits stage() const { return static_cast<VkShaderStageFlagBits>(_interface.stage); }

private:
    Context* _context = nullptr;
    VkShaderModule _vkShaderModule = VK_NULL_HANDLE;
    ShaderInterface _interface;
};

} // namespace vyncore
