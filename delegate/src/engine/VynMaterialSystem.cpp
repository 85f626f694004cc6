// The engine's material seam over vynmaterial: records are copied into the
// engine's view (bytes to 32-bit words, vynmaterial's field names to the
// engine's), the shader cache's entry points and modules pass through.

#include "vynengine/VynMaterialSystem.h"

#include "MaterialGenerationQueue.h"
#include "MaterialGenerator.h"
#include "MaterialLibrary.h"
#include "MaterialShaderCache.h"

#include "ShaderInterface.h"
#include "ShaderModule.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vynengine {

namespace {

// The document input a texture parameter stands for, by its block offset.
std::string TextureInputName(const material::MaterialShader& shader, uint32_t offset)
{
    // Linear search in which the first parameter with exactly this offset wins. No match gives an
    // empty string, so a missing input is told from a real one only by its empty name.
    for (const material::TavikParameter& parameter : shader.parameters) {
        if (parameter.offset == offset) {
            return parameter.path;
        }
    }
    return {};
}

// Copies the instance, so the result shares no strings or blocks with vynmaterial's object. Throws
// when the parameter block can't be split into 32-bit words; ToEngineResult turns that exception
// into an error text.
std::shared_ptr<const material::GeneratedMaterial> ToEngineMaterial(const material::MaterialInstance& instance)
{
    auto result = std::make_shared<material::GeneratedMaterial>();
    // An instance without a shader leaves result->shader null, which ShaderCache::Request refuses,
    // and its texture bindings get empty input names.
    if (instance.shader) {
        auto shader = std::make_shared<material::GeneratedShader>();
        shader->hash = instance.shader->hash;
        shader->text = instance.shader->source;
        result->shader = std::move(shader);
    }
    // Checked before the division below, which would otherwise round down and make the destination
    // shorter than the bytes copied into it. A block of 64 bytes becomes 16 words; one of 10 bytes
    // has 2 left over and throws.
    if (instance.parameters.size() % 4 != 0) {
        throw std::runtime_error("Materials: parameter block of " + std::to_string(instance.parameters.size()) +
                                 " bytes is not made of 32-bit words");
    }
    result->parameters.resize(instance.parameters.size() / 4);
    // A byte copy keeps the bit pattern of each word, whether it holds a float or an integer;
    // converting values here would corrupt the block.
    std::memcpy(result->parameters.data(), instance.parameters.data(), instance.parameters.size());
    for (const material::MaterialTextureBinding& texture : instance.textures) {
        material::GeneratedTextureBinding binding;
        // The offset is passed on in the unit vynmaterial uses. It is not divided by four as the
        // block's size is, and TextureInputName compares the same undivided number.
        binding.offset = texture.offset;
        binding.file = texture.file;
        binding.inputName = instance.shader ? TextureInputName(*instance.shader, texture.offset) : std::string();
        binding.samplerCode = texture.sampler;
        result->textureBindings.push_back(std::move(binding));
    }
    for (const material::TavikPrimvarUse& primvar : instance.primvars) {
        result->primvarRequests.push_back({primvar.name, primvar.channel});
    }
    result->warnings = instance.messages;
    result->usesOpacity = instance.masked;
    result->usesTransmission = instance.transmissive;
    return result;
}

// A conversion failure leaves result.instance null and replaces the error text with the
// exception's message, so callers have to look at the instance as well as the error. Catching it
// per material also keeps one bad block from losing the other results of a Queue::TakeResults
// call.
GeneratedMaterialResult ToEngineResult(const MaterialGenerationResult& generated)
{
    GeneratedMaterialResult result;
    result.source = generated.source;
    result.error = generated.error;
    result.milliseconds = generated.milliseconds;
    if (generated.instance) {
        try {
            result.instance = ToEngineMaterial(*generated.instance);
        } catch (const std::exception& error) {
            result.error = error.what();
        }
    }
    return result;
}

// Generates on the calling thread, unlike Queue, and holds one vynmaterial generator that is
// reused from call to call.
class Generator final : public vynengine::MaterialGenerator {
public:
    Generator(std::shared_ptr<const material::MaterialLibrary> library, std::map<std::string, int32_t> aliases) :
        _library(std::move(library)), _aliases(std::move(aliases))
    {
    }

    GeneratedMaterialResult Generate(const std::shared_ptr<const material::MaterialSource>& source) override
    {
        // The generation context is built on the first call, not in the constructor, so a failure
        // to build it comes back as an ordinary result with an error and no instance. _generator
        // then stays empty, and the next call tries again. There is no lock around this step, so
        // calls on one Generator must not overlap.
        if (!_generator) {
            try {
                _generator = std::make_unique<material::MaterialGenerator>(_library, _aliases);
            } catch (const std::exception& error) {
                GeneratedMaterialResult result;
                result.source = source;
                result.error = std::string("MaterialX material: generation context: ") + error.what();
                return result;
            }
        }
        return ToEngineResult(GenerateMaterialInstance(*_generator, source));
    }

private:
    const std::shared_ptr<const material::MaterialLibrary> _library;
    const std::map<std::string, int32_t> _aliases;
    std::unique_ptr<material::MaterialGenerator> _generator;
};

// Background counterpart of Generator: sources go in through Push, and finished materials are
// converted to the engine's form on the thread that calls TakeResults.
class Queue final : public MaterialQueue {
public:
    Queue(std::shared_ptr<const material::MaterialLibrary> library, uint64_t workers) :
        _queue(std::move(library), material::PrimvarAliases(), std::max<uint64_t>(workers, 1))
    {
    }

    void Push(std::shared_ptr<const material::MaterialSource> source) override { _queue.Push(std::move(source)); }

    std::vector<GeneratedMaterialResult> TakeResults() override
    {
        std::vector<GeneratedMaterialResult> results;
        for (const MaterialGenerationResult& generated : _queue.TakeResults()) {
            results.push_back(ToEngineResult(generated));
        }
        return results;
    }

    uint64_t PendingCount() const override { return _queue.PendingCount(); }
    void WaitIdle() override { _queue.WaitIdle(); }

private:
    vynengine::MaterialGenerationQueue _queue;
};

// The any-hit entry point each module was made from. vynmaterial's cache
// keeps only the module; the engine's ray-tracing pass wants the entry point.
class AnyHitEntryPoints {
public:
    // Compile threads, several at once.
    void Remember(const std::shared_ptr<vyncore::ShaderModule>& module, const vyncore::CompiledEntryPoint& entryPoint)
    {
        // Both methods take this lock because compile threads add entries while another thread may
        // be looking one up.
        std::lock_guard lock(_mutex);
        // Entries of destroyed modules are dropped on each insertion, which bounds the table by
        // the live modules plus the new one. It also matters for correctness of the keys: an
        // address may be reused once its module is gone.
        for (auto it = _entryPoints.begin(); it != _entryPoints.end();) {
            it = it->second.first.expired() ? _entryPoints.erase(it) : std::next(it);
        }
        // The table holds the module weakly, so it does not prolong its life, but owns a copy of
        // the entry point, because the caller's reference need not outlast the call.
        _entryPoints[module.get()] = {module, std::make_shared<const vyncore::CompiledEntryPoint>(entryPoint)};
    }

    std::shared_ptr<const vyncore::CompiledEntryPoint> Find(const std::shared_ptr<vyncore::ShaderModule>& module) const
    {
        // A module that the cache does not have arrives here as null and simply yields a null
        // entry point.
        if (!module) {
            return nullptr;
        }
        std::lock_guard lock(_mutex);
        auto found = _entryPoints.find(module.get());
        // The returned pointer shares ownership, so it stays usable after a later Remember prunes
        // the entry.
        return found != _entryPoints.end() ? found->second.second : nullptr;
    }

private:
    mutable std::mutex _mutex;
    std::map<const vyncore::ShaderModule*,
             std::pair<std::weak_ptr<vyncore::ShaderModule>, std::shared_ptr<const vyncore::CompiledEntryPoint>>>
        _entryPoints;
};

vynengine::MaterialShaderCache::Settings ToCacheSettings(const MaterialPipelineCache::Settings& settings)
{
    vynengine::MaterialShaderCache::Settings result;
    result.shaderDirectory = settings.shaderDirectory;
    result.threadCount = settings.compileThreads;
    result.maxEntries = settings.maxEntries;
    result.dumpDirectory = settings.dumpDirectory;
    result.spirvCacheDirectory = settings.spirvCacheDirectory;
    return result;
}

// Puts the engine's cache interface over vynmaterial's cache. It adds two tables: _shaders, which
// maps a hash to the shader object handed to the cache, and _anyHits, which leads from a module
// back to its entry point.
class ShaderCache final : public MaterialPipelineCache {
public:
    ShaderCache(const Settings& settings, PipelineCallback pipelines, ModuleCallback modules) :
        _anyHits(std::make_shared<AnyHitEntryPoints>()),
        _cache(ToCacheSettings(settings), WrapPipelines(std::move(pipelines)), WrapModules(std::move(modules), _anyHits))
    {
    }

    bool Request(const material::GeneratedMaterial& instance) override
    {
        // A hash of 0 counts as having no shader, since the hash is the key under which everything
        // is stored and found.
        if (!instance.shader || instance.shader->hash == 0) {
            return false;
        }
        const uint64_t id = instance.shader->hash;
        auto known = _shaders.find(id);
        // Only the hash decides here; the text is not compared, so two different sources must
        // never carry the same hash.
        if (known != _shaders.end()) {
            return _cache.Request(known->second);
        }
        auto shader = std::make_shared<material::MaterialShader>();
        shader->hash = id;
        shader->source = instance.shader->text;
        // Recorded in _shaders only after the cache has accepted it. A refused shader leaves no
        // trace, and a later request builds a new object and asks again.
        if (!_cache.Request(shader)) {
            return false;
        }
        _shaders.emplace(id, std::move(shader));
        return true;
    }

    void RequestAnyHit(uint64_t entryId) override { _cache.RequestAnyHit(entryId); }

    // Returns a finished pipeline object, not a compiled entry point as the name suggests;
    // FindShadowEntryPoint does the same.
    std::shared_ptr<vyncore::Pipeline> FindFragmentEntryPoint(uint64_t shaderKey) const override
    {
        return _cache.FindFragmentPipeline(shaderKey);
    }

    std::shared_ptr<vyncore::Pipeline> FindShadowEntryPoint(uint64_t shaderKey) const override
    {
        return _cache.FindShadowPipeline(shaderKey);
    }

    std::shared_ptr<const vyncore::CompiledEntryPoint> FindAnyHitEntryPoint(uint64_t entryId) const override
    {
        // Two steps: the cache maps the id to a module, then the table maps that module to the
        // entry point it was made from. The result is null if either step finds nothing.
        return _anyHits->Find(_cache.FindAnyHitModule(entryId));
    }

    void ApplyFinished() override { _cache.ApplyFinished(); }
    void WaitAll() override { _cache.WaitAll(); }
    bool Poll() override { return _cache.Poll(); }

    void Retain(const std::set<uint64_t>& keys) override
    {
        // Both tables are trimmed with the same keys so they stay in step. With keys {5} and
        // shaders 5 and 9, the object for 9 is released here, and a later request for 9 starts
        // afresh.
        _cache.Retain(keys);
        for (auto it = _shaders.begin(); it != _shaders.end();) {
            it = keys.count(it->first) != 0 ? std::next(it) : _shaders.erase(it);
        }
    }

    Stats GetStats() const override
    {
        // One snapshot feeds all the fields, so they come from a single call to the cache.
        const vynengine::MaterialShaderCache::Stats cache = _cache.GetStats();
        Stats stats;
        stats.shadersPending = cache.pending;
        stats.pipelines = cache.built;
        stats.shadersFailed = cache.failed;
        stats.shadersRejected = cache.rejected;
        stats.appliedResults = cache.applied;
        stats.spirvCacheHits = cache.diskHits;
        stats.spirvCacheWrites = cache.diskWrites;
        stats.shaderReloads = cache.reloads;
        stats.shaderReloadFailures = cache.reloadFailures;
        stats.anyHitShaders = cache.anyHitModules;
        stats.anyHitFailures = cache.anyHitFailures;
        stats.compileMs = cache.compileMilliseconds;
        stats.pipelineMs = cache.pipelineMilliseconds;
        return stats;
    }

private:
    // Exceptions thrown here become the shader's error inside the cache.
    static vynengine::MaterialShaderCache::PipelineCallback WrapPipelines(PipelineCallback pipelines)
    {
        return [pipelines = std::move(pipelines)](const vyncore::CompiledEntryPoint& fragment,
                                                  const vyncore::CompiledEntryPoint& shadow,
                                                  const std::string& name) {
            // A missing pipeline callback shows up at the first shader built, not when the cache
            // is created.
            if (!pipelines) {
                throw std::logic_error("Engine: no pipeline callback");
            }
            PipelinePair pair = pipelines(fragment, shadow, name);
            return MaterialPipelinePair{std::move(pair.first), std::move(pair.second)};
        };
    }

    static vynengine::MaterialShaderCache::AnyHitCallback WrapModules(ModuleCallback modules,
                                                                      std::shared_ptr<AnyHitEntryPoints> anyHits)
    {
        // Without a module callback the cache receives an empty callback instead of a wrapper that
        // would call nothing.
        if (!modules) {
            return {};
        }
        return [modules = std::move(modules), anyHits = std::move(anyHits)](const vyncore::CompiledEntryPoint& entry) {
            std::shared_ptr<vyncore::ShaderModule> module = modules(entry);
            if (module) {
                // Remembered before the module is returned, so by the time the cache can hand it
                // out, FindAnyHitEntryPoint can already resolve it.
                anyHits->Remember(module, entry);
            }
            return module;
        };
    }

    const std::shared_ptr<AnyHitEntryPoints> _anyHits;
    // The shaders the cache has entries for, so a repeated request passes
    // the cache the shader it already holds.
    std::map<uint64_t, std::shared_ptr<const material::MaterialShader>> _shaders;
    // Last: joined before the members its jobs reach are destroyed.
    vynengine::MaterialShaderCache _cache;
};

} // namespace

std::shared_ptr<const material::MaterialLibrary> VynMaterialSystem::LoadMaterialLibrary(const std::string& root,
                                                                                        std::string& error)
{
    // Held during the load as well, so two threads asking for the same root do not both load it;
    // the price is that requests for other roots wait too.
    std::lock_guard lock(_mutex);
    auto found = _libraries.find(root);
    if (found != _libraries.end()) {
        return found->second;
    }
    std::shared_ptr<const material::MaterialLibrary> library = material::SharedMaterialLibrary(root, &error);
    // Only successes are kept, so a failed root is tried again on the next call. The key is the
    // string as given: two spellings of one directory make two entries.
    if (library) {
        _libraries.emplace(root, library);
    }
    return library;
}

std::unique_ptr<vynengine::MaterialGenerator> VynMaterialSystem::CreateGenerator(
    std::shared_ptr<const material::MaterialLibrary> library, const std::map<std::string, int32_t>& aliases)
{
    return std::make_unique<Generator>(std::move(library), aliases);
}

std::unique_ptr<MaterialQueue> VynMaterialSystem::CreateQueue(std::shared_ptr<const material::MaterialLibrary> library,
                                                              uint64_t workers)
{
    return std::make_unique<Queue>(std::move(library), workers);
}

std::unique_ptr<MaterialPipelineCache> VynMaterialSystem::CreateShaderCache(
    MaterialPipelineCache::Settings settings, MaterialPipelineCache::PipelineCallback pipelines,
    MaterialPipelineCache::ModuleCallback modules)
{
    return std::make_unique<ShaderCache>(settings, std::move(pipelines), std::move(modules));
}

std::shared_ptr<MaterialSystem> SharedVynMaterialSystem()
{
    // Created on first use, with initialisation that C++ makes thread-safe. Sharing one object
    // means that renderers also share its table of loaded libraries.
    static const std::shared_ptr<MaterialSystem> system = std::make_shared<VynMaterialSystem>();
    return system;
}

void UseVynMaterialSystem(RendererCreateInfo& info)
{
    // A material system chosen by the host is kept, and without a material library path none is
    // installed.
    if (!info.materialLibrary.empty() && !info.materialSystem) {
        info.materialSystem = SharedVynMaterialSystem();
    }
}

} // namespace vynengine
