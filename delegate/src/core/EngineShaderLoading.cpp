// Context::loadShaderModule: the engine's own ".slang" shaders, from the
// shader store when it has them, else compiled at run time in one Slang
// session per shader folder.
#include "Context.h"
#include "ShaderModule.h"

#include <stdexcept>
#include <string>

namespace vyncore {

std::shared_ptr<ShaderModule> Context::loadShaderModule(const std::filesystem::path& path, VkShaderStageFlagBits stage,
                                                        const std::string& entryPoint)
{
    if (path.extension() != std::filesystem::path(".slang") || entryPoint.empty()) {
        throw std::invalid_argument("A .slang module path and entry point are required");
    }
    const std::filesystem::path canonical = std::filesystem::canonical(path);
    const std::string canonicalText = canonical.string();
    const std::string directory = canonical.parent_path().string();

    // Held for the whole load: Slang sessions are not thread-safe, so engine
    // shaders of one context compile one at a time.
    std::lock_guard lock(_slangMutex);
    CompiledEntryPoint compiled;
    if (_shaderStore.find && _shaderStore.find(canonical, entryPoint, &compiled)) {
        return _makeEngineShaderModule(std::move(compiled), stage);
    }
    if (!_slangGlobalSession && SLANG_FAILED(createSlangGlobalSession(_slangGlobalSession))) {
        throw std::runtime_error("Cannot initialize Slang for " + canonicalText);
    }
    // An entry whose session could not be made stays empty, so the next call
    // tries again.
    SlangSession& session = _slangSessions[directory];
    if (!session) {
        session = createSlangSession(*_slangGlobalSession, {directory});
    }

    slang::IModule* module = session.loadModule(canonicalText);
    compiled = session.compileEntryPoint(*module, entryPoint, canonicalText);
    if (_shaderStore.store) {
        _shaderStore.store(canonical, entryPoint, compiled);
    }
    return _makeEngineShaderModule(std::move(compiled), stage);
}

std::shared_ptr<ShaderModule> Context::_makeEngineShaderModule(CompiledEntryPoint compiled,
                                                               VkShaderStageFlagBits stage)
{
    if (compiled.interface.stage != uint32_t(stage)) {
        throw std::invalid_argument("Entry point " + compiled.interface.entryPoint + " is stage " +
                                    std::to_string(compiled.interface.stage) + ", created as stage " +
                                    std::to_string(uint32_t(stage)));
    }
    return createShaderModule(compiled.spirv.data(), compiled.spirv.size(), std::move(compiled.interface));
}

void Context::setShaderStore(ShaderStore store)
{
    std::lock_guard lock(_slangMutex);
    _shaderStore = std::move(store);
}

} // namespace vyncore
