#pragma once
// The engine's own shaders compiled ahead: "spirv/<source stem>.<entry
// point>.spv" in the shader folder, each a SPIR-V cache file
// (SpirvCacheFile.h) under the folder's toolchain key, so a file made from
// other sources or by another Slang build is never used. The build writes
// them (tool "vynengine_shader_store"); at run time the Context asks the
// store first, compiles what it lacks and hands that back, and the store
// keeps it when the folder is writable, so the next start finds it.
//
// Installed on a Context with Install; the counters are safe on any thread.

#include "Context.h"
#include "ShaderInterface.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vynengine::material {

class EngineShaderStore final {
public:
    // Reads the toolchain key of the folder's sources now.
    explicit EngineShaderStore(std::filesystem::path shaderDirectory);

    bool Find(const std::filesystem::path& source, const std::string& entryPoint,
              vyncore::CompiledEntryPoint* compiled);
    // False when the file could not be written (a read-only folder).
    bool Store(const std::filesystem::path& source, const std::string& entryPoint,
               const vyncore::CompiledEntryPoint& compiled);

    std::filesystem::path FileFor(const std::filesystem::path& source, const std::string& entryPoint) const;

    uint64_t Found() const { return _found; }
    uint64_t Compiled() const { return _compiled; }

    // Makes `store` the context's shader store (shared by the context's
    // callbacks for as long as it keeps them).
    static void Install(vyncore::Context& context, const std::shared_ptr<EngineShaderStore>& store);

private:
    std::filesystem::path _directory;
    uint64_t _toolchainKey = 0;
    std::atomic<uint64_t> _found{0};
    std::atomic<uint64_t> _compiled{0};
};

} // namespace vynengine::material
