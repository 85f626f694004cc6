#pragma once

// Compiling one Slang entry point to SPIR-V through the library API, shared by
// the Slang and MaterialX checks.
#include <slang.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tavik::checks {

// slang.h declares the COM interfaces but ships no smart pointer; this one
// releases what the API hands out.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : _ptr(other._ptr) { other._ptr = nullptr; }
    ~ComRef() { if (_ptr) _ptr->release(); }
    T** writeRef() { return &_ptr; }
    T* operator->() const { return _ptr; }
    T* get() const { return _ptr; }
    explicit operator bool() const { return _ptr != nullptr; }
private:
    T* _ptr = nullptr;
};

inline std::string BlobText(slang::IBlob* blob)
{
    return blob ? std::string(static_cast<const char*>(blob->getBufferPointer()), blob->getBufferSize()) : std::string();
}

// Every SPIR-V module starts with this word; a blob without it is not SPIR-V
// whatever its size (for instance source text of another target).
inline constexpr uint32_t kSpirvMagic = 0x07230203u;

inline uint32_t FirstWord(slang::IBlob* blob)
{
    uint32_t word = 0;
    if (blob && blob->getBufferSize() >= sizeof(word)) {
        std::memcpy(&word, blob->getBufferPointer(), sizeof(word));
    }
    return word;
}

// Members in destruction order: the program before its sessions.
struct SpirvProgram {
    ComRef<slang::IGlobalSession> global;
    ComRef<slang::ISession> session;
    ComRef<slang::IComponentType> linked;
    ComRef<slang::IBlob> code;
    std::string error; // empty on success
};

inline SpirvProgram CompileToSpirv(const char* moduleName, const char* source, const char* entryName)
{
    SpirvProgram program;
    if (slang::createGlobalSession(program.global.writeRef()) != SLANG_OK) {
        program.error = "createGlobalSession failed";
        return program;
    }
    slang::TargetDesc target{};
    target.format = SLANG_SPIRV;
    target.profile = program.global->findProfile("spirv_1_5");
    slang::SessionDesc sessionDesc{};
    sessionDesc.targets = &target;
    sessionDesc.targetCount = 1;
    if (program.global->createSession(sessionDesc, program.session.writeRef()) != SLANG_OK) {
        program.error = "createSession failed";
        return program;
    }
    ComRef<slang::IBlob> diagnostics;
    const std::string path = std::string(moduleName) + ".slang";
    slang::IModule* module = program.session->loadModuleFromSourceString(moduleName, path.c_str(), source, diagnostics.writeRef());
    if (!module) {
        program.error = "load: " + BlobText(diagnostics.get());
        return program;
    }
    ComRef<slang::IEntryPoint> entry;
    if (module->findEntryPointByName(entryName, entry.writeRef()) != SLANG_OK) {
        program.error = std::string("no entry point ") + entryName;
        return program;
    }
    slang::IComponentType* parts[] = {module, entry.get()};
    ComRef<slang::IComponentType> composite;
    ComRef<slang::IBlob> composeDiagnostics;
    if (program.session->createCompositeComponentType(parts, 2, composite.writeRef(), composeDiagnostics.writeRef()) != SLANG_OK) {
        program.error = "compose: " + BlobText(composeDiagnostics.get());
        return program;
    }
    ComRef<slang::IBlob> linkDiagnostics;
    if (composite->link(program.linked.writeRef(), linkDiagnostics.writeRef()) != SLANG_OK) {
        program.error = "link: " + BlobText(linkDiagnostics.get());
        return program;
    }
    ComRef<slang::IBlob> codeDiagnostics;
    if (program.linked->getEntryPointCode(0, 0, program.code.writeRef(), codeDiagnostics.writeRef()) != SLANG_OK) {
        program.error = "code: " + BlobText(codeDiagnostics.get());
    }
    return program;
}

} // namespace tavik::checks
