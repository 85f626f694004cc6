/*
 * Answers material requests from a table and records what was asked. The queue and the cache share
 * the system's log, through which a test inspects and drives them, while the generator refers back
 * to the system itself. A synchronous request is answered at once; a queued one stays in the log
 * until FinishQueued turns it into a result and TakeResults hands it out. No work runs in the
 * background and the log has no lock.
 */
#include "FakeMaterialSystem.h"

namespace vynengine::testing {

namespace {

// Holds a plain reference, so the system must outlive its generators.
class FakeGenerator final : public MaterialGenerator {
public:
    explicit FakeGenerator(const FakeMaterialSystem& system) : _system(system) {}
    GeneratedMaterialResult Generate(const std::shared_ptr<const material::MaterialSource>& source) override
    {
        // Only the address is logged, which does not keep the source alive.
        _system.log->generated.push_back(source.get());
        return _system.Answer(source);
    }

private:
    const FakeMaterialSystem& _system;
};

class FakeQueue final : public MaterialQueue {
public:
    explicit FakeQueue(std::shared_ptr<FakeMaterialLog> log) : _log(std::move(log)) {}
    void Push(std::shared_ptr<const material::MaterialSource> source) override { _log->queued.push_back(source); }
    // The exchange leaves an empty list behind, so each result is handed out once.
    std::vector<GeneratedMaterialResult> TakeResults() override { return std::exchange(_log->finished, {}); }
    // Results not yet taken still count: after three pushes this is 3, still 3 after FinishQueued,
    // and 0 after TakeResults.
    uint64_t PendingCount() const override { return _log->queued.size() + _log->finished.size(); }
    // Returns with requests still queued; only FinishQueued completes them.
    void WaitIdle() override {}

private:
    std::shared_ptr<FakeMaterialLog> _log;
};

class FakeCache final : public MaterialPipelineCache {
public:
    FakeCache(std::shared_ptr<FakeMaterialLog> log, uint64_t capacity) : _log(std::move(log)), _capacity(capacity) {}
    bool Request(const material::GeneratedMaterial& instance) override
    {
        // An instance without a shader, or with key 0, is refused before anything is logged.
        if (!instance.shader || instance.shader->hash == 0) {
            return false;
        }
        const uint64_t key = instance.shader->hash;
        // Logged ahead of the lookup, so repeated and rejected requests appear too.
        _log->requestedKeys.push_back(key);
        if (_log->cachedKeys.count(key) != 0) {
            return true;
        }
        // With capacity 2 and keys 5 and 9 cached, 5 is still accepted but 7 is rejected, and
        // counted again on each retry.
        if (_log->cachedKeys.size() >= _capacity) {
            _stats.shadersRejected += 1;
            return false;
        }
        _log->cachedKeys.insert(key);
        return true;
    }
    void RequestAnyHit(uint64_t) override {}
    std::shared_ptr<vyncore::Pipeline> FindFragmentEntryPoint(uint64_t) const override { return nullptr; }
    std::shared_ptr<vyncore::Pipeline> FindShadowEntryPoint(uint64_t) const override { return nullptr; }
    std::shared_ptr<const vyncore::CompiledEntryPoint> FindAnyHitEntryPoint(uint64_t) const override
    {
        return nullptr;
    }
    void ApplyFinished() override {}
    void WaitAll() override {}
    bool Poll() override
    {
        _log->polls += 1;
        return true;
    }
    // Keeps the intersection: cached 1, 2, 3 with keys 2, 3, 4 leaves 2, 3. Key 4 is not added,
    // and the dropped key frees room under the capacity.
    void Retain(const std::set<uint64_t>& keys) override
    {
        _log->retained.push_back(keys);
        std::set<uint64_t> kept;
        for (uint64_t key : _log->cachedKeys) {
            if (keys.count(key) != 0) {
                kept.insert(key);
            }
        }
        _log->cachedKeys = kept;
    }
    Stats GetStats() const override
    {
        // Rejections belong to this cache, but the pipeline count comes from the shared log, so
        // caches of one system report the same number.
        Stats stats = _stats;
        stats.pipelines = _log->cachedKeys.size();
        return stats;
    }

private:
    std::shared_ptr<FakeMaterialLog> _log;
    uint64_t _capacity;
    Stats _stats;
};

} // namespace

GeneratedMaterialResult FakeMaterialSystem::Answer(const std::shared_ptr<const material::MaterialSource>& source) const
{
    GeneratedMaterialResult result;
    result.source = source;
    result.milliseconds = 1.5;
    auto found = answers.find(source.get());
    // A table entry holding a null instance fails just like a missing one.
    if (found != answers.end() && found->second) {
        result.instance = found->second;
    } else {
        result.error = "no answer";
    }
    return result;
}

void FakeMaterialSystem::FinishQueued()
{
    // Answers are looked up now, not at the push, so a test may fill the table after queueing.
    for (const auto& source : log->queued) {
        log->finished.push_back(Answer(source));
    }
    log->queued.clear();
}

std::shared_ptr<const material::MaterialLibrary> FakeMaterialSystem::LoadMaterialLibrary(const std::string&,
                                                                                         std::string& error)
{
    // Counted before the error check, so failed loads are included.
    log->libraryLoads += 1;
    if (!libraryError.empty()) {
        error = libraryError;
        return nullptr;
    }
    return std::make_shared<material::MaterialLibrary>();
}

std::unique_ptr<MaterialGenerator> FakeMaterialSystem::CreateGenerator(std::shared_ptr<const material::MaterialLibrary>,
                                                                       const std::map<std::string, int32_t>&)
{
    log->generatorsMade += 1;
    return std::make_unique<FakeGenerator>(*this);
}

std::unique_ptr<MaterialQueue> FakeMaterialSystem::CreateQueue(
    std::shared_ptr<const material::MaterialLibrary>, uint64_t workers)
{
    log->queuesMade += 1;
    log->queueThreads = workers;
    return std::make_unique<FakeQueue>(log);
}

std::unique_ptr<MaterialPipelineCache> FakeMaterialSystem::CreateShaderCache(MaterialPipelineCache::Settings,
                                                                           MaterialPipelineCache::PipelineCallback,
                                                                           MaterialPipelineCache::ModuleCallback)
{
    log->cachesMade += 1;
    // The capacity is copied here; changing it later affects only caches made afterwards.
    return std::make_unique<FakeCache>(log, cacheCapacity);
}

// The parameter words are all zero. A shaderKey of 0 gives an instance that FakeCache refuses.
std::shared_ptr<material::GeneratedMaterial> MakeInstance(uint64_t shaderKey, size_t words)
{
    auto instance = std::make_shared<material::GeneratedMaterial>();
    auto shader = std::make_shared<material::GeneratedShader>();
    shader->hash = shaderKey;
    instance->shader = shader;
    instance->parameters.assign(words, 0u);
    return instance;
}

} // namespace vynengine::testing
