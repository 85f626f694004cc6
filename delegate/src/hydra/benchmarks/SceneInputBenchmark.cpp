// Scene-update cost of a large scene through the scene input: the first
// frame (every mesh added, triangulated in the parallel sync), a frame with
// nothing changed, and a frame after one transform edit. Prints each time
// and its ratio to the first frame, measured in one run (the goal for the
// unchanged frame is at most 1 % of the first). Not a test: run by hand.
//
//   hdtavik_scene_input_benchmark [meshes]

#include "SceneInput.h"
#include "Session.h"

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

// A 16 x 16 grid of quads: 289 points, 512 triangles.
HdTavikMeshInput Grid(int index)
{
    constexpr int n = 16;
    HdTavikMeshInput mesh;
    VtVec3fArray points;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            points.push_back(GfVec3f(float(x) / n, 0.0f, float(y) / n));
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            mesh.faceVertexCounts.push_back(4);
            int const a = y * (n + 1) + x;
            for (int v : {a, a + n + 1, a + n + 2, a + 1}) {
                mesh.faceVertexIndices.push_back(v);
            }
        }
    }
    mesh.primvars.push_back({TfToken("points"), VtValue(points), TfToken("vertex")});
    mesh.transform.SetTranslate(GfVec3d(index % 100, 0.0, index / 100));
    mesh.primId = index;
    return mesh;
}

template <typename Work>
double Timed(Work&& work)
{
    auto const start = std::chrono::steady_clock::now();
    work();
    return Milliseconds(std::chrono::steady_clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    int const meshes = argc > 1 ? std::atoi(argv[1]) : 10000;
    HdTavikSession session;
    HdTavikSceneInput input(&session);

    std::vector<SdfPath> paths;
    for (int i = 0; i < meshes; ++i) {
        paths.emplace_back("/World/Mesh" + std::to_string(i));
    }
    double const first = Timed([&] {
        for (int i = 0; i < meshes; ++i) {
            input.SetPrim(paths[i], Grid(i), nullptr);
        }
        input.Update();
    });
    double const unchanged = Timed([&] { input.Update(); });
    HdTavikMeshInput moved = Grid(0);
    moved.transform.SetTranslate(GfVec3d(-5.0, 1.0, 0.0));
    HdTavikLocatorSet const dirty{TfToken(HdTavikLocators::Transform)};
    double const edit = Timed([&] {
        input.SetPrim(paths[0], moved, &dirty);
        input.Update();
    });
    size_t const stored = session.GetSceneSnapshot().meshes.size();

    std::printf("scene input, %d meshes (%zu stored)\n", meshes, stored);
    std::printf("  first frame (feed + update): %10.3f ms\n", first);
    std::printf("  nothing changed:             %10.3f ms  ratio %.5f (goal <= 0.01)\n", unchanged, unchanged / first);
    std::printf("  one transform edit:          %10.3f ms  ratio %.5f\n", edit, edit / first);
    return stored == static_cast<size_t>(meshes) ? 0 : 1;
}
