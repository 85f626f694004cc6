// Geometry workers: the first synchronisation of one scene (1,000 meshes of
// 1,000 vertices, 1,000 distinct geometries) with 1, 2 and all cores as
// geometry workers, each on a fresh engine. Prints the sync and preparation
// times and the speed-up over one worker, measured in the same run.
//
// Usage: vynengine_worker_scaling_benchmark

#include "BenchmarkDevice.h"
#include "RendererImpl.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vynengine;

constexpr int kMeshes = 1000;
constexpr int kSide = 32; // 32 x 32 points, about 1,000 per mesh

// Each call allocates its own geometry, and `seed` only shifts the height ripple. Heights repeat
// modulo 13, so seeds 0 and 13 give equal points in two separate objects. No normals are filled
// in.
std::shared_ptr<SceneGeometry> Grid(int seed)
{
    auto geometry = std::make_shared<SceneGeometry>();
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            geometry->positions.push_back({float(c), float(r), 0.01f * float((r * 5 + c * 3 + seed) % 13)});
            geometry->texcoords.push_back({float(c) / (kSide - 1), float(r) / (kSide - 1)});
        }
    for (int r = 0; r + 1 < kSide; ++r)
        for (int c = 0; c + 1 < kSide; ++c) {
            // Corners of one cell in row-major point numbering: r = 1, c = 2 gives a = 34, b = 35,
            // d = 66, e = 67. Both loops stop one short of kSide, which keeps e at 1023 or below,
            // the last point.
            const uint32_t a = uint32_t(r * kSide + c), b = a + 1, d = a + kSide, e = d + 1;
            geometry->triangles.insert(geometry->triangles.end(), {a, b, e, a, e, d});
            // The two triangles of a cell share one face number, counted over 31 cells per row: r
            // = 1, c = 2 is face 33.
            const int32_t face = r * (kSide - 1) + c;
            geometry->triangleFaces.insert(geometry->triangleFaces.end(), {face, face});
        }
    return geometry;
}

struct Timing {
    uint64_t workers;
    double syncMs;
    double prepareMs;
};

} // namespace

int main()
{
    benchmarks::BenchmarkDevice device;
    const std::filesystem::path shaders =
        std::filesystem::temp_directory_path() / ("vynengine-worker-benchmark-" + std::to_string(::getpid()));
    std::filesystem::create_directories(shaders);
    std::ofstream(shaders / "gbuffer.slang") << "// construction checks only that this exists\n";

    Scene scene;
    for (int i = 0; i < kMeshes; ++i) {
        char path[32];
        std::snprintf(path, sizeof(path), "/World/mesh_%04d", i);
        SceneMesh& mesh = scene.meshes[path];
        mesh.geometry = Grid(i);
        // Rows of 40 meshes, 40 units apart while each is 31 wide, so none overlap. Mesh 85 lands
        // in column 5, row 2, at (200, 80, 0).
        mesh.transform = glm::translate(glm::mat4(1.0f), glm::vec3(float(i % 40) * 40.0f, float(i / 40) * 40.0f, 0));
        mesh.materialPath = "/World/Looks/plastic";
    }
    scene.materials["/World/Looks/plastic"].hasSurface = true;
    const ImageProvider provider;

    // hardware_concurrency may return 0 when the count is unknown; at least one worker is then
    // used.
    const uint64_t all = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Timing> timings;
    // One worker has to come first, because timings[0] is the base of both speed-ups.
    for (uint64_t workers : {uint64_t(1), uint64_t(2), all}) {
        RendererCreateInfo info;
        info.context = device.Context();
        info.shaderDirectory = shaders.string();
        info.submitUpload = device.Submit();
        info.geometryWorkers = workers;
        // The constructor takes `info` by move, so it is filled anew for each pass. The renderer
        // dies with the pass, and its construction stays outside the timed span.
        Renderer renderer(std::move(info));
        const Clock::time_point start = Clock::now();
        renderer.Sync(scene, provider);
        const double syncMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        timings.push_back({workers, syncMs, renderer.GetStats().at("geometryPrepareMs")});
    }
    // Removed only after the last pass, since each construction needs the shader file.
    std::filesystem::remove_all(shaders);

    std::printf("scene: %d meshes of %d points\n", kMeshes, kSide * kSide);
    std::printf("workers  first sync ms  prepare ms  sync speed-up  prepare speed-up\n");
    for (const Timing& t : timings)
        std::printf("%7llu  %13.1f  %10.1f  %12.2fx  %15.2fx\n", static_cast<unsigned long long>(t.workers), t.syncMs,
                    t.prepareMs, timings[0].syncMs / t.syncMs, timings[0].prepareMs / t.prepareMs);
    return 0;
}
