#pragma once
// Test doubles of the material system: generation answers come from a table
// the test fills (source -> instance or error), the queue holds requests
// until the test finishes them, and the shader cache records what the
// engine asks of it. They stand in for the MaterialX-backed system in
// tests only.

#include "vynengine/MaterialSystem.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vynengine::material {
// Tests make sources of their own; the engine only uses their addresses.
class MaterialSource {
public:
    explicit MaterialSource(std::string name) : name(std::move(name)) {}
    std::string name;
};
class MaterialLibrary {};
} // namespace vynengine::material

namespace vynengine::testing {

struct FakeMaterialLog {
    int libraryLoads = 0;
    int generatorsMade = 0;
    int queuesMade = 0;
    uint64_t queueThreads = 0;
    int cachesMade = 0;
    std::vector<const material::MaterialSource*> generated; // synchronous generations
    std::vector<std::shared_ptr<const material::MaterialSource>> queued;
    std::vector<GeneratedMaterialResult> finished; // handed out by TakeResults
    std::vector<uint64_t> requestedKeys;
    std::set<uint64_t> cachedKeys;
    std::vector<std::set<uint64_t>> retained;
    int polls = 0;
};

class FakeMaterialSystem final : public MaterialSystem {
public:
    std::shared_ptr<FakeMaterialLog> log = std::make_shared<FakeMaterialLog>();
    // Answer per source; a source without one fails with "no answer".
    std::map<const material::MaterialSource*, std::shared_ptr<const material::GeneratedMaterial>> answers;
    std::string libraryError; // non-empty: the library fails to load
    uint64_t cacheCapacity = 256;

    GeneratedMaterialResult Answer(const std::shared_ptr<const material::MaterialSource>& source) const;
    // Moves every queued request into the finished list, in queue order.
    void FinishQueued();

    std::shared_ptr<const material::MaterialLibrary> LoadMaterialLibrary(const std::string& root,
                                                                         std::string& error) override;
    std::unique_ptr<MaterialGenerator> CreateGenerator(std::shared_ptr<const material::MaterialLibrary> library,
                                                       const std::map<std::string, int32_t>& aliases) override;
    std::unique_ptr<MaterialQueue> CreateQueue(std::shared_ptr<const material::MaterialLibrary> library,
                                                         uint64_t workers) override;
    std::unique_ptr<MaterialPipelineCache> CreateShaderCache(MaterialPipelineCache::Settings settings,
                                                           MaterialPipelineCache::PipelineCallback pipelines,
                                                           MaterialPipelineCache::ModuleCallback modules) override;
};

// An instance with a shader of the given key and `words` parameter words.
std::shared_ptr<material::GeneratedMaterial> MakeInstance(uint64_t shaderKey, size_t words = 4);

} // namespace vynengine::testing
