#pragma once
// The MaterialX-backed material system: the engine's MaterialSystem over
// vynmaterial's library loading, generator, generation queue and material
// shader cache (delegate/src/engine/material). Library `vynmaterialsystem`;
// the plug-in links it, engine tests that use test doubles do not.
//
// The plug-in calls UseVynMaterialSystem on its create info before it
// constructs a Renderer; the engine then calls the system on its rendering
// thread only.

#include "vynengine/MaterialSystem.h"
#include "vynengine/Renderer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vynengine {

class VynMaterialSystem final : public MaterialSystem {
public:
    // Loads each root once per system; a failure is retried on the next call.
    std::shared_ptr<const material::MaterialLibrary> LoadMaterialLibrary(const std::string& root,
                                                                         std::string& error) override;
    // The generator's MaterialX context is built on the first Generate, so a
    // broken library shows up as that generation's error.
    std::unique_ptr<MaterialGenerator> CreateGenerator(std::shared_ptr<const material::MaterialLibrary> library,
                                                       const std::map<std::string, int32_t>& aliases) override;
    std::unique_ptr<MaterialQueue> CreateQueue(std::shared_ptr<const material::MaterialLibrary> library,
                                               uint64_t workers) override;
    // A pipeline callback that throws fails that shader only: it keeps no
    // pipelines, is counted failed and reported on std::cerr.
    std::unique_ptr<MaterialPipelineCache> CreateShaderCache(MaterialPipelineCache::Settings settings,
                                                             MaterialPipelineCache::PipelineCallback pipelines,
                                                             MaterialPipelineCache::ModuleCallback modules) override;

private:
    std::mutex _mutex; // engines on different threads may share the system
    std::map<std::string, std::shared_ptr<const material::MaterialLibrary>> _libraries;
};

// The process's one system, made on first use; any thread.
std::shared_ptr<MaterialSystem> SharedVynMaterialSystem();

// Gives `info` the shared system when it names a material library and has
// no system of its own yet.
void UseVynMaterialSystem(RendererCreateInfo& info);

} // namespace vynengine
