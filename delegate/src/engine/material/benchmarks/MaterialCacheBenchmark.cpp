// Generation plus compilation of a standard_surface material, cold and warm
// from the SPIR-V cache files, measured in one run and printed as ratios.
// Not a test: run it by hand on an idle machine.
//
//   vynmaterial_cache_benchmark [runs]
//
// cold:     generate, then compile with a new cache (and so a new Slang
//           compiler) over an empty cache folder
// warm:     generate, then a new cache finds the SPIR-V file (a restart)
// warm hit: the generated shader is at hand; a new cache finds the file
//           (no generation, no compile)
// Pipeline building is left out: the callbacks hand back markers.
#include "MaterialGenerator.h"
#include "MaterialShaderCache.h"
#include "MaterialTestSupport.h"

#include <vynengine/MaterialSystem.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
namespace mx = MaterialX;
using namespace vynengine;
using Clock = std::chrono::steady_clock;

template <class T>
std::shared_ptr<T> Marker()
{
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

std::shared_ptr<const material::MaterialShader> Generate(material::MaterialGenerator& generator,
                                                         const mx::DocumentPtr& document)
{
    return generator.Generate(document->getNode("M_red")).shader;
}

// One cache lifetime: request the shader, wait, check it was built. Returns
// the cache's disk hits.
uint64_t BuildOnce(const std::shared_ptr<const material::MaterialShader>& shader, const fs::path& spirv)
{
    MaterialShaderCache::Settings settings;
    settings.shaderDirectory = (material::testing::ResourceDirectory() / "engine-shaders").string();
    settings.spirvCacheDirectory = spirv.string();
    MaterialShaderCache cache(
        std::move(settings),
        [](const vyncore::CompiledEntryPoint&, const vyncore::CompiledEntryPoint&, const std::string&) {
            return MaterialPipelinePair{Marker<vyncore::Pipeline>(), Marker<vyncore::Pipeline>()};
        },
        {});
    cache.Request(shader);
    cache.WaitAll();
    if (cache.GetStats().built != 1) {
        throw std::runtime_error("material not built: " + cache.FindError(shader->hash));
    }
    return cache.GetStats().diskHits;
}

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        std::string pattern = (fs::temp_directory_path() / "vynmaterial-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        const fs::path folder = pattern;
        const mx::DocumentPtr document = material::testing::ReadFixture("standard_surface.mtlx");
        material::MaterialGenerator generator(material::testing::InstalledLibrary(), material::PrimvarAliases());
        Generate(generator, document); // warms MaterialX's caches of the library

        double cold = 0, warm = 0, warmHit = 0;
        for (int run = 0; run < runs; ++run) {
            const fs::path spirv = folder / ("run" + std::to_string(run));
            auto start = Clock::now();
            if (BuildOnce(Generate(generator, document), spirv) != 0) {
                throw std::runtime_error("a cold run hit the disk");
            }
            cold += Milliseconds(start);

            start = Clock::now();
            const auto shader = Generate(generator, document);
            const uint64_t hits = BuildOnce(shader, spirv);
            warm += Milliseconds(start);

            start = Clock::now();
            const uint64_t hitsAgain = BuildOnce(shader, spirv);
            warmHit += Milliseconds(start);
            if (hits != 1 || hitsAgain != 1) {
                throw std::runtime_error("a warm run missed the disk cache");
            }
        }
        fs::remove_all(folder);
        cold /= runs;
        warm /= runs;
        warmHit /= runs;
        std::printf("standard_surface over %d runs\n", runs);
        std::printf("  cold (generate + compile):        %9.3f ms\n", cold);
        std::printf("  warm (generate + disk hit):       %9.3f ms   ratio %.4f\n", warm, warm / cold);
        std::printf("  warm hit (disk only, no generate): %8.3f ms   ratio %.4f (goal <= 0.02)\n", warmHit,
                    warmHit / cold);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vynmaterial_cache_benchmark: %s\n", error.what());
        return 1;
    }
}
