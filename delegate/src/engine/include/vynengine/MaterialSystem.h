#pragma once
// The engine's seam to the material system: MaterialX libraries, shader
// generation, the background generation queue and the material shader cache.
//
// The engine owns when these objects are made and used (Renderer::Sync on
// the rendering thread); the material system owns how they work. It reaches
// the engine as a MaterialSystem in RendererCreateInfo::materialSystem. With
// none, every generated material draws with its fallback constants.
//
// The MaterialX-backed system is VynMaterialSystem.h. The records here are
// the engine's view of vynmaterial's (MaterialInstance.h there) and carry
// names of their own, since both live in one plug-in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vyncore {
struct CompiledEntryPoint;
class Pipeline;
class ShaderModule;
} // namespace vyncore

namespace vynengine {

namespace material {

class MaterialSource; // Scene.h: identity only
class MaterialLibrary; // the loaded MaterialX libraries; opaque to the engine

// One generated shader.
struct GeneratedShader {
    uint64_t hash = 0; // FNV-1a 64 of the generated text; the shader key
    std::string text;  // generated Slang source
};

// One texture binding of a generated material.
struct GeneratedTextureBinding {
    uint32_t offset = 0;   // byte offset of the slot word in parameters
    std::string file;      // may hold the token "<UDIM>"
    std::string inputName;
    // Bit 0 nearest filtering, V address mode x 2, U address mode x 8; modes
    // 0 repeat, 1 clamp, 2 mirror, 3 black border.
    uint32_t samplerCode = 0;
};

struct PrimvarRequest {
    std::string name;
    int32_t set = 0; // 0, 1 texture coordinates; 2 colour
};

// One generated material. Every texture binding's slot word in parameters
// holds -1 and the word after it the binding's sampler code.
struct GeneratedMaterial {
    std::shared_ptr<const GeneratedShader> shader;
    std::vector<uint32_t> parameters;
    std::vector<GeneratedTextureBinding> textureBindings; // in the shader's order
    std::vector<PrimvarRequest> primvarRequests;
    std::vector<std::string> warnings;
    bool usesOpacity = false;
    bool usesTransmission = false;
};

// Primvar name -> vertex-data set: 0 texture coordinates 0, 1 texture
// coordinates 1, 2 colour. Built once per process on first use.
const std::map<std::string, int32_t>& PrimvarAliases();

} // namespace material

struct GeneratedMaterialResult {
    std::shared_ptr<const material::MaterialSource> source;
    std::shared_ptr<const material::GeneratedMaterial> instance; // null on failure
    std::string error;
    double milliseconds = 0.0;
};

// Synchronous generation on the calling thread.
class MaterialGenerator {
public:
    virtual ~MaterialGenerator() = default;
    // Never throws: a failure becomes the result's error text.
    virtual GeneratedMaterialResult Generate(const std::shared_ptr<const material::MaterialSource>& source) = 0;
};

// Background generation. Its workers run on their own threads; the engine
// calls every method on the rendering thread.
class MaterialQueue {
public:
    // Stops, wakes and joins the workers.
    virtual ~MaterialQueue() = default;
    virtual void Push(std::shared_ptr<const material::MaterialSource> source) = 0;
    // Every finished result, in order of completion, moved out.
    virtual std::vector<GeneratedMaterialResult> TakeResults() = 0;
    // Requests queued, running, or finished and not yet taken.
    virtual uint64_t PendingCount() const = 0;
    // Blocks until nothing is queued or running.
    virtual void WaitIdle() = 0;
};

// Compiles material shaders and holds their pipelines. Compile jobs run on
// the cache's own threads and call the callbacks there; every method is
// called on the rendering thread.
class MaterialPipelineCache {
public:
    struct Settings {
        std::string shaderDirectory;
        uint64_t compileThreads = 1;
        uint64_t maxEntries = 256;
        std::string dumpDirectory;
        std::string spirvCacheDirectory;
    };
    struct Stats {
        uint64_t shadersPending = 0;
        uint64_t pipelines = 0;
        uint64_t shadersFailed = 0;
        uint64_t shadersRejected = 0;
        uint64_t appliedResults = 0;
        uint64_t spirvCacheHits = 0;
        uint64_t spirvCacheWrites = 0;
        uint64_t shaderReloads = 0;
        uint64_t shaderReloadFailures = 0;
        uint64_t anyHitShaders = 0;
        uint64_t anyHitFailures = 0;
        double compileMs = 0.0;
        double pipelineMs = 0.0;
    };
    // (G-buffer fragment entry point, shadow fragment entry point, name) ->
    // (G-buffer material pipeline, shadow-map material pipeline).
    using PipelinePair = std::pair<std::shared_ptr<vyncore::Pipeline>, std::shared_ptr<vyncore::Pipeline>>;
    using PipelineCallback = std::function<PipelinePair(const vyncore::CompiledEntryPoint&,
                                                        const vyncore::CompiledEntryPoint&, const std::string&)>;
    // Any-hit entry point -> its module.
    using ModuleCallback = std::function<std::shared_ptr<vyncore::ShaderModule>(const vyncore::CompiledEntryPoint&)>;

    // Stops and joins the compile threads.
    virtual ~MaterialPipelineCache() = default;
    // False when the instance has no shader or its key is 0, or (counting a
    // refusal) when the cache is full; true when the key has or gets an entry.
    virtual bool Request(const material::GeneratedMaterial& instance) = 0;
    virtual void RequestAnyHit(uint64_t entryId) = 0;
    virtual std::shared_ptr<vyncore::Pipeline> FindFragmentEntryPoint(uint64_t shaderKey) const = 0;
    virtual std::shared_ptr<vyncore::Pipeline> FindShadowEntryPoint(uint64_t shaderKey) const = 0;
    virtual std::shared_ptr<const vyncore::CompiledEntryPoint> FindAnyHitEntryPoint(uint64_t entryId) const = 0;
    virtual void ApplyFinished() = 0;
    virtual void WaitAll() = 0;
    // Rechecks the toolchain key; true when a rebuild started.
    virtual bool Poll() = 0;
    // Drops every entry whose key is not in the set.
    virtual void Retain(const std::set<uint64_t>& keys) = 0;
    virtual Stats GetStats() const = 0;
};

// Factory of the material objects above; shared by the engines of a process.
class MaterialSystem {
public:
    virtual ~MaterialSystem() = default;
    // The standard libraries and the engine's node library under `root`; null
    // with the reason in `error` on failure.
    virtual std::shared_ptr<const material::MaterialLibrary> LoadMaterialLibrary(const std::string& root,
                                                                                 std::string& error) = 0;
    virtual std::unique_ptr<MaterialGenerator> CreateGenerator(
        std::shared_ptr<const material::MaterialLibrary> library, const std::map<std::string, int32_t>& aliases) = 0;
    // Starts max(workers, 1) threads, each with its own generator.
    virtual std::unique_ptr<MaterialQueue> CreateQueue(
        std::shared_ptr<const material::MaterialLibrary> library, uint64_t workers) = 0;
    // Starts no thread before the first submission.
    virtual std::unique_ptr<MaterialPipelineCache> CreateShaderCache(MaterialPipelineCache::Settings settings,
                                                                   MaterialPipelineCache::PipelineCallback pipelines,
                                                                   MaterialPipelineCache::ModuleCallback modules) = 0;
};

} // namespace vynengine
