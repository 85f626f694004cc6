/*
 * Subdivides meshes uniformly with OpenSubdiv and turns the result into triangles. The work is
 * split in two: HdTavikRefineTopology checks and refines the connectivity without reading primvar
 * values, and HdTavikRefineMesh then carries a primvar list through that result. Points are moved
 * to the limit surface, face-varying values go through their own islands, and other values are
 * interpolated level by level. HdTavikBuildRefinedMeshGeometry triangulates the last level and
 * maps its triangles back to the authored faces.
 */
#include "MeshRefiner.h"

#include "FaceVaryingIslands.h"
#include "MeshRefinerOptions.h"

#include <pxr/gf/vec2d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4d.h>
#include <pxr/gf/vec4f.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace pxr {

namespace Far = OpenSubdiv::Far;

class HdTavikRefinedTopology {
public:
    // Kept after refinement because the interpolation of primvars and the limit evaluation both
    // read its levels.
    std::unique_ptr<Far::TopologyRefiner> refiner;
    HdTavikMeshTopology lastLevel;
    // Runs parallel to the face counts of lastLevel, hole faces included, so a last-level face
    // number can index it directly.
    VtIntArray coarseFaces; // of each face of the last level
    bool faceVarying = false;
    std::optional<HdTavikFaceVaryingIslands> faceVaryingIslands; // with faceVarying
};

// Tokens other than these three, the empty one included, give None, which HdTavikRefineTopology
// rejects.
HdTavikSubdivScheme HdTavikSubdivSchemeFromToken(TfToken const& scheme)
{
    if (scheme == "catmullClark") {
        return HdTavikSubdivScheme::CatmullClark;
    }
    if (scheme == "loop") {
        return HdTavikSubdivScheme::Loop;
    }
    if (scheme == "bilinear") {
        return HdTavikSubdivScheme::Bilinear;
    }
    return HdTavikSubdivScheme::None;
}

namespace {

// Why the topology cannot be refined; empty when it can.
std::string TopologyProblem(HdTavikMeshTopology const& topology, size_t pointCount, HdTavikSubdivScheme scheme)
{
    // The first problem found is reported. The order matters: counts are known to be at least 3
    // before they are summed as size_t, so a negative count cannot wrap round.
    size_t corners = 0;
    for (int count : topology.faceVertexCounts) {
        if (count < 3) {
            return "a face has " + std::to_string(count) + " vertices";
        }
        if (scheme == HdTavikSubdivScheme::Loop && count != 3) {
            return "loop subdivision needs triangles, a face has " + std::to_string(count) + " vertices";
        }
        corners += size_t(count);
    }
    // Far walks the index array by the face counts, so a sum that differs from the array's length
    // would read the wrong corners or run past the end.
    if (corners != topology.faceVertexIndices.size()) {
        return "face vertex counts add up to " + std::to_string(corners) + " but there are " +
               std::to_string(topology.faceVertexIndices.size()) + " indices";
    }
    for (int index : topology.faceVertexIndices) {
        // The sign is tested before the cast, because a negative index cast to size_t would become
        // a huge number.
        if (index < 0 || size_t(index) >= pointCount) {
            return "index " + std::to_string(index) + " lies outside the " + std::to_string(pointCount) + " points";
        }
    }
    // Reached only when there are no indices either; indices without faces have already been
    // reported as a mismatch.
    if (topology.faceVertexCounts.empty()) {
        return "it has no faces";
    }
    return {};
}

// One primvar element as Far's interpolation wants it.
template <class T>
struct Element {
    // Far computes each refined value by calling Clear and then AddWithWeight once per
    // contributing source, so these two method names are fixed by the library. Example: sources 2
    // and 4 with weights of 0.5 each give 0 + 1 + 2 = 3.
    T value;
    void Clear(void* = nullptr) { value = T(0); }
    void AddWithWeight(Element const& source, float weight) { value += source.value * weight; }
};

// Face-varying values do not go through the refiner (FaceVaryingIslands.h).
enum class Rate { Vertex, Varying, Uniform };

// Vertex and varying values both have one element per vertex; they differ only in the weights
// used.
size_t CountAt(Far::TopologyLevel const& level, Rate rate)
{
    switch (rate) {
    case Rate::Uniform:
        return size_t(level.GetNumFaces());
    default:
        return size_t(level.GetNumVertices());
    }
}

// The values of the last level, or nothing when `source` does not fit.
template <class T>
std::optional<std::vector<Element<T>>> RefineValues(Far::TopologyRefiner const& refiner, VtArray<T> const& source,
                                                    Rate rate)
{
    size_t const coarse = CountAt(refiner.GetLevel(0), rate);
    // Vertex and varying arrays may be longer than needed, and the surplus is ignored; uniform
    // arrays must match exactly. Example: with 8 vertices and 6 faces, 10 values pass as vertex
    // data but not as uniform data.
    if (coarse == 0 || source.size() < coarse || (rate != Rate::Vertex && rate != Rate::Varying && source.size() != coarse)) {
        return std::nullopt;
    }
    std::vector<Element<T>> current(coarse);
    for (size_t i = 0; i < coarse; ++i) {
        current[i].value = source[i];
    }
    Far::PrimvarRefiner const primvarRefiner(refiner);
    std::vector<Element<T>> next;
    // Each step reads the level before it, so the levels must be run in order and none can be
    // skipped. The two buffers swap roles after each step, which leaves the newest values in
    // current.
    for (int level = 1; level <= refiner.GetMaxLevel(); ++level) {
        next.assign(CountAt(refiner.GetLevel(level), rate), Element<T>{T(0)});
        Element<T> const* src = current.data();
        // Far takes the destination by non-const reference, so the pointer has to be a named
        // variable.
        Element<T>* dst = next.data();
        switch (rate) {
        case Rate::Vertex:
            primvarRefiner.Interpolate(level, src, dst);
            break;
        case Rate::Varying:
            primvarRefiner.InterpolateVarying(level, src, dst);
            break;
        case Rate::Uniform:
            primvarRefiner.InterpolateFaceUniform(level, src, dst);
            break;
        }
        current.swap(next);
    }
    return current;
}

// Has three outcomes: nullopt when the value is of another type, so that the caller tries the next
// one; an empty VtValue when the type fits but the length does not; and otherwise the refined
// array.
template <class T>
std::optional<VtValue> RefineTyped(Far::TopologyRefiner const& refiner, VtValue const& value, Rate rate)
{
    if (!value.IsHolding<VtArray<T>>()) {
        return std::nullopt;
    }
    std::optional<std::vector<Element<T>>> refined = RefineValues(refiner, value.UncheckedGet<VtArray<T>>(), rate);
    if (!refined) {
        return VtValue();
    }
    VtArray<T> out;
    out.reserve(refined->size());
    for (Element<T> const& element : *refined) {
        out.push_back(element.value);
    }
    return VtValue(std::move(out));
}

// The refined value; empty when the type or length does not fit.
VtValue RefinePrimvarValue(Far::TopologyRefiner const& refiner, VtValue const& value, Rate rate)
{
    using Typed = std::optional<VtValue> (*)(Far::TopologyRefiner const&, VtValue const&, Rate);
    // Only floating-point scalars and vectors can be blended by weights. An array of another type,
    // such as integers, matches no entry and comes back empty.
    static constexpr Typed kTypes[] = {RefineTyped<float>,   RefineTyped<double>,  RefineTyped<GfVec2f>,
                                       RefineTyped<GfVec2d>, RefineTyped<GfVec3f>, RefineTyped<GfVec3d>,
                                       RefineTyped<GfVec4f>, RefineTyped<GfVec4d>};
    for (Typed typed : kTypes) {
        // An empty VtValue inside the optional also ends the search, since the type has been found
        // and no other entry could match.
        if (std::optional<VtValue> refined = typed(refiner, value, rate)) {
            return *refined;
        }
    }
    return VtValue();
}

// Points of the last level pushed to the limit surface, and its normals
// unless the surface is bilinear.
void LimitPoints(HdTavikRefinedTopology const& refined, std::vector<glm::vec3> const& coarse,
                 HdTavikPrimvarList* out)
{
    VtArray<GfVec3f> source(coarse.size());
    for (size_t i = 0; i < coarse.size(); ++i) {
        source[i] = GfVec3f(coarse[i].x, coarse[i].y, coarse[i].z);
    }
    Far::TopologyRefiner const& refiner = *refined.refiner;
    // Too few points yield nothing, and the refined mesh then gets neither points nor normals.
    std::optional<std::vector<Element<GfVec3f>>> last = RefineValues(refiner, source, Rate::Vertex);
    if (!last) {
        return;
    }
    size_t const count = last->size();
    Element<GfVec3f> const zero{GfVec3f(0.0f)};
    std::vector<Element<GfVec3f>> position(count, zero), du(count, zero), dv(count, zero);
    Element<GfVec3f>* positionOut = position.data();
    Element<GfVec3f>* duOut = du.data();
    Element<GfVec3f>* dvOut = dv.data();
    // Limit evaluates the surface that endless subdivision would reach, from the values of the
    // last level, and gives two tangents per vertex along with the position.
    Far::PrimvarRefiner(refiner).Limit(last->data(), positionOut, duOut, dvOut);

    bool const leftHanded = refined.lastLevel.orientation == "leftHanded";
    VtArray<GfVec3f> points(count);
    VtArray<GfVec3f> normals(count);
    for (size_t i = 0; i < count; ++i) {
        points[i] = position[i].value;
        // The cross product of the tangents is normal to the surface. Example: du (1,0,0) and dv
        // (0,2,0) give (0,0,2), which normalizes to (0,0,1), or (0,0,-1) for a left-handed mesh.
        GfVec3f normal = GfCross(du[i].value, dv[i].value);
        // Normalize returns the length from before the division, so this catches tangents that are
        // zero or parallel and have no usable cross product.
        if (normal.Normalize() < 1e-20f) {
            normal = GfVec3f(0.0f, 0.0f, 1.0f); // a degenerate limit point: any unit normal
        }
        normals[i] = leftHanded ? -normal : normal;
    }
    out->push_back({TfToken("points"), VtValue(std::move(points)), TfToken("vertex")});
    // A bilinear surface keeps its faces flat: one normal per point would
    // bend the faces that meet at an edge, so they take their own normals.
    if (refiner.GetSchemeType() != OpenSubdiv::Sdc::SCHEME_BILINEAR) {
        out->push_back({TfToken("normals"), VtValue(std::move(normals)), TfToken("vertex")});
    }
}

// The descriptor's form of the subdivision tags: crease edges as vertex
// pairs with one sharpness each, corners and holes, with entries naming no
// vertex or face left out. Sharpnesses of a count that fits neither the
// runs nor the edges drop the creases.
struct DescriptorTags {
    // Two entries per crease edge, matched by one entry in creaseWeights.
    std::vector<int> creasePairs;
    std::vector<float> creaseWeights;
    std::vector<int> corners;
    std::vector<float> cornerWeights;
    std::vector<int> holes;

    DescriptorTags(HdTavikSubdivTags const& tags, size_t pointCount, size_t faceCount)
    {
        auto const isPoint = [&](int index) { return index >= 0 && size_t(index) < pointCount; };
        size_t edges = 0;
        for (int length : tags.creaseLengths) {
            // A run of n vertices forms n - 1 edges; lengths of 0 and below count as none.
            edges += size_t(std::max(length - 1, 0));
        }
        // Example: runs of lengths 3 and 2 have 2 + 1 = 3 edges, so 2 sharpnesses are read per run
        // and 3 per edge. If both counts fit, the reading per run wins.
        bool const perRun = tags.creaseSharpnesses.size() == tags.creaseLengths.size();
        bool const perEdge = tags.creaseSharpnesses.size() == edges;
        size_t start = 0;
        size_t edge = 0;
        for (size_t run = 0; run < tags.creaseLengths.size() && (perRun || perEdge); ++run) {
            int const length = tags.creaseLengths[run];
            // edge advances for skipped pairs too, so that later edges still find their own
            // sharpness. The bound on start stops a run that reaches past the index array.
            for (int k = 0; k + 1 < length && start + size_t(k) + 1 < tags.creaseIndices.size(); ++k, ++edge) {
                int const a = tags.creaseIndices[start + size_t(k)];
                int const b = tags.creaseIndices[start + size_t(k) + 1];
                if (isPoint(a) && isPoint(b)) {
                    creasePairs.push_back(a);
                    creasePairs.push_back(b);
                    creaseWeights.push_back(perRun ? tags.creaseSharpnesses[run] : tags.creaseSharpnesses[edge]);
                }
            }
            // Moves on by the whole length even when the run gave no edge, since its vertices
            // still occupy places in creaseIndices.
            start += size_t(std::max(length, 0));
        }
        // Corners pair one index with one sharpness; when the counts differ, all of them are
        // dropped.
        if (tags.cornerIndices.size() == tags.cornerSharpnesses.size()) {
            for (size_t i = 0; i < tags.cornerIndices.size(); ++i) {
                if (isPoint(tags.cornerIndices[i])) {
                    corners.push_back(tags.cornerIndices[i]);
                    cornerWeights.push_back(tags.cornerSharpnesses[i]);
                }
            }
        }
        for (int face : tags.holeIndices) {
            if (face >= 0 && size_t(face) < faceCount) {
                holes.push_back(face);
            }
        }
    }

    // The descriptor receives plain pointers into these vectors, so this object must live,
    // unchanged, until the refiner has been created.
    void Fill(Far::TopologyDescriptor& descriptor) const
    {
        descriptor.numCreases = int(creaseWeights.size());
        descriptor.creaseVertexIndexPairs = creasePairs.data();
        descriptor.creaseWeights = creaseWeights.data();
        descriptor.numCorners = int(cornerWeights.size());
        descriptor.cornerVertexIndices = corners.data();
        descriptor.cornerWeights = cornerWeights.data();
        descriptor.numHoles = int(holes.size());
        descriptor.holeIndices = holes.data();
    }
};

} // namespace

// Returns null with a reason when the input cannot be refined; error may be null. The result holds
// no primvar values, so one refined topology can serve different primvar lists.
std::shared_ptr<const HdTavikRefinedTopology> HdTavikRefineTopology(HdTavikMeshTopology const& topology,
                                                                    size_t pointCount, HdTavikSubdivScheme scheme,
                                                                    int level, bool faceVarying, std::string* error)
{
    std::string problem = scheme == HdTavikSubdivScheme::None ? "the scheme is none" : level < 1 ? "level below 1" : "";
    if (problem.empty()) {
        problem = TopologyProblem(topology, pointCount, scheme);
    }
    if (!problem.empty()) {
        if (error) {
            *error = problem;
        }
        return nullptr;
    }

    // The descriptor borrows the count and index arrays of topology and copies nothing, so both
    // must stay in place until Create returns.
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = int(pointCount);
    descriptor.numFaces = int(topology.faceVertexCounts.size());
    descriptor.numVertsPerFace = topology.faceVertexCounts.cdata();
    descriptor.vertIndicesPerFace = topology.faceVertexIndices.cdata();
    DescriptorTags const tags(topology.tags, pointCount, topology.faceVertexCounts.size());
    tags.Fill(descriptor);

    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    // Create hands over ownership of the refiner, which the unique_ptr takes at once.
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(HdTavikSdcScheme(scheme), HdTavikSdcOptions())));
    if (!refiner) {
        if (error) {
            *error = "the refiner refused the topology";
        }
        return nullptr;
    }
    Far::TopologyRefiner::UniformOptions uniform(level);
    uniform.fullTopologyInLastLevel = true; // the limit needs the last level's edges
    refiner->RefineUniform(uniform);

    auto refined = std::make_shared<HdTavikRefinedTopology>();
    Far::TopologyLevel const& last = refiner->GetLevel(refiner->GetMaxLevel());
    VtIntArray counts(size_t(last.GetNumFaces()));
    VtIntArray indices;
    indices.reserve(size_t(last.GetNumFaceVertices()));
    HdTavikSubdivTags lastTags; // the faces under holes stay holes
    for (int face = 0; face < last.GetNumFaces(); ++face) {
        if (last.IsFaceHole(face)) {
            // Hole faces stay in the lists and are only marked; removing them would shift the face
            // numbers that coarseFaces and uniform primvars rely on.
            lastTags.holeIndices.push_back(face);
        }
        Far::ConstIndexArray const vertices = last.GetFaceVertices(face);
        counts[size_t(face)] = vertices.size();
        for (int vertex : vertices) {
            indices.push_back(vertex);
        }
    }
    refined->lastLevel = {std::move(counts), std::move(indices), topology.orientation, std::move(lastTags)};
    // Finds each refined face's authored face by sending the face numbers through uniform
    // refinement, where children copy their parent's value. Two quads start as 0 and 1, and after
    // one level there are four faces with 0 and four with 1. A double holds every int exactly, so
    // the cast back loses nothing.
    VtArray<double> faceNumbers(topology.faceVertexCounts.size());
    std::iota(faceNumbers.begin(), faceNumbers.end(), 0.0);
    if (std::optional<std::vector<Element<double>>> parents = RefineValues(*refiner, faceNumbers, Rate::Uniform)) {
        refined->coarseFaces.reserve(parents->size());
        for (Element<double> const& parent : *parents) {
            refined->coarseFaces.push_back(int(parent.value));
        }
    }
    refined->faceVarying = faceVarying;
    if (faceVarying) {
        refined->faceVaryingIslands.emplace(topology.faceVertexCounts, scheme, level);
    }
    // The pointer is moved last because the steps above still read through refiner.
    refined->refiner = std::move(refiner);
    return refined;
}

// Looks at the interpolation alone; whether the value can actually be refined is not tested here.
bool HdTavikHasFaceVarying(HdTavikPrimvarList const& primvars)
{
    return std::any_of(primvars.begin(), primvars.end(),
                       [](HdTavikPrimvar const& primvar) { return primvar.interpolation == "faceVarying"; });
}

size_t HdTavikRefinedPointCount(HdTavikRefinedTopology const& refined)
{
    return size_t(refined.refiner->GetLevel(refined.refiner->GetMaxLevel()).GetNumVertices());
}

size_t HdTavikRefinedFaceCount(HdTavikRefinedTopology const& refined)
{
    return refined.lastLevel.faceVertexCounts.size();
}

// Builds the refined primvar list. A primvar whose value cannot be refined is left out and does
// not make the whole mesh fail.
HdTavikRefinedMesh HdTavikRefineMesh(HdTavikRefinedTopology const& refined, HdTavikPrimvarList const& primvars)
{
    HdTavikRefinedMesh mesh;
    mesh.topology = refined.lastLevel;
    mesh.coarseFaces = refined.coarseFaces;
    Far::TopologyRefiner const& refiner = *refined.refiner;
    std::vector<TfToken> seen;
    for (HdTavikPrimvar const& primvar : primvars) {
        if (std::find(seen.begin(), seen.end(), primvar.name) != seen.end()) {
            continue; // the first set of a name wins
        }
        // The name is noted before the value is examined, so a later set of the same name does not
        // step in when the first one is dropped.
        seen.push_back(primvar.name);
        if (primvar.name == "normals") {
            continue; // the limit surface gives them
        }
        if (primvar.name == "points") {
            LimitPoints(refined, HdTavikReadVec3Array(primvar.value), &mesh.primvars);
            continue;
        }
        TfToken const& interpolation = primvar.interpolation;
        if (interpolation == "constant") {
            // A constant value does not depend on the topology, so it passes through unchanged
            // whatever its type.
            mesh.primvars.push_back(primvar);
            continue;
        }
        VtValue value;
        if (interpolation == "faceVarying") {
            // If the topology was refined without faceVarying there are no islands, so the value
            // stays empty and the primvar is dropped below.
            if (refined.faceVaryingIslands) {
                value = refined.faceVaryingIslands->Refine(primvar.value);
            }
        } else {
            // Any other interpolation, the empty token included, is treated as vertex.
            Rate const rate = interpolation == "uniform"   ? Rate::Uniform
                              : interpolation == "varying" ? Rate::Varying
                                                           : Rate::Vertex;
            value = RefinePrimvarValue(refiner, primvar.value, rate);
        }
        if (!value.IsEmpty()) {
            // The authored interpolation is kept, so the geometry builder indexes the refined
            // values by the same rule as the authored ones.
            mesh.primvars.push_back({primvar.name, std::move(value), interpolation});
        }
    }
    return mesh;
}

std::shared_ptr<const HdTavikSceneGeometry> HdTavikBuildRefinedMeshGeometry(HdTavikRefinedMesh const& mesh,
                                                                            HdTavikGeneratedNormals generated)
{
    std::shared_ptr<const HdTavikSceneGeometry> built =
        HdTavikBuildMeshGeometry(mesh.topology, mesh.primvars, generated);
    // Without triangles there are no face numbers to translate, so the copy is saved.
    if (built->triangleFaces.empty()) {
        return built;
    }
    // The built geometry is const, so the face numbers are changed in a copy.
    auto geometry = std::make_shared<HdTavikSceneGeometry>(*built);
    for (uint32_t& face : geometry->triangleFaces) {
        if (face < mesh.coarseFaces.size()) {
            // Triangles come out numbered by refined face; this restores the authored number.
            // Example: a triangle of refined face 5 with coarseFaces[5] equal to 1 is stored as
            // face 1. A number beyond the table is left as it is.
            face = uint32_t(mesh.coarseFaces[face]);
        }
    }
    return geometry;
}

} // namespace pxr
