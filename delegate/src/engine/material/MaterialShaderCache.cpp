/*
 * Compiles generated material shaders on a thread pool and hands out the resulting pipelines and
 * any-hit modules by shader id. A request queues a job, which loads SPIR-V from disk or runs
 * Slang, calls the matching callback and appends a result to _finished. Results reach the entries
 * only through ApplyFinished, directly or from WaitAll. _mutex guards just _finished and
 * _idleCompilers; entries and statistics are used without a lock, so the methods that touch them
 * must not run concurrently. Generation numbers tie a result to its submission, which lets
 * outdated ones be dropped.
 */
#include "MaterialShaderCache.h"

#include "MaterialDump.h"
#include "MaterialGenerator.h"
#include "MaterialKeys.h"
#include "SpirvCacheFile.h"

#include "SlangCompiler.h"

#include <BS_thread_pool.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace vynengine {

namespace fs = std::filesystem;
using material::FormatKey;

struct MaterialShaderCache::Pool {
    explicit Pool(size_t threads) : threads(threads) {}
    BS::thread_pool<> threads;
};

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One line per message, so lines of concurrent jobs do not interleave.
void PrintLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stderr);
}

} // namespace

MaterialShaderCache::MaterialShaderCache(Settings settings, PipelineCallback pipelineCallback,
                                         AnyHitCallback anyHitCallback)
    : _settings(std::move(settings)), _pipelineCallback(std::move(pipelineCallback)),
      _anyHitCallback(std::move(anyHitCallback))
{
    // This key is the baseline that Poll compares against.
    _toolchainKey = material::ComputeToolchainKey(_settings.shaderDirectory);
    if (!_settings.spirvCacheDirectory.empty()) {
        // Runs before this cache has submitted a job, so none of its own writes can be in
        // progress.
        material::RemoveLeftoverTemporaries(_settings.spirvCacheDirectory);
    }
}

// Jobs hold a plain this pointer and use the settings, callbacks, mutex and compilers, so they
// must finish before the members go away. Results not yet applied are discarded.
MaterialShaderCache::~MaterialShaderCache()
{
    if (_pool) {
        _pool->threads.wait();
    }
    _pool.reset();
}

// True means that an entry exists, not that its pipelines are ready. A known id returns true
// without a new job, even if its compile failed. Once maxEntries is reached only new ids are
// refused, and each refusal is counted.
bool MaterialShaderCache::Request(const std::shared_ptr<const material::MaterialShader>& shader)
{
    if (!shader || shader->hash == 0) {
        return false;
    }
    if (_entries.count(shader->hash)) {
        return true;
    }
    if (_entries.size() >= _settings.maxEntries) {
        ++_stats.rejected;
        return false;
    }
    Entry& entry = _entries[shader->hash];
    entry.shader = shader;
    _Resubmit(entry);
    return true;
}

// Does nothing for an unknown id or without an any-hit callback. A nonzero anyHitGeneration marks
// the variant as already requested, so repeated calls submit one job; later recompiles come from
// Poll.
void MaterialShaderCache::RequestAnyHit(uint64_t id)
{
    const auto it = _entries.find(id);
    if (it != _entries.end() && _anyHitCallback && it->second.anyHitGeneration == 0) {
        _SubmitAnyHit(it->second);
    }
}

void MaterialShaderCache::_Resubmit(Entry& entry)
{
    // Main and any-hit jobs draw from the same counter. Incrementing before use means the first
    // number is 1, which leaves 0 free to mean "not requested".
    entry.generation = ++_generationCounter;
    _Submit(entry, entry.generation, false);
}

void MaterialShaderCache::_SubmitAnyHit(Entry& entry)
{
    entry.anyHitGeneration = ++_generationCounter;
    _Submit(entry, entry.anyHitGeneration, true);
}

void MaterialShaderCache::_Submit(const Entry& entry, uint64_t generation, bool anyHit)
{
    // Goes down again in ApplyFinished, so it also counts jobs that are done but not yet
    // collected.
    ++_stats.pending;
    if (!_pool) {
        // The pool is created by the first submission; a thread count of 0 becomes one worker.
        _pool = std::make_unique<Pool>(std::max<uint64_t>(_settings.threadCount, 1));
    }
    // Shader, generation and key are captured by value because Retain may erase the entry, and
    // Poll may change its generation and the current key, while the job waits or runs.
    _pool->threads.detach_task([this, shader = entry.shader, generation, toolchainKey = _toolchainKey, anyHit] {
        CompileResult result = _CompileJob(shader, generation, toolchainKey, anyHit);
        std::lock_guard lock(_mutex);
        _finished.push_back(std::move(result));
    });
}

// Runs on a pool thread and leaves entries and statistics alone. Standard exceptions end up as
// text in the result, so a failed job is still collected and counted off as pending.
MaterialShaderCache::CompileResult MaterialShaderCache::_CompileJob(
    const std::shared_ptr<const material::MaterialShader>& shader, uint64_t generation, uint64_t toolchainKey,
    bool anyHit)
{
    CompileResult result;
    result.id = shader->hash;
    result.generation = generation;
    result.anyHit = anyHit;
    const std::string suffix = anyHit ? "_anyhit" : "";
    const std::string moduleName = "material_" + FormatKey(result.id) + suffix;
    std::unique_ptr<vyncore::SlangCompiler> compiler;
    try {
        const std::string source = anyHit ? material::MakeAnyHitMaterialSource(shader->source)
                                          : material::MakeGBufferMaterialSource(shader->source);
        // The order matters: the compiled entry points are passed on by index below, picking
        // fragment first and shadow fragment second.
        const std::vector<std::string> entryNames =
            anyHit ? std::vector<std::string>{"anyHitShadow"}
                   : std::vector<std::string>{"fragmentWithPicking", "fragmentShadow"};
        if (!_settings.dumpDirectory.empty()) {
            // A dump is for inspection only; failing to write it never fails
            // the material.
            try {
                material::WriteDumpFile(_settings.dumpDirectory, FormatKey(result.id) + suffix + ".slang", source);
            } catch (const std::exception& error) {
                PrintLine("Tavik: material shader " + FormatKey(result.id) + " dump failed: " + error.what());
            }
        }

        // The measured time includes the disk lookup, so a disk hit also reports a compile time.
        const auto compileStart = Clock::now();
        std::vector<vyncore::CompiledEntryPoint> entryPoints(entryNames.size());
        const material::SpirvVariant variant = anyHit ? material::SpirvVariant::AnyHit : material::SpirvVariant::Main;
        fs::path cacheFile;
        if (!_settings.spirvCacheDirectory.empty()) {
            cacheFile = fs::path(_settings.spirvCacheDirectory) /
                        material::SpirvCacheFileName(result.id, toolchainKey, variant);
            result.loadedFromDisk = material::ReadSpirvFile(cacheFile, result.id, toolchainKey, entryPoints);
        }
        // Only a miss needs Slang, so a warm cache never creates a compiler.
        if (!result.loadedFromDisk) {
            {
                // The lock covers only taking a compiler, not using it, so jobs compile in
                // parallel with one compiler each. A new one is made only when none is idle, so
                // there are no more compilers than jobs that have run at the same time.
                std::lock_guard lock(_mutex);
                if (!_idleCompilers.empty()) {
                    compiler = std::move(_idleCompilers.back());
                    _idleCompilers.pop_back();
                }
            }
            if (!compiler) {
                compiler = std::make_unique<vyncore::SlangCompiler>(std::vector<std::string>{_settings.shaderDirectory});
            }
            entryPoints = compiler->compile(moduleName, source, entryNames);
            // An empty path means that the disk cache is switched off.
            if (!cacheFile.empty()) {
                result.storedToDisk = material::StoreSpirvFile(cacheFile, result.id, toolchainKey, entryPoints);
            }
        }
        result.compileMilliseconds = MillisecondsSince(compileStart);

        const auto pipelineStart = Clock::now();
        if (anyHit) {
            result.anyHitModule = _anyHitCallback(entryPoints[0]);
            result.pipelineMilliseconds = MillisecondsSince(pipelineStart);
            if (!result.anyHitModule) {
                throw std::runtime_error("shader module creation failed");
            }
        } else {
            const MaterialPipelinePair pair = _pipelineCallback(entryPoints[0], entryPoints[1], moduleName);
            result.pipelineMilliseconds = MillisecondsSince(pipelineStart);
            result.mainPipeline = pair.main;
            result.shadowPipeline = pair.shadow;
            // One missing pipeline fails the pair. The other may already sit in the result, but
            // _ApplyMain takes no pipelines from a result with an error.
            if (!pair.main || !pair.shadow) {
                throw std::runtime_error("pipeline creation failed");
            }
        }
    } catch (const std::exception& error) {
        // An empty message is replaced because the apply step reads an empty error as success.
        result.error = *error.what() ? error.what() : "unknown error";
    }
    // Placed after the try block so that the compiler returns to the idle list after a failed
    // compile as well.
    if (compiler) {
        std::lock_guard lock(_mutex);
        _idleCompilers.push_back(std::move(compiler));
    }
    return result;
}

// Returns true when the toolchain key changed and the entries were resubmitted. They keep their
// current pipelines until new results are applied, and their new generations make results still
// under way for the old key outdated.
bool MaterialShaderCache::Poll()
{
    const uint64_t key = material::ComputeToolchainKey(_settings.shaderDirectory);
    if (key == _toolchainKey) {
        return false;
    }
    ++_stats.reloads;
    _toolchainKey = key;
    for (auto& [id, entry] : _entries) {
        _Resubmit(entry);
        // Only entries whose any-hit variant was requested before get it rebuilt.
        if (entry.anyHitGeneration != 0) {
            _SubmitAnyHit(entry);
        }
    }
    return true;
}

// A failure leaves an earlier module in use. anyHitFailures counts entries without a module, not
// attempts: a first failure adds 1, a second adds nothing, and a later success takes the 1 away
// again.
void MaterialShaderCache::_ApplyAnyHit(Entry& entry, CompileResult& result, uint64_t& applied)
{
    if (!result.error.empty()) {
        PrintLine("Tavik: material shader " + FormatKey(result.id) + " casts " +
                  (entry.anyHitModule ? "its previous" : "opaque") + " ray-traced shadows: " + result.error);
        if (!entry.anyHitModule && !entry.anyHitFailed) {
            entry.anyHitFailed = true;
            ++_stats.anyHitFailures;
        }
        return;
    }
    if (!entry.anyHitModule) {
        ++_stats.anyHitModules;
    }
    if (entry.anyHitFailed) {
        entry.anyHitFailed = false;
        --_stats.anyHitFailures;
    }
    entry.anyHitModule = std::move(result.anyHitModule);
    ++applied;
}

// State 0 is waiting for a first result, 1 built and 2 failed. A failure in state 1 changes
// neither state nor pipelines and counts as a reload failure. Going from 0 to 2 adds one to
// failed, and a later success moves that one over to built.
void MaterialShaderCache::_ApplyMain(Entry& entry, CompileResult& result, uint64_t& applied)
{
    if (!result.error.empty()) {
        // Stored in state 1 too, so FindError can return text while the previous pipelines are
        // still being handed out.
        entry.error = result.error;
        if (entry.state == 1) {
            ++_stats.reloadFailures;
            PrintLine("Tavik: material shader " + FormatKey(result.id) + " keeps its previous pipelines: " +
                      result.error);
            return;
        }
        if (entry.state == 0) {
            ++_stats.failed;
        }
        entry.state = 2;
        PrintLine("Tavik: material shader " + FormatKey(result.id) + " draws with its fallback constants: " +
                  result.error);
        return;
    }
    if (entry.state != 1) {
        ++_stats.built;
        if (entry.state == 2) {
            --_stats.failed;
        }
    }
    entry.state = 1;
    entry.mainPipeline = std::move(result.mainPipeline);
    entry.shadowPipeline = std::move(result.shadowPipeline);
    entry.error.clear();
    ++applied;
}

uint64_t MaterialShaderCache::ApplyFinished()
{
    std::vector<CompileResult> finished;
    {
        std::lock_guard lock(_mutex);
        // Swapping keeps the lock short, so workers can append new results while these are
        // applied.
        finished.swap(_finished);
    }
    uint64_t applied = 0;
    for (CompileResult& result : finished) {
        // Times, disk counters and pending are updated before the checks below, because an
        // outdated or orphaned result also stands for a finished job.
        _stats.compileMilliseconds += result.compileMilliseconds;
        _stats.pipelineMilliseconds += result.pipelineMilliseconds;
        _stats.diskHits += result.loadedFromDisk ? 1 : 0;
        _stats.diskWrites += result.storedToDisk ? 1 : 0;
        --_stats.pending;
        const auto it = _entries.find(result.id);
        // Retain removed the entry while its job was under way.
        if (it == _entries.end()) {
            continue;
        }
        Entry& entry = it->second;
        if (result.anyHit) {
            // Example: a job is submitted as generation 1 and Poll resubmits it as 2; result 1 no
            // longer matches and is skipped, whichever finishes first. The same holds for an id
            // that was dropped and then requested again.
            if (result.generation == entry.anyHitGeneration) {
                _ApplyAnyHit(entry, result, applied);
            }
        } else if (result.generation == entry.generation) {
            _ApplyMain(entry, result, applied);
        }
    }
    _stats.applied += applied;
    return applied;
}

// Blocks until the queued jobs are done, then applies their results on the calling thread. Without
// a pool no job was ever submitted, and the result is 0.
uint64_t MaterialShaderCache::WaitAll()
{
    if (_pool) {
        _pool->threads.wait();
    }
    return ApplyFinished();
}

// Drops the entries whose ids are not in the set; an empty set drops them all. Each one's share is
// taken out of the counters first, while the entry still exists. pending is left alone, because
// results of jobs under way are still collected later.
void MaterialShaderCache::Retain(const std::set<uint64_t>& ids)
{
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        const Entry& entry = it->second;
        _stats.built -= entry.state == 1 ? 1 : 0;
        _stats.failed -= entry.state == 2 ? 1 : 0;
        _stats.anyHitModules -= entry.anyHitModule ? 1 : 0;
        _stats.anyHitFailures -= entry.anyHitFailed ? 1 : 0;
        it = _entries.erase(it);
    }
}

// Null for an unknown id and until a first build succeeds. After a failed reload this is still the
// previous pipeline.
std::shared_ptr<vyncore::Pipeline> MaterialShaderCache::FindFragmentPipeline(uint64_t id) const
{
    const auto it = _entries.find(id);
    return it == _entries.end() ? nullptr : it->second.mainPipeline;
}

std::shared_ptr<vyncore::Pipeline> MaterialShaderCache::FindShadowPipeline(uint64_t id) const
{
    const auto it = _entries.find(id);
    return it == _entries.end() ? nullptr : it->second.shadowPipeline;
}

std::shared_ptr<vyncore::ShaderModule> MaterialShaderCache::FindAnyHitModule(uint64_t id) const
{
    const auto it = _entries.find(id);
    return it == _entries.end() ? nullptr : it->second.anyHitModule;
}

// Covers the main variant only; any-hit errors are printed but not stored. Empty for an unknown
// id, before a first result and after a success.
std::string MaterialShaderCache::FindError(uint64_t id) const
{
    const auto it = _entries.find(id);
    return it == _entries.end() ? std::string() : it->second.error;
}

} // namespace vynengine
