// Batch planning of 100,000 meshes: the time BuildSurfaceBatchPlan takes per
// mesh on a scene shaped like a large set-dressing file (many small meshes,
// a few hundred materials, a third of them textured), and, for scale, the
// time of the fill of the same plans on all cores.
//
// Usage: vynengine_batch_plan_benchmark [meshes, default 100000]

#include "GeometryWorkers.h"
#include "SurfaceBatching.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vynengine;

constexpr int kMaterials = 300;
constexpr int kRuns = 5;

double Ms(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A prepared geometry of `subsets` subsets of 24 vertices and 36 indices
// (a box), as the preparation would give it.
std::shared_ptr<SurfaceGeometry> Box(uint32_t subsets)
{
    auto geometry = std::make_shared<SurfaceGeometry>();
    for (uint32_t s = 0; s < subsets; ++s) {
        geometry->subsets.push_back({36 * s, 36, 24 * s, 24});
        for (uint32_t v = 0; v < 24; ++v) {
            geometry->positions.push_back({float(v), float(s), 0.0f});
            geometry->attributes.push_back({v, v, 0.0f, 0.0f});
        }
        for (uint32_t i = 0; i < 36; ++i)
            geometry->indices.push_back(24 * s + i % 24);
    }
    return geometry;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t meshes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    std::vector<MaterialBlock> materials;
    for (int m = 0; m < kMaterials; ++m) {
        if (m % 3 == 0) {
            // Generated materials: their own shader key and two textures.
            MaterialBlock block;
            block.flags = MaterialBlock::kGenerated | (m % 9 == 0 ? MaterialBlock::kMasked : 0);
            block.shaderKey = 0x9E3779B97F4A7C15ull * uint64_t(m / 3 % 40 + 1);
            block.parameters.assign(64, 0);
            block.textures = {{uint64_t(1000 + m), 0}, {uint64_t(1000 + (m + 1) % kMaterials), 8}};
            materials.push_back(block);
        } else {
            materials.push_back(BuildConstantMaterialBlock({}, {}, {0.5f, 0.5f, 0.5f}, 0.0f, 0.5f));
        }
    }
    const auto single = Box(1), pair = Box(2);
    std::vector<BatchSource> sources;
    sources.reserve(meshes);
    for (size_t i = 0; i < meshes; ++i)
        sources.push_back({i % 10 == 0 ? pair.get() : single.get(), i, &materials[i * 7919 % kMaterials]});

    BatchLimits limits;
    limits.vertices = ((1ull << 27) - 64) / 28; // a 128 MiB storage range, as on the software device
    limits.indices = (1ull << 27) / 4;
    limits.draws = 1ull << 22;
    limits.textures = 1024;
    limits.materialBytes = 1ull << 27;

    double best = 1e30;
    size_t plans = 0, draws = 0;
    std::vector<SurfaceBatchPlan> kept;
    for (int run = 0; run < kRuns; ++run) {
        plans = draws = 0;
        std::vector<SurfaceBatchPlan> emitted;
        const Clock::time_point start = Clock::now();
        BuildSurfaceBatchPlan(sources.data(), sources.size(), limits, [&](SurfaceBatchPlan& plan) {
            ++plans;
            draws += plan.draws.size();
            emitted.push_back(std::move(plan));
        });
        best = std::min(best, Ms(start));
        kept = std::move(emitted);
    }

    GeometryWorkers workers(std::max(1u, std::thread::hardware_concurrency()));
    double fillMs = 0.0;
    uint64_t vertices = 0;
    for (const SurfaceBatchPlan& plan : kept) {
        const Clock::time_point start = Clock::now();
        const SurfaceBatchData data = FillSurfaceBatch(sources.data(), plan, workers, 64);
        fillMs += Ms(start);
        vertices += data.vertexCount;
    }

    std::printf("meshes                 %zu (%zu draws in %zu plans)\n", meshes, draws, plans);
    std::printf("planning, best of %d    %.2f ms\n", kRuns, best);
    std::printf("planning per mesh      %.3f us\n", best * 1000.0 / double(meshes));
    std::printf("fill on %llu threads     %.2f ms for %llu vertices\n",
                static_cast<unsigned long long>(workers.WorkerCount()), fillMs,
                static_cast<unsigned long long>(vertices));
    return 0;
}
