// Refining a closed 10k-face Catmull-Clark mesh (a 100 x 100 torus) to level
// 2: the first refinement (topology and primvars), a refinement with the
// topology cached (new points only, as an animation sends them), and the
// triangulation of the refined mesh. Run by hand:
//   hdtavik_refine_benchmark [rings] [level] [runs]

#include "MeshGeometry.h"
#include "MeshRefinerCache.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace pxr;

namespace {

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

template <class F>
double Best(int runs, F&& work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto const start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, Ms(std::chrono::steady_clock::now() - start));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    int const rings = argc > 1 ? std::max(3, std::atoi(argv[1])) : 100;
    int const level = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    int const runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    HdTavikMeshTopology topology{VtIntArray(size_t(rings * rings), 4), VtIntArray(), TfToken("rightHanded")};
    VtArray<GfVec3f> points;
    VtArray<GfVec2f> st;
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < rings; ++j) {
            float const u = 2.0f * float(M_PI) * float(i) / float(rings);
            float const v = 2.0f * float(M_PI) * float(j) / float(rings);
            points.push_back(GfVec3f((1.0f + 0.3f * std::cos(v)) * std::cos(u), (1.0f + 0.3f * std::cos(v)) * std::sin(u),
                                     0.3f * std::sin(v)));
            int const a = i * rings + j, b = ((i + 1) % rings) * rings + j;
            int const c = ((i + 1) % rings) * rings + (j + 1) % rings, d = i * rings + (j + 1) % rings;
            for (int index : {a, b, c, d}) {
                topology.faceVertexIndices.push_back(index);
                st.push_back(GfVec2f(float(index % rings) / float(rings), float(index / rings) / float(rings)));
            }
        }
    }
    HdTavikPrimvarList const primvars{{TfToken("points"), VtValue(points), TfToken("vertex")},
                                      {TfToken("st"), VtValue(st), TfToken("faceVarying")}};
    SdfPath const path("/Torus");

    HdTavikMeshRefinerCache cache;
    cache.SetRefineLevel(level);
    std::optional<HdTavikRefinedMesh> refined;
    double const first = Best(1, [&] { refined = cache.Refine(path, topology, primvars, HdTavikSubdivScheme::CatmullClark, nullptr); });
    if (!refined) {
        std::fprintf(stderr, "refinement refused\n");
        return 1;
    }
    double const uncached = Best(runs, [&] {
        cache.Erase(path);
        refined = cache.Refine(path, topology, primvars, HdTavikSubdivScheme::CatmullClark, nullptr);
    });
    double const cached = Best(runs, [&] {
        refined = cache.Refine(path, topology, primvars, HdTavikSubdivScheme::CatmullClark, nullptr);
    });
    double const topologyOnly = Best(runs, [&] {
        HdTavikRefineTopology(topology, points.size(), HdTavikSubdivScheme::CatmullClark, level, true, nullptr);
    });
    double const topologyNoFaceVarying = Best(runs, [&] {
        HdTavikRefineTopology(topology, points.size(), HdTavikSubdivScheme::CatmullClark, level, false, nullptr);
    });
    double const triangulate = Best(runs, [&] { HdTavikBuildMeshGeometry(refined->topology, refined->primvars); });

    std::printf("mesh: %d faces, level %d -> %zu faces, best of %d runs\n", rings * rings, level,
                refined->topology.faceVertexCounts.size(), runs);
    std::printf("first refinement (topology + primvars): %.2f ms\n", first);
    std::printf("refinement, topology not cached:       %.2f ms (goal < 50 ms)\n", uncached);
    std::printf("refinement, topology cached:           %.2f ms (%.2fx faster)\n", cached, uncached / cached);
    std::printf("  of which the topology:               %.2f ms (%.2f ms without a face-varying channel)\n",
                topologyOnly, topologyNoFaceVarying);
    std::printf("triangulation of the refined mesh:     %.2f ms\n", triangulate);
    std::printf("cache: %llu builds, %llu hits\n", (unsigned long long)cache.GetCounts().builds,
                (unsigned long long)cache.GetCounts().hits);
    return 0;
}
