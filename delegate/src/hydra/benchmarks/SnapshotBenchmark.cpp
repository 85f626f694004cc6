// Snapshot cost with instancers: a snapshot after a geometry change rebuilds
// the instance expansion; later snapshots copy the cached map. Prints both
// times and their ratio, measured in one run. Not a test: run by hand.
//
//   hdtavik_snapshot_benchmark [instancers] [instances per instancer]

#include "Session.h"

#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pxr;

namespace {

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    int const instancers = argc > 1 ? std::atoi(argv[1]) : 20;
    int const instances = argc > 2 ? std::atoi(argv[2]) : 500;
    constexpr int kRounds = 10;

    HdTavikSession session;
    auto geometry = std::make_shared<const HdTavikSceneGeometry>();
    for (int i = 0; i < instancers; ++i) {
        std::string const root = "/World/Forest" + std::to_string(i);
        HdTavikInstancerData instancer;
        instancer.prototypes.push_back(SdfPath(root + "/Proto"));
        for (int j = 0; j < instances; ++j) {
            instancer.instanceTransforms.push_back(
                glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(j), 0.0f, static_cast<float>(i))));
        }
        session.UpsertInstancer(SdfPath(root), std::move(instancer));
        for (char const* part : {"Trunk", "Leaves"}) {
            HdTavikMeshData mesh;
            mesh.geometry = geometry;
            mesh.instancedBy.push_back(SdfPath(root));
            session.UpsertMesh(SdfPath(root + "/Proto/" + part), std::move(mesh));
        }
    }

    double rebuildMs = 0.0;
    double cachedMs = 0.0;
    size_t entries = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A geometry change invalidates the expansion.
        session.UpsertMesh(SdfPath("/World/Ground"), HdTavikMeshData());
        auto const start = std::chrono::steady_clock::now();
        entries = session.GetSceneSnapshot().meshes.size();
        auto const rebuilt = std::chrono::steady_clock::now();
        session.GetSceneSnapshot();
        auto const cached = std::chrono::steady_clock::now();
        rebuildMs += Milliseconds(rebuilt - start);
        cachedMs += Milliseconds(cached - rebuilt);
    }
    rebuildMs /= kRounds;
    cachedMs /= kRounds;
    std::printf("snapshot of %zu mesh entries (%d instancers x %d instances x 2 meshes)\n", entries, instancers,
                instances);
    std::printf("rebuild %.3f ms, cached %.3f ms, cached/rebuild %.3f\n", rebuildMs, cachedMs, cachedMs / rebuildMs);
    return 0;
}
