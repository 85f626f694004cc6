// Refining a closed 10k-face Catmull-Clark mesh (a 100 x 100 torus) to level
// 2: the first refinement (topology and primvars), a refinement with the
// topology cached (new points only, as an animation sends them), and the
// triangulation of the refined mesh; and the face-varying "st" refined face
// by face against a face-varying channel over the whole mesh (OpenSubdiv's
// own way, kept here as the reference). Run by hand:
//   hdtavik_refine_benchmark [rings] [level] [runs]

#include "FaceVaryingIslands.h"
#include "MeshGeometry.h"
#include "MeshRefinerCache.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

using namespace pxr;

namespace {

// Builds a torus of quads in memory, times several ways of refining it and prints the best time of
// each. The timed work is passed as lambdas to one helper, which repeats it and keeps the minimum.
// The order of the measurements matters: the cached timing relies on the entry that the uncached
// loop leaves in the shared cache, and the triangulation takes the refined mesh left by the last
// cached run.
double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Keeps the minimum rather than the mean, since interruptions by other processes lengthen a run.
// With runs at 0 the result would stay 1e30; main clamps the count to at least 1.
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

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

// The element type that PrimvarRefiner's templates need: a destination is cleared, then weighted
// sources are added to it. Four corners at weight 0.25, (0,0), (1,0), (1,1) and (0,1), sum to
// (0.5, 0.5).
struct Uv {
    GfVec2f v;
    void Clear(void* = nullptr) { v = GfVec2f(0.0f); }
    void AddWithWeight(Uv const& source, float weight) { v += source.v * weight; }
};

// The vertex topology with a face-varying channel of one value per face
// vertex, and `st` refined through it to the last level.
size_t RefineThroughAChannel(HdTavikMeshTopology const& topology, size_t points, VtArray<GfVec2f> const& st, int level)
{
    // Indices 0, 1, 2 and so on give each face corner a value of its own, so no two faces share
    // one: a 100 x 100 torus has 10,000 points but 40,000 values.
    std::vector<int> values(topology.faceVertexIndices.size());
    std::iota(values.begin(), values.end(), 0);
    // The descriptor holds raw pointers to values, channel and the topology's arrays, so these
    // have to stay alive and unchanged until Create has returned.
    Far::TopologyDescriptor::FVarChannel channel;
    channel.numValues = int(values.size());
    channel.valueIndices = values.data();
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = int(points);
    descriptor.numFaces = int(topology.faceVertexCounts.size());
    descriptor.numVertsPerFace = topology.faceVertexCounts.cdata();
    descriptor.vertIndicesPerFace = topology.faceVertexIndices.cdata();
    descriptor.numFVarChannels = 1;
    descriptor.fvarChannels = &channel;
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_CORNERS_PLUS1);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    Far::TopologyRefiner::UniformOptions uniform(level);
    uniform.fullTopologyInLastLevel = true;
    refiner->RefineUniform(uniform);
    std::vector<Uv> current(st.size());
    for (size_t i = 0; i < st.size(); ++i) {
        current[i].v = st[i];
    }
    Far::PrimvarRefiner const primvars(*refiner);
    // Level l is interpolated from level l - 1, so the levels have to run in order. The swap makes
    // each result the next source, and current ends up holding the last level.
    for (int l = 1; l <= level; ++l) {
        std::vector<Uv> next(static_cast<size_t>(refiner->GetLevel(l).GetNumFVarValues(0)));
        Uv const* src = current.data();
        Uv* dst = next.data();
        primvars.InterpolateFaceVarying(l, src, dst, 0);
        current.swap(next);
    }
    return current.size();
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, which the clamp raises to 3. With fewer than 3
    // rings the wrapped neighbours i - 1 and i + 1 would coincide and the torus would degenerate.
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
            // The corners a, b, c, d go round the quad, and the modulo closes the torus in both
            // directions. With 100 rings the last quad (i = 99, j = 99) gets 9999, 99, 0 and 9900.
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
    // Erase drops the entry before every run, so each Refine starts without cached topology. The
    // cost of Erase itself is inside the timing.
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
    // The same "st", face by face on the vertex topology alone.
    VtValue const stValue(st);
    double const byChannel = Best(runs, [&] { RefineThroughAChannel(topology, points.size(), st, level); });
    // Builds the vertex topology inside the timing because RefineThroughAChannel builds its own
    // there too; otherwise the two times would not cover the same work.
    double const byFace = Best(runs, [&] {
        HdTavikRefineTopology(topology, points.size(), HdTavikSubdivScheme::CatmullClark, level, false, nullptr);
        HdTavikFaceVaryingIslands(topology.faceVertexCounts, HdTavikSubdivScheme::CatmullClark, level).Refine(stValue);
    });
    double const triangulate = Best(runs, [&] {
        HdTavikBuildMeshGeometry(refined->topology, refined->primvars, HdTavikGeneratedNormals::Smooth);
    });

    std::printf("mesh: %d faces, level %d -> %zu faces, best of %d runs\n", rings * rings, level,
                refined->topology.faceVertexCounts.size(), runs);
    std::printf("first refinement (topology + primvars): %.2f ms\n", first);
    std::printf("refinement, topology not cached:       %.2f ms (goal < 50 ms)\n", uncached);
    std::printf("refinement, topology cached:           %.2f ms (%.2fx faster)\n", cached, uncached / cached);
    std::printf("  of which the topology:               %.2f ms (%.2f ms without face-varying blends)\n",
                topologyOnly, topologyNoFaceVarying);
    std::printf("topology + face-varying st, by face:   %.2f ms; through a whole-mesh channel: %.2f ms (%.2fx)\n",
                byFace, byChannel, byChannel / byFace);
    std::printf("triangulation of the refined mesh:     %.2f ms\n", triangulate);
    // The counts let the reader check the labels above. With 5 runs, six calls start without an
    // entry (the first, and five after Erase) and five follow with the same topology.
    std::printf("cache: %llu builds, %llu hits\n", (unsigned long long)cache.GetCounts().builds,
                (unsigned long long)cache.GetCounts().hits);
    return 0;
}
