#pragma once
// The Slang front end: global sessions and sessions with the engine's fixed
// SPIR-V target, module loading by name or from source text, and compilation
// of one entry point into a CompiledEntryPoint (SPIR-V words plus the
// reflected ShaderInterface). Slang diagnostics of successful calls go to
// std::cerr; failures throw std::runtime_error.
//
// Callers: engine shader loading (Context::loadShaderModule) keeps one global
// session and one SlangSession per shader folder in the Context; the material
// shader cache owns a SlangCompiler and calls compile(). No locks: a global
// session and the sessions made from it are used by one thread at a time,
// which the owner guarantees.

#include "ShaderInterface.h"
#include "SlangRef.h"

#include <slang.h>

#include <string>
#include <vector>

namespace vyncore {

// Creates a global session with the engine's settings (language 2025, no
// GLSL). Returns the Slang result; `out` is set only on success.
SlangResult createSlangGlobalSession(SlangRef<slang::IGlobalSession>& out);

// One Slang session with the SPIR-V target; it keeps every module loaded
// into it. Copies share the session. A default-constructed one holds none
// (the Context's per-folder map keeps such an entry until a session is made).
class SlangSession {
public:
    SlangSession() = default;
    explicit SlangSession(SlangRef<slang::ISession> session) : _session(std::move(session)) {}
    explicit operator bool() const { return bool(_session); }

    // Loads "<moduleName>.slang" from the session's search paths (or the
    // module of that name already loaded). Throws "Slang load failed: ..."
    slang::IModule* loadModule(const std::string& moduleName);
    // Loads a module from text; `path` is what diagnostics report and what
    // relative includes resolve against. Throws "Slang load failed: ..."
    slang::IModule* loadModuleFromSource(const std::string& moduleName, const std::string& path,
                                         const std::string& source);

    // The module composed with its entry `entryName` and linked. Throws
    // "Slang <stage> failed: <label> [<entry>]\n<diagnostics>".
    SlangRef<slang::IComponentType> linkEntryPoint(slang::IModule& module, const std::string& entryName,
                                                   const std::string& label);
    // Links, generates SPIR-V and reflects the entry point. Reflection errors
    // are rethrown as "<label> [<entry>]: <error>".
    CompiledEntryPoint compileEntryPoint(slang::IModule& module, const std::string& entryName,
                                         const std::string& label);

    slang::ISession* get() const { return _session.get(); }

private:
    SlangRef<slang::ISession> _session;
};

// Session with the SPIR-V target (spirv_1_3, direct SPIR-V generation,
// sm_5_1 capability, source entry-point names, default optimisation, row-major
// matrices) and the given search paths in order. Throws std::runtime_error
// "Cannot create Slang session".
SlangSession createSlangSession(slang::IGlobalSession& globalSession, const std::vector<std::string>& searchPaths);

// Shared result check: on success prints non-empty diagnostics to std::cerr;
// on failure throws "Slang <stage> failed: <label> [<entryName>]\n<diagnostics>".
// Releases the blob and clears the handle either way.
void checkSlangResult(SlangResult result, const char* stage, const std::string& label, const std::string& entryName,
                      SlangRef<slang::IBlob>& diagnostics);

// Compiles Slang source text; owned by the material shader cache. Each
// compile() gets a fresh session, so nothing from an earlier call is reused.
class SlangCompiler final {
public:
    // Throws std::runtime_error "Cannot initialize Slang".
    explicit SlangCompiler(std::vector<std::string> searchPaths);
    SlangCompiler(const SlangCompiler&) = delete;
    SlangCompiler& operator=(const SlangCompiler&) = delete;

    // The library's build tag; empty when it reports none. Part of the
    // material cache key.
    static std::string buildTag();

    // One CompiledEntryPoint per name, in order. The module is loaded even for
    // an empty list, so its errors are reported. The first failure throws.
    std::vector<CompiledEntryPoint> compile(const std::string& moduleName, const std::string& source,
                                            const std::vector<std::string>& entryNames);
    CompiledEntryPoint compileOne(const std::string& moduleName, const std::string& source,
                                  const std::string& entryName);

private:
    SlangRef<slang::IGlobalSession> _globalSession;
    std::vector<std::string> _searchPaths;
};

} // namespace vyncore
