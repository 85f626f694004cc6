// Scene synchronisation against memcpy: a scene of 1,000 meshes with 1,000
// vertices each, synchronised once (geometry preparation, batching, staged
// uploads) and then again after a transform-only change. Each time is
// printed as a ratio to a memcpy of the packed vertex bytes the sync
// produces (28 bytes per vertex), measured in the same run: into memory
// the process has already written (touched) and into freshly mapped memory,
// whose pages the kernel fills on first write as it does for a first sync's
// new buffers. Each memcpy is the best of five, as is the resync. Then two
// syncs that each add 100 meshes after the others (the first grows the kept
// batch buffers, the second is written into them in place), as ratios to a
// touched memcpy of the bytes they add. The first sync's processor time
// (all threads) is printed too.
//
// Goals: first sync <= 3x, transform-only resync <= 0.05x (touched).
// Usage: vynengine_sync_benchmark [geometry workers, default all cores]

#include "BenchmarkDevice.h"
#include "RendererImpl.h"
#include "SurfaceGeometry.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vynengine;

constexpr int kMeshes = 1000;
constexpr int kAdded = 100; // meshes each of the two growing syncs adds
constexpr int kColumns = 25; // 25 x 40 = 1,000 points per mesh
constexpr int kRows = 40;
constexpr size_t kPackedVertexBytes = 28;

double Ms(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of every thread of the process so far: with other work on
// the machine it tells how much a sync does apart from how long it waits.
double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::shared_ptr<SceneGeometry> Grid(int seed)
{
    auto geometry = std::make_shared<SceneGeometry>();
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const float height = 0.01f * static_cast<float>((r * 7 + c * 3 + seed) % 11);
            geometry->positions.push_back({static_cast<float>(c), static_cast<float>(r), height});
            geometry->normals.push_back({0.0f, 0.0f, 1.0f});
            geometry->texcoords.push_back(
                {static_cast<float>(c) / (kColumns - 1), static_cast<float>(r) / (kRows - 1)});
        }
    }
    for (int r = 0; r + 1 < kRows; ++r) {
        for (int c = 0; c + 1 < kColumns; ++c) {
            const uint32_t a = static_cast<uint32_t>(r * kColumns + c);
            const uint32_t b = a + 1;
            const uint32_t d = a + kColumns;
            const uint32_t e = d + 1;
            geometry->triangles.insert(geometry->triangles.end(), {a, b, e, a, e, d});
            const int32_t face = r * (kColumns - 1) + c;
            geometry->triangleFaces.insert(geometry->triangleFaces.end(), {face, face});
        }
    }
    return geometry;
}

// Best of five memcpys of `bytes` from a touched source: into one
// destination written before the runs, or each into freshly mapped memory.
double MemcpyMs(size_t bytes, bool fresh)
{
    std::vector<uint8_t> source(bytes, 1);
    std::vector<uint8_t> touched(fresh ? 0 : bytes, 0);
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        source[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        void* mapped = fresh ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                             : touched.data();
        if (mapped == MAP_FAILED)
            std::abort();
        auto* destination = static_cast<uint8_t*>(mapped);
        const Clock::time_point start = Clock::now();
        std::memcpy(destination, source.data(), bytes);
        best = std::min(best, Ms(start));
        if (destination[i] != i)
            std::abort(); // keeps the copy observable
        if (fresh)
            munmap(mapped, bytes);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t workers = argc > 1 ? std::strtoull(argv[1], nullptr, 10)
                                      : std::max(1u, std::thread::hardware_concurrency());
    benchmarks::BenchmarkDevice device;
    const std::filesystem::path shaders =
        std::filesystem::temp_directory_path() / ("vynengine-sync-benchmark-" + std::to_string(::getpid()));
    std::filesystem::create_directories(shaders);
    std::ofstream(shaders / "gbuffer.slang") << "// construction checks only that this exists\n";

    RendererCreateInfo info;
    info.context = device.Context();
    info.shaderDirectory = shaders.string();
    info.submitUpload = device.Submit();
    info.geometryWorkers = workers;
    Scene scene;
    for (int i = 0; i < kMeshes; ++i) {
        char path[32];
        std::snprintf(path, sizeof(path), "/World/mesh_%04d", i);
        SceneMesh& mesh = scene.meshes[path];
        mesh.geometry = Grid(i);
        mesh.transform = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i % 40) * 30.0f, 0, 0));
        mesh.materialPath = i % 2 == 0 ? "/World/Looks/a" : "/World/Looks/b";
    }
    scene.materials["/World/Looks/a"].hasSurface = true;
    scene.materials["/World/Looks/b"].hasSurface = true;
    ImageProvider provider;

    double firstMs = 0.0;
    double firstCpuMs = 0.0;
    double resyncMs = 0.0;
    double addMs[2] = {0.0, 0.0};
    uint64_t vertices = 0;
    {
        Renderer renderer(std::move(info));
        const double cpuBefore = CpuMs();
        Clock::time_point start = Clock::now();
        renderer.Sync(scene, provider);
        firstMs = Ms(start);
        firstCpuMs = CpuMs() - cpuBefore;
        for (const auto& group : renderer.State().groups) {
            vertices += group->surfaceGeometry ? VertexCount(*group->surfaceGeometry) : 0;
        }

        // Best of several transform-only resyncs: the first one after the
        // full sync also pays for caches the full sync evicted.
        resyncMs = 1e30;
        for (int run = 0; run < 5; ++run) {
            for (auto& [path, mesh] : scene.meshes) {
                mesh.transform = glm::translate(mesh.transform, glm::vec3(0, 1, 0));
            }
            scene.transformsVersion += 1;
            start = Clock::now();
            renderer.Sync(scene, provider);
            resyncMs = std::min(resyncMs, Ms(start));
        }
        const auto stats = renderer.GetStats();
        std::printf("geometry workers      %llu\n", static_cast<unsigned long long>(workers));
        std::printf("meshes                %d\n", kMeshes);
        std::printf("prepared vertices     %llu\n", static_cast<unsigned long long>(vertices));
        // Which paths the first sync took.
        for (const char* key : {"geometryDirect", "bufferDirectBytes", "bufferCopyBytes"}) {
            auto found = stats.find(key);
            std::printf("%-21s %.0f\n", key, found != stats.end() ? found->second : 0.0);
        }
        // Where the first sync's time went, as the engine counts it.
        for (const auto& [key, value] : stats) {
            if (key.size() > 2 && key.compare(key.size() - 2, 2, "Ms") == 0 && value > 0.0) {
                std::printf("  %-24s %.2f\n", key.c_str(), value);
            }
        }

        // Two syncs that each add kAdded meshes after every other one (last
        // material, last paths): the first grows the kept batch buffers, the
        // second fits in the room the growth left and is written in place.
        const auto count = [&renderer](const char* key) {
            const auto all = renderer.GetStats();
            const auto found = all.find(key);
            return found != all.end() ? found->second : 0.0;
        };
        const double createdBefore = count("batchBuffersCreated");
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kAdded; ++i) {
                char path[40];
                std::snprintf(path, sizeof(path), "/World/more_%d_%04d", round, i);
                SceneMesh& mesh = scene.meshes[path];
                mesh.geometry = Grid(i);
                mesh.materialPath = "/World/Looks/b";
            }
            scene.meshesVersion += 1;
            start = Clock::now();
            renderer.Sync(scene, provider);
            addMs[round] = Ms(start);
            std::printf("add %d meshes (%s)  batch buffers made %.0f, appends %.0f\n", kAdded,
                        round == 0 ? "grows" : "fits ", count("batchBuffersCreated") - createdBefore,
                        count("batchAppends"));
        }
    }
    std::filesystem::remove_all(shaders);

    const double bytes = static_cast<double>(vertices * kPackedVertexBytes);
    const double copyMs = MemcpyMs(vertices * kPackedVertexBytes, false);
    const double freshCopyMs = MemcpyMs(vertices * kPackedVertexBytes, true);
    std::printf("memcpy of %.1f MB, touched  %.3f ms\n", bytes / 1e6, copyMs);
    std::printf("memcpy of %.1f MB, fresh    %.3f ms\n", bytes / 1e6, freshCopyMs);
    std::printf("first sync            %.2f ms  ratio %.2fx to touched (goal <= 3x), %.2fx to fresh\n", firstMs,
                firstMs / copyMs, firstMs / freshCopyMs);
    std::printf("first sync processor  %.2f ms, all threads (user and system)\n", firstCpuMs);
    std::printf("transform-only resync %.3f ms  ratio %.4fx to touched (goal <= 0.05x)\n", resyncMs,
                resyncMs / copyMs);
    // The added meshes' bytes are a tenth of the first sync's.
    const double addedCopyMs = copyMs * kAdded / kMeshes;
    std::printf("sync adding %d, grows   %.2f ms  ratio %.2fx to a memcpy of the added bytes\n", kAdded, addMs[0],
                addMs[0] / addedCopyMs);
    std::printf("sync adding %d, fits    %.2f ms  ratio %.2fx to a memcpy of the added bytes\n", kAdded, addMs[1],
                addMs[1] / addedCopyMs);
    return 0;
}
