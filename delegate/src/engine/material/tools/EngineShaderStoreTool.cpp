// vynengine_shader_store <shader folder> <file.slang>...: compiles every
// entry point of the given engine shaders (in the Slang session the engine
// itself would use, one per folder) into the folder's store of compiled
// shaders. Run by the build, one file per call so that files compile in
// parallel; exits 1 with Slang's message on the first failure.
#include "EngineShaderStore.h"
#include "SlangCompiler.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vynengine_shader_store <shader folder> <file.slang>...\n");
        return 2;
    }
    try {
        const fs::path folder = fs::canonical(argv[1]);
        vynengine::material::EngineShaderStore store(folder);
        vyncore::SlangRef<slang::IGlobalSession> global;
        if (SLANG_FAILED(vyncore::createSlangGlobalSession(global))) {
            throw std::runtime_error("Cannot initialize Slang");
        }
        vyncore::SlangSession session = vyncore::createSlangSession(*global, {folder.string()});
        for (int i = 2; i < argc; ++i) {
            const fs::path source = fs::canonical(folder / fs::path(argv[i]).filename());
            slang::IModule* module = session.loadModule(source.string());
            const SlangInt32 count = module->getDefinedEntryPointCount();
            for (SlangInt32 e = 0; e < count; ++e) {
                vyncore::SlangRef<slang::IEntryPoint> entry;
                if (SLANG_FAILED(module->getDefinedEntryPoint(e, entry.writeRef()))) {
                    throw std::runtime_error("Cannot read the entry points of " + source.string());
                }
                const std::string name = entry->getFunctionReflection()->getName();
                const vyncore::CompiledEntryPoint compiled = session.compileEntryPoint(*module, name, source.string());
                if (!store.Store(source, name, compiled)) {
                    throw std::runtime_error("Cannot write " + store.FileFor(source, name).string());
                }
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vynengine_shader_store: %s\n", error.what());
        return 1;
    }
    return 0;
}
