/*
 * Drives Slang from source text or a module name to SPIR-V words with a reflected interface.
 * SlangCompiler holds one global session and makes a new SlangSession for each compile; that
 * session loads the module, links one entry point at a time, generates its code and passes the
 * same linked program to reflection. Each Slang step reports through a diagnostics blob, which a
 * check turns into printed warnings or an exception. Modules are plain pointers kept alive by
 * their session, so the session must outlast their use.
 */
#include "SlangCompiler.h"

#include "ShaderReflection.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace vyncore {

namespace {

void printDiagnostics(const std::string& text)
{
    if (!text.empty()) {
        std::cerr << text << std::endl;
    }
}

// The text is copied out before the blob is released, because both the exception and the printed
// warnings need it. A null module is what counts as failure; text alongside a valid module is only
// printed.
slang::IModule* checkLoadedModule(slang::IModule* module, const std::string& moduleName,
                                  SlangRef<slang::IBlob>& diagnostics)
{
    const std::string text = blobText(diagnostics.get());
    diagnostics.reset();
    if (!module) {
        throw std::runtime_error("Slang load failed: " + moduleName + "\n" + text);
    }
    printDiagnostics(text);
    return module;
}

slang::CompilerOptionEntry intOption(slang::CompilerOptionName name, int32_t value)
{
    slang::CompilerOptionEntry entry{};
    entry.name = name;
    entry.value.kind = slang::CompilerOptionValueKind::Int;
    entry.value.intValue0 = value;
    entry.value.intValue1 = 0;
    return entry;
}

} // namespace

SlangResult createSlangGlobalSession(SlangRef<slang::IGlobalSession>& out)
{
    SlangGlobalSessionDesc desc{};
    // Stops the build if the Slang header in use has a descriptor of another size, so the fields
    // set here get checked against the new layout.
    static_assert(sizeof(SlangGlobalSessionDesc) == 80, "Slang global session descriptor changed size");
    desc.structureSize = sizeof(SlangGlobalSessionDesc);
    desc.apiVersion = 0;
    desc.minLanguageVersion = SLANG_LANGUAGE_VERSION_2025;
    desc.enableGLSL = false;
    // Created into a local handle, so a failure leaves the caller's handle as it was.
    SlangRef<slang::IGlobalSession> session;
    const SlangResult result = slang_createGlobalSession2(&desc, session.writeRef());
    if (SLANG_SUCCEEDED(result)) {
        out = std::move(session);
    }
    return result;
}

void checkSlangResult(SlangResult result, const char* stage, const std::string& label, const std::string& entryName,
                      SlangRef<slang::IBlob>& diagnostics)
{
    const std::string text = blobText(diagnostics.get());
    // Clearing the handle lets linkEntryPoint use one handle for several steps without an earlier
    // step's warnings turning up in a later message.
    diagnostics.reset();
    if (SLANG_FAILED(result)) {
        throw std::runtime_error(std::string("Slang ") + stage + " failed: " + label + " [" + entryName + "]\n" +
                                 text);
    }
    printDiagnostics(text);
}

SlangSession createSlangSession(slang::IGlobalSession& globalSession, const std::vector<std::string>& searchPaths)
{
    slang::TargetDesc target{};
    target.structureSize = sizeof(slang::TargetDesc);
    target.format = SLANG_SPIRV;
    target.profile = globalSession.findProfile("spirv_1_3");
    target.flags = SLANG_TARGET_FLAG_GENERATE_SPIRV_DIRECTLY;
    target.floatingPointMode = SLANG_FLOATING_POINT_MODE_DEFAULT;
    target.lineDirectiveMode = SLANG_LINE_DIRECTIVE_MODE_DEFAULT;
    target.forceGLSLScalarBufferLayout = false;

    const slang::CompilerOptionEntry options[] = {
        intOption(slang::CompilerOptionName::Capability, int32_t(globalSession.findCapability("sm_5_1"))),
        intOption(slang::CompilerOptionName::VulkanUseEntryPointName, 1),
        intOption(slang::CompilerOptionName::Optimization, SLANG_OPTIMIZATION_LEVEL_DEFAULT),
    };

    // These pointers borrow from the strings in searchPaths. They, the target and the options are
    // only pointed to by the descriptor, so all of them must stay alive through createSession.
    std::vector<const char*> paths;
    paths.reserve(searchPaths.size());
    for (const std::string& path : searchPaths) {
        paths.push_back(path.c_str());
    }

    slang::SessionDesc desc{};
    desc.structureSize = sizeof(slang::SessionDesc);
    desc.targets = &target;
    desc.targetCount = 1;
    desc.flags = slang::kSessionFlags_None;
    desc.defaultMatrixLayoutMode = SLANG_MATRIX_LAYOUT_ROW_MAJOR;
    desc.searchPaths = paths.empty() ? nullptr : paths.data();
    desc.searchPathCount = SlangInt(paths.size());
    desc.compilerOptionEntries = options;
    desc.compilerOptionEntryCount = uint32_t(std::size(options));

    SlangRef<slang::ISession> session;
    // A success code with no session is treated as a failure too, so the returned SlangSession is
    // never an empty one.
    if (SLANG_FAILED(globalSession.createSession(desc, session.writeRef())) || !session) {
        throw std::runtime_error("Cannot create Slang session");
    }
    return SlangSession(std::move(session));
}

// The returned module is borrowed from the session: do not release it, and do not use it after the
// last copy of the session is gone.
slang::IModule* SlangSession::loadModule(const std::string& moduleName)
{
    SlangRef<slang::IBlob> diagnostics;
    slang::IModule* module = _session->loadModule(moduleName.c_str(), diagnostics.writeRef());
    return checkLoadedModule(module, moduleName, diagnostics);
}

slang::IModule* SlangSession::loadModuleFromSource(const std::string& moduleName, const std::string& path,
                                                   const std::string& source)
{
    SlangRef<slang::IBlob> diagnostics;
    slang::IModule* module = _session->loadModuleFromSourceString(moduleName.c_str(), path.c_str(), source.c_str(),
                                                                  diagnostics.writeRef());
    return checkLoadedModule(module, moduleName, diagnostics);
}

SlangRef<slang::IComponentType> SlangSession::linkEntryPoint(slang::IModule& module, const std::string& entryName,
                                                             const std::string& label)
{
    SlangRef<slang::IEntryPoint> entryPoint;
    SlangRef<slang::IBlob> diagnostics;
    // This lookup takes no diagnostics blob, so its failure message names the module label and the
    // entry but carries no text from Slang.
    checkSlangResult(module.findEntryPointByName(entryName.c_str(), entryPoint.writeRef()), "entry point", label,
                     entryName, diagnostics);

    // Exactly one entry point goes into the composite, so it has index 0 in the linked program.
    // Code generation and reflection both rely on that index.
    slang::IComponentType* components[] = {&module, entryPoint.get()};
    SlangRef<slang::IComponentType> composite;
    // The handle is passed by reference and read only inside the check, after the Slang call has
    // returned, so the check sees the blob written by this very call.
    checkSlangResult(_session->createCompositeComponentType(components, 2, composite.writeRef(),
                                                            diagnostics.writeRef()),
                     "compose", label, entryName, diagnostics);

    SlangRef<slang::IComponentType> linked;
    checkSlangResult(composite->link(linked.writeRef(), diagnostics.writeRef()), "link", label, entryName,
                     diagnostics);
    return linked;
}

CompiledEntryPoint SlangSession::compileEntryPoint(slang::IModule& module, const std::string& entryName,
                                                   const std::string& label)
{
    SlangRef<slang::IComponentType> linked = linkEntryPoint(module, entryName, label);

    SlangRef<slang::IBlob> code;
    SlangRef<slang::IBlob> diagnostics;
    checkSlangResult(linked->getEntryPointCode(0, 0, code.writeRef(), diagnostics.writeRef()), "SPIR-V generation",
                     label, entryName, diagnostics);

    CompiledEntryPoint compiled;
    // The blob size is in bytes: 4096 bytes make 1024 words, and a remainder of less than a word
    // is dropped. A missing blob gives zero words, which is no error here, though the ShaderModule
    // constructor refuses empty code.
    const size_t wordCount = code ? code->getBufferSize() / sizeof(uint32_t) : 0;
    compiled.spirv.resize(wordCount);
    if (wordCount != 0) {
        std::memcpy(compiled.spirv.data(), code->getBufferPointer(), wordCount * sizeof(uint32_t));
    }
    // Only these two steps need the label added, since errors from linking and code generation
    // already carry it. Reflection must come first: it creates the push-constant block and sets it
    // as used, and markPushConstantUse then works on that block with the generated words.
    try {
        compiled.interface = reflectEntryPoint(*linked);
        markPushConstantUse(compiled.interface, compiled.spirv.data(), compiled.spirv.size());
    } catch (const std::exception& error) {
        throw std::runtime_error(label + " [" + entryName + "]: " + error.what());
    }
    return compiled;
}

SlangCompiler::SlangCompiler(std::vector<std::string> searchPaths)
{
    if (SLANG_FAILED(createSlangGlobalSession(_globalSession))) {
        throw std::runtime_error("Cannot initialize Slang");
    }
    _searchPaths = std::move(searchPaths);
}

std::string SlangCompiler::buildTag()
{
    const char* tag = spGetBuildTagString();
    return tag ? std::string(tag) : std::string();
}

std::vector<CompiledEntryPoint> SlangCompiler::compile(const std::string& moduleName, const std::string& source,
                                                       const std::vector<std::string>& entryNames)
{
    // The session lives only for this call, and the module pointer with it. The results own their
    // words and interfaces, so they stay valid after it is gone.
    SlangSession session = createSlangSession(*_globalSession, _searchPaths);
    const std::string fileName = moduleName + ".slang";
    // The text comes from `source`; this path only gives it a place. Module "water" with a first
    // search path of "shaders" becomes "shaders/water.slang" on Linux, and plain "water.slang"
    // without search paths.
    const std::string path =
        _searchPaths.empty() ? fileName : (std::filesystem::path(_searchPaths.front()) / fileName).string();
    slang::IModule* module = session.loadModuleFromSource(moduleName, path, source);

    std::vector<CompiledEntryPoint> results;
    results.reserve(entryNames.size());
    for (const std::string& entryName : entryNames) {
        results.push_back(session.compileEntryPoint(*module, entryName, moduleName));
    }
    return results;
}

CompiledEntryPoint SlangCompiler::compileOne(const std::string& moduleName, const std::string& source,
                                             const std::string& entryName)
{
    // One name in gives exactly one result, so front() is valid. The element is moved into the
    // return value before the temporary vector is destroyed.
    return std::move(compile(moduleName, source, {entryName}).front());
}

} // namespace vyncore
