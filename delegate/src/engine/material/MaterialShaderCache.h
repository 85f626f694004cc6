#pragma once
// Turns generated material shaders into the engine's material pipelines.
// The render engine owns one cache and calls every public operation on its
// own thread: Request for each material's shader, the Find* lookups while
// recording, ApplyFinished once per frame, Retain with the ids still in use,
// Poll to pick up edited engine shaders. Each distinct shader text (its
// MaterialShader::hash, the id) has one entry and at most one running job per
// variant; jobs run on a pool of compile threads: they look the SPIR-V up in
// the cache files (SpirvCacheFile.h) first and only then run Slang, then hand
// the entry points to the pipeline callbacks.
//
// Diagnostics are single lines on std::cerr beginning
// "Tavik: material shader ".

#include "MaterialInstance.h"

#include "ShaderInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vyncore {
class Pipeline;
class ShaderModule;
class SlangCompiler;
} // namespace vyncore

namespace vynengine {

// What the pipeline callback builds from one material: a null pointer in
// either field means failure.
struct MaterialPipelinePair {
    std::shared_ptr<vyncore::Pipeline> main;
    std::shared_ptr<vyncore::Pipeline> shadow;
};

class MaterialShaderCache final {
public:
    struct Settings {
        // Folder of the engine's ".slang" files: the only Slang search path
        // of material compiles, and the input of the toolchain key.
        std::string shaderDirectory;
        uint64_t threadCount = 1; // compile threads; 0 means 1
        uint64_t maxEntries = 256; // entries beyond this are refused, never evicted
        std::string dumpDirectory; // when set, each compiled source is written there
        std::string spirvCacheDirectory; // when set, SPIR-V is read from and stored to files there
    };

    // Called on compile threads, several at once: must be thread-safe.
    using PipelineCallback = std::function<MaterialPipelinePair(
        const vyncore::CompiledEntryPoint& fragment, const vyncore::CompiledEntryPoint& shadow,
        const std::string& moduleName)>;
    // May be empty: then no any-hit variant is built.
    using AnyHitCallback = std::function<std::shared_ptr<vyncore::ShaderModule>(const vyncore::CompiledEntryPoint&)>;

    struct Entry {
        int32_t state = 0; // 0 not built yet, 1 built, 2 failed (no pipelines)
        std::shared_ptr<vyncore::Pipeline> mainPipeline;
        std::shared_ptr<vyncore::Pipeline> shadowPipeline;
        std::string error; // last failure; emptied by a success
        std::shared_ptr<const material::MaterialShader> shader;
        uint64_t generation = 0; // newest submission of the main variant
        uint64_t anyHitGeneration = 0; // 0: never requested
        bool anyHitFailed = false;
        std::shared_ptr<vyncore::ShaderModule> anyHitModule;
    };

    // One finished job, made on a compile thread.
    struct CompileResult {
        uint64_t id = 0;
        uint64_t generation = 0;
        bool anyHit = false;
        std::shared_ptr<vyncore::Pipeline> mainPipeline;
        std::shared_ptr<vyncore::Pipeline> shadowPipeline;
        std::shared_ptr<vyncore::ShaderModule> anyHitModule;
        std::string error;
        double compileMilliseconds = 0; // loading or compiling, and storing the file
        double pipelineMilliseconds = 0; // inside the callback
        bool loadedFromDisk = false;
        bool storedToDisk = false;
    };

    struct Stats {
        uint64_t pending = 0; // submissions not yet collected by ApplyFinished
        uint64_t built = 0;
        uint64_t failed = 0;
        uint64_t rejected = 0; // refused by the entry limit
        uint64_t applied = 0;
        uint64_t diskHits = 0;
        uint64_t diskWrites = 0;
        uint64_t reloads = 0;
        uint64_t reloadFailures = 0;
        uint64_t anyHitModules = 0;
        uint64_t anyHitFailures = 0;
        double compileMilliseconds = 0;
        double pipelineMilliseconds = 0;
    };

    // Computes the toolchain key from the shader folder and removes dead
    // temporary files from the SPIR-V folder; starts no thread.
    MaterialShaderCache(Settings settings, PipelineCallback pipelineCallback, AnyHitCallback anyHitCallback);
    // Waits for every queued and running job, then releases everything.
    ~MaterialShaderCache();
    MaterialShaderCache(const MaterialShaderCache&) = delete;
    MaterialShaderCache& operator=(const MaterialShaderCache&) = delete;

    // False for a null shader or hash 0 (nothing counted) and when the cache
    // is full (counted as rejected). True when the id has an entry, new or
    // old; only a new entry submits a job.
    bool Request(const std::shared_ptr<const material::MaterialShader>& shader);
    // Submits the any-hit variant once per entry, when an any-hit callback
    // was given; nothing for an unknown id.
    void RequestAnyHit(uint64_t id);
    // Recomputes the toolchain key; when it changed, counts a reload and
    // resubmits every entry (and its any-hit variant when ever requested).
    bool Poll();
    // Moves finished jobs into their entries; returns the number applied
    // with success. Results of superseded jobs or erased entries are dropped.
    uint64_t ApplyFinished();
    // Waits for the pool to run dry, then ApplyFinished.
    uint64_t WaitAll();
    // Erases every entry whose id is not in `ids`.
    void Retain(const std::set<uint64_t>& ids);

    std::shared_ptr<vyncore::Pipeline> FindFragmentPipeline(uint64_t id) const;
    std::shared_ptr<vyncore::Pipeline> FindShadowPipeline(uint64_t id) const;
    std::shared_ptr<vyncore::ShaderModule> FindAnyHitModule(uint64_t id) const;
    std::string FindError(uint64_t id) const;
    Stats GetStats() const { return _stats; }
    uint64_t ToolchainKey() const { return _toolchainKey; }

private:
    void _Resubmit(Entry& entry);
    void _SubmitAnyHit(Entry& entry);
    void _Submit(const Entry& entry, uint64_t generation, bool anyHit);
    // Pool thread: everything it reads is captured or fixed after
    // construction; shared state only under _mutex.
    CompileResult _CompileJob(const std::shared_ptr<const material::MaterialShader>& shader, uint64_t generation,
                              uint64_t toolchainKey, bool anyHit);
    void _ApplyAnyHit(Entry& entry, CompileResult& result, uint64_t& applied);
    void _ApplyMain(Entry& entry, CompileResult& result, uint64_t& applied);

    // Fixed after construction (read by jobs).
    const Settings _settings;
    const PipelineCallback _pipelineCallback;
    const AnyHitCallback _anyHitCallback;
    // Owning thread only.
    uint64_t _toolchainKey = 0;
    uint64_t _generationCounter = 0;
    std::map<uint64_t, Entry> _entries;
    Stats _stats;
    // Shared with jobs.
    std::mutex _mutex;
    std::vector<CompileResult> _finished;
    std::vector<std::unique_ptr<vyncore::SlangCompiler>> _idleCompilers;
    // The compile threads, made by the first submission. Last member, so it
    // is joined before anything a job touches is destroyed.
    struct Pool;
    std::unique_ptr<Pool> _pool;
};

} // namespace vynengine
