/*
 * Ties one entry point of one shader source to one cache file and moves compiled code between that
 * file and a Context. Find and Store derive the same path and id from the source's stem and the
 * entry point, so what Store writes can be found again while the toolchain key stays the same.
 * Both turn away sources outside the store's folder, and Install hands them to the Context as
 * callbacks.
 */
#include "EngineShaderStore.h"

#include "MaterialKeys.h"
#include "SpirvCacheFile.h"

#include <system_error>
#include <vector>

namespace vynengine::material {

namespace fs = std::filesystem;

namespace {

uint64_t ShaderId(const fs::path& source, const std::string& entryPoint)
{
    return Fnv1a64("engine shader " + source.stem().string() + " " + entryPoint);
}

} // namespace

// The key is computed from the member, since the parameter has been moved from by then. This
// relies on _directory being declared before _toolchainKey in the class.
EngineShaderStore::EngineShaderStore(fs::path shaderDirectory)
    : _directory(std::move(shaderDirectory)), _toolchainKey(ComputeToolchainKey(_directory))
{
}

fs::path EngineShaderStore::FileFor(const fs::path& source, const std::string& entryPoint) const
{
    return _directory / "spirv" / (source.stem().string() + "." + entryPoint + ".spv");
}

bool EngineShaderStore::Find(const fs::path& source, const std::string& entryPoint,
                             vyncore::CompiledEntryPoint* compiled)
{
    // Only shaders of the folder the key was read from.
    std::error_code error;
    // Compares the folders themselves, so another spelling of the same path passes; a folder that
    // does not exist gives false here instead of an exception.
    if (!fs::equivalent(source.parent_path(), _directory, error)) {
        return false;
    }
    std::vector<vyncore::CompiledEntryPoint> entryPoints(1);
    // The entry point name kept in the file must match as well. *compiled is written only after
    // both checks pass.
    if (!ReadSpirvFile(FileFor(source, entryPoint), ShaderId(source, entryPoint), _toolchainKey, entryPoints) ||
        entryPoints[0].interface.entryPoint != entryPoint) {
        return false;
    }
    *compiled = std::move(entryPoints[0]);
    ++_found;
    return true;
}

bool EngineShaderStore::Store(const fs::path& source, const std::string& entryPoint,
                              const vyncore::CompiledEntryPoint& compiled)
{
    // Counted before the folder check, so Compiled() includes shaders that are not kept.
    ++_compiled;
    std::error_code error;
    if (!fs::equivalent(source.parent_path(), _directory, error)) {
        return false;
    }
    fs::create_directories(_directory / "spirv", error);
    return StoreSpirvFile(FileFor(source, entryPoint), ShaderId(source, entryPoint), _toolchainKey, {compiled});
}

void EngineShaderStore::Install(vyncore::Context& context, const std::shared_ptr<EngineShaderStore>& store)
{
    vyncore::Context::ShaderStore callbacks;
    callbacks.find = [store](const fs::path& source, const std::string& entryPoint,
                             vyncore::CompiledEntryPoint* compiled) {
        return store->Find(source, entryPoint, compiled);
    };
    callbacks.store = [store](const fs::path& source, const std::string& entryPoint,
                              const vyncore::CompiledEntryPoint& compiled) {
        store->Store(source, entryPoint, compiled);
    };
    context.setShaderStore(std::move(callbacks));
}

} // namespace vynengine::material
