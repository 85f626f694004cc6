// Subdivision of meshes: refined counts against OpenSubdiv's own refiner,
// the limit surface, primvars carried onto the refined mesh, refused
// topologies and the per-mesh cache.

#include "MeshRefiner.h"
#include "MeshRefinerCache.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>

using namespace pxr;

namespace {

// A unit cube around the origin, faces wound outward.
struct Cube {
    // The faces come in the order +z, +y, -z, -y, +x, -x. Other tests count on this: the crease
    // test sharpens the loop around face 0, and the hole test leaves out face 2. Reordering the
    // indices would change what they check.
    HdTavikMeshTopology topology{VtIntArray(6, 4),
                                 VtIntArray{0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4},
                                 TfToken("rightHanded")};
    VtArray<GfVec3f> points{GfVec3f(-0.5f, -0.5f, 0.5f),  GfVec3f(0.5f, -0.5f, 0.5f),  GfVec3f(-0.5f, 0.5f, 0.5f),
                            GfVec3f(0.5f, 0.5f, 0.5f),    GfVec3f(-0.5f, 0.5f, -0.5f), GfVec3f(0.5f, 0.5f, -0.5f),
                            GfVec3f(-0.5f, -0.5f, -0.5f), GfVec3f(0.5f, -0.5f, -0.5f)};

    // The shortest list that can be refined here: points with one value per vertex. Tests that
    // need more primvars append to the returned copy.
    HdTavikPrimvarList Primvars() const { return {{TfToken("points"), VtValue(points), TfToken("vertex")}}; }
};

// OpenSubdiv's own count of vertices and faces at `level`, refined apart.
std::pair<int, int> FarCounts(HdTavikMeshTopology const& topology, int points, int level)
{
    namespace Far = OpenSubdiv::Far;
    // The descriptor holds bare pointers into the topology's arrays, so those arrays must stay
    // alive and unchanged until Create has read them. The scheme options are left at their
    // defaults, since just the counts are taken from this refiner.
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = points;
    descriptor.numFaces = int(topology.faceVertexCounts.size());
    descriptor.numVertsPerFace = topology.faceVertexCounts.cdata();
    descriptor.vertIndicesPerFace = topology.faceVertexIndices.cdata();
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    // Create hands over a raw pointer that the caller owns, hence the unique_ptr. The levels above
    // 0 do not exist until RefineUniform has run, so GetLevel must come after it.
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(OpenSubdiv::Sdc::SCHEME_CATMARK)));
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
    Far::TopologyLevel const& last = refiner->GetLevel(level);
    return {last.GetNumVertices(), last.GetNumFaces()};
}

// Returns a reference into the list, so the list must outlive its use; callers that pass a
// temporary copy the array in the same expression. A missing name gives a static empty array,
// which lets callers test for absence by size. The value's type is not checked, so the name must
// belong to an array of GfVec3f.
VtArray<GfVec3f> const& Vec3s(HdTavikPrimvarList const& primvars, char const* name)
{
    for (HdTavikPrimvar const& primvar : primvars) {
        if (primvar.name == name) {
            return primvar.value.UncheckedGet<VtArray<GfVec3f>>();
        }
    }
    static VtArray<GfVec3f> const none;
    return none;
}

// Largest over smallest distance from the origin of the points and the
// centres of the faces between them: 1 for a polyhedron that is a sphere.
// The centres measure how far the flat faces sag inside.
float RadiusSpread(HdTavikMeshTopology const& topology, VtArray<GfVec3f> const& points)
{
    // The start values lie outside the range of real distances, so the first point taken sets
    // both. For the authored cube the corners are sqrt(0.75) = 0.866 away and the face centres
    // 0.5, which gives 1.732, the square root of 3.
    float lo = 1e30f, hi = 0.0f;
    auto const take = [&](GfVec3f const& p) {
        lo = std::min(lo, p.GetLength());
        hi = std::max(hi, p.GetLength());
    };
    // The index array holds the faces end to end, so this counter runs on from face to face and is
    // not reset. Points that no face uses do not count.
    size_t corner = 0;
    for (int count : topology.faceVertexCounts) {
        GfVec3f centre(0.0f);
        for (int i = 0; i < count; ++i) {
            GfVec3f const& p = points[size_t(topology.faceVertexIndices[corner++])];
            take(p);
            centre += p / float(count);
        }
        take(centre);
    }
    return hi / lo;
}

// The flag set to true asks for face-varying blends as well, which the primvar test needs for its
// st values. Returns null on refusal, with the reason in error if one is given.
std::shared_ptr<const HdTavikRefinedTopology> Refine(Cube const& cube, int level, std::string* error = nullptr)
{
    return HdTavikRefineTopology(cube.topology, cube.points.size(), HdTavikSubdivScheme::CatmullClark, level, true, error);
}

TEST(MeshRefiner, CubeCountsMatchOpenSubdivAndTheSurfaceRoundsWithEachLevel)
{
    Cube const cube;
    struct Case {
        int level;
        size_t points; // 8 + edges + faces at level 1, and so on
        size_t faces;
    };
    // Starts as the spread of the authored cube and is replaced at the end of each pass, so each
    // level is measured against the one before. The cases must therefore stay in rising order.
    float spread = RadiusSpread(cube.topology, cube.points);
    EXPECT_NEAR(spread, std::sqrt(3.0f), 1e-5f) << "corners against face centres";
    // Each step adds a point per edge and per face, and splits each quad in four. From level 2,
    // with 98 points, 192 edges and 96 faces, level 3 gets 98 + 192 + 96 = 386 points and 384
    // faces.
    for (Case const c : {Case{1, 26, 24}, Case{2, 98, 96}, Case{3, 386, 384}}) {
        SCOPED_TRACE(c.level);
        std::shared_ptr<const HdTavikRefinedTopology> refined = Refine(cube, c.level);
        ASSERT_TRUE(refined);
        // The counts are checked twice: against a separate OpenSubdiv refiner, and against fixed
        // numbers, so a mistake in building the descriptor cannot hide behind itself.
        auto const [farPoints, farFaces] = FarCounts(cube.topology, 8, c.level);
        EXPECT_EQ(HdTavikRefinedPointCount(*refined), size_t(farPoints));
        EXPECT_EQ(HdTavikRefinedFaceCount(*refined), size_t(farFaces));
        EXPECT_EQ(HdTavikRefinedPointCount(*refined), c.points);
        EXPECT_EQ(HdTavikRefinedFaceCount(*refined), c.faces);

        HdTavikRefinedMesh const mesh = HdTavikRefineMesh(*refined, cube.Primvars());
        EXPECT_EQ(mesh.topology.faceVertexCounts.size(), c.faces);
        EXPECT_EQ(mesh.topology.faceVertexIndices.size(), c.faces * 4);
        VtArray<GfVec3f> const& points = Vec3s(mesh.primvars, "points");
        // An assertion that stops the test, because the spread below indexes the points by the
        // refined faces and a short array would be read past its end.
        ASSERT_EQ(points.size(), c.points);
        float const levelSpread = RadiusSpread(mesh.topology, points);
        EXPECT_LT(levelSpread, spread) << "rounder than the level before";
        EXPECT_LT(levelSpread, 1.25f);
        spread = levelSpread;

        // Limit normals: unit length, outward on this convex surface.
        VtArray<GfVec3f> const& normals = Vec3s(mesh.primvars, "normals");
        ASSERT_EQ(normals.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(normals[i].GetLength(), 1.0f, 1e-4f);
            // The cube surrounds the origin, so the direction from the origin to a point leads
            // outward. A dot product above 0.7 keeps the normal within about 45 degrees of it; a
            // flipped normal would come out negative.
            EXPECT_GT(GfDot(normals[i], points[i].GetNormalized()), 0.7f) << i;
        }
    }
}

TEST(MeshRefiner, PrimvarsFollowTheirInterpolation)
{
    Cube const cube;
    HdTavikPrimvarList primvars = cube.Primvars();
    // One value per face vertex: 6 quads x 4 corners = 24. Each face gets the whole unit square,
    // so the values jump where two faces meet, and a vertex has no single st value.
    VtArray<GfVec2f> st(24);
    for (size_t i = 0; i < st.size(); ++i) {
        static GfVec2f const corners[4] = {GfVec2f(0, 0), GfVec2f(1, 0), GfVec2f(1, 1), GfVec2f(0, 1)};
        st[i] = corners[i % 4];
    }
    VtFloatArray faceIds(6);
    for (size_t i = 0; i < faceIds.size(); ++i) {
        faceIds[i] = float(i);
    }
    primvars.push_back({TfToken("st"), VtValue(st), TfToken("faceVarying")});
    primvars.push_back({TfToken("faceId"), VtValue(faceIds), TfToken("uniform")});
    primvars.push_back({TfToken("displayColor"), VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0)}), TfToken("constant")});
    // These normals all point along +z, which the limit normals of a closed cube cannot all do.
    // That makes it visible below whether the authored values were kept or replaced.
    primvars.push_back({TfToken("normals"), VtValue(VtArray<GfVec3f>(8, GfVec3f(0, 0, 1))), TfToken("vertex")});
    // Three values for eight vertices: the length does not fit the interpolation. The next entry
    // is misfit by type instead, a single string where an array of values per vertex is needed.
    primvars.push_back({TfToken("short"), VtValue(VtFloatArray(3, 1.0f)), TfToken("vertex")});
    primvars.push_back({TfToken("text"), VtValue(std::string("x")), TfToken("vertex")});

    std::shared_ptr<const HdTavikRefinedTopology> refined = Refine(cube, 2);
    ASSERT_TRUE(refined);
    HdTavikRefinedMesh const mesh = HdTavikRefineMesh(*refined, primvars);
    // Returns a pointer into the refined mesh's own list, or null if the primvar is gone. Null is
    // the expected answer for the two misfit primvars, so the tests for presence come before each
    // dereference.
    auto find = [&](char const* name) -> HdTavikPrimvar const* {
        for (HdTavikPrimvar const& primvar : mesh.primvars) {
            if (primvar.name == name) {
                return &primvar;
            }
        }
        return nullptr;
    };

    // Face-varying: one value per refined face vertex, inside the parent's square.
    ASSERT_TRUE(find("st"));
    VtArray<GfVec2f> const& refinedSt = find("st")->value.UncheckedGet<VtArray<GfVec2f>>();
    ASSERT_EQ(refinedSt.size(), mesh.topology.faceVertexIndices.size());
    // Refined values are weighted averages of one face's corners, so they cannot leave the 0 to 1
    // square except by rounding, which the margin of 1e-5 allows for.
    for (GfVec2f const& uv : refinedSt) {
        EXPECT_GE(uv[0], -1e-5f);
        EXPECT_LE(uv[0], 1.0f + 1e-5f);
        EXPECT_GE(uv[1], -1e-5f);
        EXPECT_LE(uv[1], 1.0f + 1e-5f);
    }
    // Uniform: each refined face carries its parent's value (16 children each at level 2).
    ASSERT_TRUE(find("faceId"));
    VtFloatArray const& refinedIds = find("faceId")->value.UncheckedGet<VtFloatArray>();
    ASSERT_EQ(refinedIds.size(), 96u);
    for (size_t face = 0; face < 6; ++face) {
        EXPECT_EQ(std::count(refinedIds.begin(), refinedIds.end(), float(face)), 16) << face;
    }
    // Triangles name the authored face they lie in.
    ASSERT_EQ(mesh.coarseFaces.size(), 96u);
    std::shared_ptr<const HdTavikSceneGeometry> const geometry =
        HdTavikBuildRefinedMeshGeometry(mesh, HdTavikGeneratedNormals::Smooth);
    ASSERT_EQ(geometry->triangleFaces.size(), 192u);
    // Each refined quad makes two triangles in a row, so triangle t lies in refined face t / 2:
    // triangle 33 is compared with the id of refined face 16. The uniform primvar holds the
    // authored face number, which ties the two ways of tracing a face to its parent together.
    for (size_t triangle = 0; triangle < geometry->triangleFaces.size(); ++triangle) {
        EXPECT_EQ(float(geometry->triangleFaces[triangle]), refinedIds[triangle / 2]) << triangle;
    }
    EXPECT_EQ(geometry->positions.size(), 98u);
    // Constant kept; authored normals replaced by the limit's; unfit values dropped.
    ASSERT_TRUE(find("displayColor"));
    EXPECT_EQ(find("displayColor")->value.UncheckedGet<VtArray<GfVec3f>>().size(), 1u);
    ASSERT_TRUE(find("normals"));
    // One normal per refined point, 98 at level 2, where the authored array had 8.
    EXPECT_EQ(Vec3s(mesh.primvars, "normals").size(), 98u);
    EXPECT_NE(Vec3s(mesh.primvars, "normals")[0], GfVec3f(0, 0, 1));
    EXPECT_FALSE(find("short"));
    EXPECT_FALSE(find("text"));
}

// Face-varying values refined through one channel of the whole mesh, as
// OpenSubdiv does it: one value per face vertex, then the last level's
// values per face vertex in face order.
std::vector<GfVec2f> FarFaceVarying(HdTavikMeshTopology const& topology, int points, OpenSubdiv::Sdc::SchemeType scheme,
                                    int level, std::vector<GfVec2f> const& values)
{
    namespace Far = OpenSubdiv::Far;
    namespace Sdc = OpenSubdiv::Sdc;
    // Each face vertex gets a value index of its own, 0, 1, 2 and so on, so no two faces share a
    // value even where they share a point. The channel and this vector are read through pointers
    // and must live until Create returns.
    std::vector<int> valueIndices(topology.faceVertexIndices.size());
    std::iota(valueIndices.begin(), valueIndices.end(), 0);
    Far::TopologyDescriptor::FVarChannel channel;
    channel.numValues = int(valueIndices.size());
    channel.valueIndices = valueIndices.data();
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = points;
    descriptor.numFaces = int(topology.faceVertexCounts.size());
    descriptor.numVertsPerFace = topology.faceVertexCounts.cdata();
    descriptor.vertIndicesPerFace = topology.faceVertexIndices.cdata();
    descriptor.numFVarChannels = 1;
    descriptor.fvarChannels = &channel;
    // The crease indices are passed on as they are, as vertex pairs, and the run lengths are not
    // read. This holds just for topologies whose runs have two vertices each, such as the single
    // run 5, 6 used below. A longer run would be read as the wrong edges.
    std::vector<int> const pairs(topology.tags.creaseIndices.begin(), topology.tags.creaseIndices.end());
    descriptor.numCreases = int(topology.tags.creaseSharpnesses.size());
    descriptor.creaseVertexIndexPairs = pairs.data();
    descriptor.creaseWeights = topology.tags.creaseSharpnesses.cdata();
    descriptor.numHoles = int(topology.tags.holeIndices.size());
    descriptor.holeIndices = topology.tags.holeIndices.cdata();
    // The boundary and face-varying rules shape the reference values. The refiner under test is
    // held to the result of exactly these settings, so a change of rule there needs the same
    // change here.
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_CORNERS_PLUS1);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> refiner(Factory::Create(descriptor, Factory::Options(scheme, options)));
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
    // PrimvarRefiner is a template that builds each result by calling Clear and then AddWithWeight
    // for each source value, so any type with these two methods can be refined.
    struct Value {
        GfVec2f v;
        void Clear(void* = nullptr) { v = GfVec2f(0.0f); }
        void AddWithWeight(Value const& source, float weight) { v += source.v * weight; }
    };
    std::vector<Value> current(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        current[i].v = values[i];
    }
    Far::PrimvarRefiner const primvars(*refiner);
    // Each pass computes level l from the values of level l - 1, so the levels must be walked in
    // order and none skipped. The target is sized for level l first, since the refiner writes
    // through the pointer without growing anything.
    for (int l = 1; l <= level; ++l) {
        std::vector<Value> next(static_cast<size_t>(refiner->GetLevel(l).GetNumFVarValues(0)));
        Value const* src = current.data();
        Value* dst = next.data();
        primvars.InterpolateFaceVarying(l, src, dst, 0);
        current.swap(next);
    }
    std::vector<GfVec2f> out;
    Far::TopologyLevel const& last = refiner->GetLevel(level);
    // The channel stores values by index, while the primvar under test has one entry per face
    // vertex. Looking each index up in face order brings the reference into that same layout.
    for (int face = 0; face < last.GetNumFaces(); ++face) {
        for (int value : last.GetFaceFVarValues(face, 0)) {
            out.push_back(current[size_t(value)].v);
        }
    }
    return out;
}

// Face-varying primvars are refined face by face; the values must be those
// of a face-varying channel over the whole mesh, for quads, triangles and
// a pentagon with boundaries, a crease and a hole, in each scheme.
TEST(MeshRefiner, FaceVaryingValuesAreThoseOfAChannelOverTheWholeMesh)
{
    // A 3 x 3 grid of quads (points r * 4 + c), a triangle on its right
    // edge, a pentagon on its top edge; a crease inside, the middle a hole.
    HdTavikMeshTopology mixed{VtIntArray{4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 5}, VtIntArray{}, TfToken("rightHanded")};
    // Adds the nine quads row by row, each counterclockwise: the first is 0, 1, 5, 4. The counts
    // above already name all 11 faces, so the pushes must add up to 9 x 4 + 3 + 5 = 44 indices.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int index : {r * 4 + c, r * 4 + c + 1, (r + 1) * 4 + c + 1, (r + 1) * 4 + c}) {
                mixed.faceVertexIndices.push_back(index);
            }
        }
    }
    // The triangle 7, 3, 16 and the pentagon 12, 13, 17, 18, 19 run along the grid's border edges
    // against the direction of the neighbouring quads, which keeps the winding consistent. They
    // add points 16 to 19, so the mesh has 20.
    for (int index : {7, 3, 16, 12, 13, 17, 18, 19}) {
        mixed.faceVertexIndices.push_back(index);
    }
    // The edge from 5 to 6 is the lower side of the middle quad 5, 6, 10, 9, which is face 1 * 3 +
    // 1 = 4. The crease therefore borders on the hole set below.
    mixed.tags.creaseIndices = VtIntArray{5, 6};
    mixed.tags.creaseLengths = VtIntArray{2};
    mixed.tags.creaseSharpnesses = VtFloatArray{2.0f};
    mixed.tags.holeIndices = VtIntArray{4};
    // An octahedron with one face left open.
    HdTavikMeshTopology open{VtIntArray(7, 3),
                             VtIntArray{0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5},
                             TfToken("rightHanded")};
    struct Case {
        char const* name;
        HdTavikMeshTopology const* topology;
        int points;
        HdTavikSubdivScheme scheme;
        OpenSubdiv::Sdc::SchemeType farScheme;
        int level;
    };
    Case const cases[] = {
        {"catmull-clark, level 1", &mixed, 20, HdTavikSubdivScheme::CatmullClark, OpenSubdiv::Sdc::SCHEME_CATMARK, 1},
        {"catmull-clark, level 2", &mixed, 20, HdTavikSubdivScheme::CatmullClark, OpenSubdiv::Sdc::SCHEME_CATMARK, 2},
        {"catmull-clark, level 3", &mixed, 20, HdTavikSubdivScheme::CatmullClark, OpenSubdiv::Sdc::SCHEME_CATMARK, 3},
        {"bilinear, level 2", &mixed, 20, HdTavikSubdivScheme::Bilinear, OpenSubdiv::Sdc::SCHEME_BILINEAR, 2},
        {"loop, level 1", &open, 6, HdTavikSubdivScheme::Loop, OpenSubdiv::Sdc::SCHEME_LOOP, 1},
        {"loop, level 3", &open, 6, HdTavikSubdivScheme::Loop, OpenSubdiv::Sdc::SCHEME_LOOP, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HdTavikMeshTopology const& topology = *c.topology;
        std::vector<GfVec2f> values;
        VtArray<GfVec3f> points(size_t(c.points));
        for (size_t i = 0; i < points.size(); ++i) {
            // A lightly uneven sheet, four points to a row; i / 4 is meant as whole-number
            // division. The positions are not compared in this test and are there so that the mesh
            // has points to refine.
            points[i] = GfVec3f(float(i % 4), float(i / 4), 0.1f * float(i % 3));
        }
        for (size_t i = 0; i < topology.faceVertexIndices.size(); ++i) {
            // Sine and cosine at different rates give each face vertex its own value, unrelated to
            // its neighbours. Mixing up corners or blending across faces would then show as a
            // clear difference, where equal or smooth values could hide it.
            values.push_back(GfVec2f(std::sin(float(i) * 1.7f), std::cos(float(i) * 0.3f) * 2.0f));
        }
        VtArray<GfVec2f> const st(values.begin(), values.end());
        std::shared_ptr<const HdTavikRefinedTopology> refined =
            HdTavikRefineTopology(topology, points.size(), c.scheme, c.level, true, nullptr);
        ASSERT_TRUE(refined);
        HdTavikRefinedMesh const mesh = HdTavikRefineMesh(
            *refined, {{TfToken("points"), VtValue(points), TfToken("vertex")},
                       {TfToken("st"), VtValue(st), TfToken("faceVarying")},
                       {TfToken("short"), VtValue(VtArray<GfVec2f>(3)), TfToken("faceVarying")}});
        // The reference comes from the same topology, scheme and level, but by way of one channel
        // over all faces at once. The comparison below goes entry by entry, so both must also list
        // the refined faces and their corners in the same order.
        std::vector<GfVec2f> const expected = FarFaceVarying(topology, c.points, c.farScheme, c.level, values);
        VtArray<GfVec2f> const* got = nullptr;
        for (HdTavikPrimvar const& primvar : mesh.primvars) {
            EXPECT_NE(primvar.name, TfToken("short")) << "a length that does not fit is dropped";
            if (primvar.name == "st") {
                got = &primvar.value.UncheckedGet<VtArray<GfVec2f>>();
            }
        }
        ASSERT_TRUE(got);
        // The sizes must agree before the loop indexes both arrays. The loop itself stops at the
        // first difference, since one shift in order would otherwise report every later entry.
        ASSERT_EQ(got->size(), expected.size());
        ASSERT_EQ(got->size(), mesh.topology.faceVertexIndices.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR((*got)[i][0], expected[i][0], 1e-5f) << "face vertex " << i;
            ASSERT_NEAR((*got)[i][1], expected[i][1], 1e-5f) << "face vertex " << i;
        }
    }
}

// The cube's twelve edges, each once.
std::vector<std::pair<int, int>> CubeEdges(Cube const& cube)
{
    // Two faces share each edge and walk it in opposite directions, so 24 visits name 12 edges.
    // Putting the smaller index first makes both visits the same key, which the set keeps once.
    // The remainder by 4 closes each quad from its last corner to its first.
    std::set<std::pair<int, int>> edges;
    for (size_t face = 0; face < 6; ++face) {
        for (size_t k = 0; k < 4; ++k) {
            int const a = cube.topology.faceVertexIndices[face * 4 + k];
            int const b = cube.topology.faceVertexIndices[face * 4 + (k + 1) % 4];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    }
    return {edges.begin(), edges.end()};
}

// Limit points of the cube refined apart by OpenSubdiv, with creases given
// to it directly as vertex pairs.
std::vector<GfVec3f> FarLimitPoints(Cube const& cube, std::vector<int> const& creasePairs,
                                    std::vector<float> const& creaseWeights, int level)
{
    namespace Far = OpenSubdiv::Far;
    // The sizes 8 and 6 are fixed to the cube. The pairs hold two vertex indices for each weight,
    // and both vectors are read through pointers, so they must outlive the call to Create.
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = 8;
    descriptor.numFaces = 6;
    descriptor.numVertsPerFace = cube.topology.faceVertexCounts.cdata();
    descriptor.vertIndicesPerFace = cube.topology.faceVertexIndices.cdata();
    descriptor.numCreases = int(creaseWeights.size());
    descriptor.creaseVertexIndexPairs = creasePairs.data();
    descriptor.creaseWeights = creaseWeights.data();
    OpenSubdiv::Sdc::Options options;
    options.SetVtxBoundaryInterpolation(OpenSubdiv::Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(OpenSubdiv::Sdc::SCHEME_CATMARK, options)));
    Far::TopologyRefiner::UniformOptions uniform(level);
    // The limit masks need the full topology around each vertex of the last level. Uniform
    // refinement leaves part of it out by default, so Limit below depends on this option.
    uniform.fullTopologyInLastLevel = true;
    refiner->RefineUniform(uniform);
    struct Point {
        float p[3] = {0.0f, 0.0f, 0.0f};
        void Clear() { p[0] = p[1] = p[2] = 0.0f; }
        void AddWithWeight(Point const& o, float w)
        {
            for (int i = 0; i < 3; ++i) {
                p[i] += w * o.p[i];
            }
        }
    };
    std::vector<Point> current(8);
    for (size_t i = 0; i < 8; ++i) {
        for (int c = 0; c < 3; ++c) {
            current[i].p[c] = cube.points[i][c];
        }
    }
    Far::PrimvarRefiner primvars(*refiner);
    // Brings the positions up to the last level one level at a time, each from the one before.
    // These are still points of the refined control mesh, not of the limit surface.
    for (int l = 1; l <= level; ++l) {
        std::vector<Point> next(size_t(refiner->GetLevel(l).GetNumVertices()));
        Point const* source = current.data();
        Point* destination = next.data();
        primvars.Interpolate(l, source, destination);
        current = std::move(next);
    }
    std::vector<Point> limit(current.size());
    Point const* source = current.data();
    Point* destination = limit.data();
    // Limit works on vertices of the last level alone, so it must come after the loop. It moves
    // each point to its place on the limit surface, which is what the refined mesh's points are
    // compared with.
    primvars.Limit(source, destination);
    std::vector<GfVec3f> out;
    for (Point const& point : limit) {
        out.emplace_back(point.p[0], point.p[1], point.p[2]);
    }
    return out;
}

VtArray<GfVec3f> LimitPoints(HdTavikMeshTopology const& topology, Cube const& cube, int level)
{
    std::shared_ptr<const HdTavikRefinedTopology> refined =
        HdTavikRefineTopology(topology, 8, HdTavikSubdivScheme::CatmullClark, level, false, nullptr);
    EXPECT_TRUE(refined);
    // A failed refinement is reported above and then yields an empty array instead of a null
    // dereference. The conditional copies the array before the temporary mesh it lives in is
    // destroyed.
    return refined ? Vec3s(HdTavikRefineMesh(*refined, cube.Primvars()).primvars, "points") : VtArray<GfVec3f>();
}

// Creases as USD gives them (runs of vertices, a sharpness per run or per
// edge) reach the refiner as OpenSubdiv's edge pairs: the limit points agree
// with OpenSubdiv's for the same edges.
TEST(MeshRefiner, CreaseRunsSharpenTheEdgesOpenSubdivSharpens)
{
    Cube const cube;
    // The loop around the +z face (0, 1, 3, 2), as one run and as one edge per run.
    std::vector<int> const pairs{0, 1, 1, 3, 3, 2, 2, 0};
    std::vector<float> const weights(4, 2.5f);
    std::vector<GfVec3f> const expected = FarLimitPoints(cube, pairs, weights, 2);
    struct Case {
        char const* name;
        VtIntArray indices, lengths;
        VtFloatArray sharpnesses;
    };
    // A run of n vertices names n - 1 edges. The run 0, 1, 3, 2, 0 repeats its first vertex to
    // close the loop and so names four edges, which take either one sharpness for the run or four.
    // In the last case each run is one edge, so the two readings coincide.
    Case const cases[] = {
        {"one run, one sharpness", VtIntArray{0, 1, 3, 2, 0}, VtIntArray{5}, VtFloatArray{2.5f}},
        {"one run, per edge", VtIntArray{0, 1, 3, 2, 0}, VtIntArray{5}, VtFloatArray(4, 2.5f)},
        {"four runs", VtIntArray{0, 1, 1, 3, 3, 2, 2, 0}, VtIntArray(4, 2), VtFloatArray(4, 2.5f)},
    };
    // The same cube without creases, used twice: to show that the creases move the surface, and as
    // the expected result when they are dropped.
    VtArray<GfVec3f> const smooth = LimitPoints(cube.topology, cube, 2);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HdTavikMeshTopology topology = cube.topology;
        topology.tags.creaseIndices = c.indices;
        topology.tags.creaseLengths = c.lengths;
        topology.tags.creaseSharpnesses = c.sharpnesses;
        VtArray<GfVec3f> const points = LimitPoints(topology, cube, 2);
        ASSERT_EQ(points.size(), expected.size());
        float moved = 0.0f;
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR((points[i] - expected[i]).GetLength(), 0.0f, 1e-5f) << i;
            // Keeps the largest distance from the smooth surface. A crease so weak that it made no
            // difference would let the comparison with OpenSubdiv pass without testing the
            // creases.
            moved = std::max(moved, (points[i] - smooth[i]).GetLength());
        }
        EXPECT_GT(moved, 0.01f) << "the crease changed the surface";
    }
    // Sharpnesses that fit neither the runs nor the edges drop the creases.
    HdTavikMeshTopology odd = cube.topology;
    odd.tags.creaseIndices = VtIntArray{0, 1, 3, 2, 0};
    odd.tags.creaseLengths = VtIntArray{5};
    // The run has five vertices and thus four edges, so one or four sharpnesses would fit and
    // three do not. The exact comparison holds because the mesh is then refined just like the cube
    // without tags.
    odd.tags.creaseSharpnesses = VtFloatArray(3, 2.5f);
    EXPECT_EQ(LimitPoints(odd, cube, 2), smooth);
}

// Every edge and corner infinitely sharp: the limit surface is the cube
// itself, so every refined point lies on one of its faces.
TEST(MeshRefiner, AFullyCreasedCubeStaysACube)
{
    Cube const cube;
    HdTavikMeshTopology topology = cube.topology;
    // Each edge becomes a run of its own: two indices, a length of 2 and one sharpness. OpenSubdiv
    // treats a sharpness of 10 as infinite, so the edges stay sharp at each level and do not
    // soften as they are split.
    for (auto const& [a, b] : CubeEdges(cube)) {
        topology.tags.creaseIndices.push_back(a);
        topology.tags.creaseIndices.push_back(b);
        topology.tags.creaseLengths.push_back(2);
        topology.tags.creaseSharpnesses.push_back(10.0f);
    }
    // Nine corners for a cube of eight points. Index 42 names no vertex and must be skipped
    // without upsetting the eight valid corners or their sharpnesses.
    topology.tags.cornerIndices = VtIntArray{0, 1, 2, 3, 4, 5, 6, 7, 42};
    topology.tags.cornerSharpnesses = VtFloatArray(9, 10.0f); // the vertex past the points is left out
    // The largest coordinate by size is 0.5 exactly on the surface of the unit cube, less inside
    // and more outside. The point (0.5, 0.1, -0.3), for example, lies on the +x face.
    auto const onCube = [](GfVec3f const& p) {
        return std::max({std::abs(p[0]), std::abs(p[1]), std::abs(p[2])});
    };
    VtArray<GfVec3f> const sharp = LimitPoints(topology, cube, 2);
    ASSERT_EQ(sharp.size(), 98u);
    for (size_t i = 0; i < sharp.size(); ++i) {
        EXPECT_NEAR(onCube(sharp[i]), 0.5f, 1e-5f) << i;
    }
    EXPECT_NEAR(onCube(sharp[0]), 0.5f, 1e-5f);
    // Takes the innermost point of the smooth cube by the same measure. Falling below 0.45 shows
    // that the check above can tell a sharp cube from a rounded one.
    float inside = 1.0f;
    for (GfVec3f const& p : LimitPoints(cube.topology, cube, 2)) {
        inside = std::min(inside, onCube(p));
    }
    EXPECT_LT(inside, 0.45f) << "the smooth cube shrinks inside";
}

// A hole's faces draw no triangles, refined or not; hole indices outside
// the faces name none.
TEST(MeshRefiner, HolesLeaveOutTheirFaces)
{
    Cube const cube;
    HdTavikMeshTopology topology = cube.topology;
    // Only 2 is a face of the cube, whose faces run from 0 to 5. The other two lie past the end
    // and below zero.
    topology.tags.holeIndices = VtIntArray{2, 17, -1};

    std::shared_ptr<const HdTavikSceneGeometry> const authored =
        HdTavikBuildMeshGeometry(topology, cube.Primvars(), HdTavikGeneratedNormals::Smooth);
    // Five of the six faces remain: 5 x 2 = 10 triangles and 30 indices. The triangles keep their
    // authored face numbers, so 2 is missing from the list and the faces after it are not
    // renumbered.
    ASSERT_EQ(authored->triangleFaces.size(), 10u);
    EXPECT_EQ(std::count(authored->triangleFaces.begin(), authored->triangleFaces.end(), 2u), 0);
    EXPECT_EQ(authored->indices.size(), 30u);

    std::shared_ptr<const HdTavikRefinedTopology> refined =
        HdTavikRefineTopology(topology, 8, HdTavikSubdivScheme::CatmullClark, 2, false, nullptr);
    ASSERT_TRUE(refined);
    HdTavikRefinedMesh const mesh = HdTavikRefineMesh(*refined, cube.Primvars());
    std::shared_ptr<const HdTavikSceneGeometry> const geometry =
        HdTavikBuildRefinedMeshGeometry(mesh, HdTavikGeneratedNormals::Smooth);
    // At level 2 each authored face has 16 children. The hole takes 16 of the 96 quads away,
    // leaving 80 quads or 160 triangles, 32 for each of the other five faces.
    EXPECT_EQ(geometry->triangleFaces.size(), 2u * (96u - 16u));
    EXPECT_EQ(std::count(geometry->triangleFaces.begin(), geometry->triangleFaces.end(), 2u), 0);
    for (size_t face : {0u, 1u, 3u, 4u, 5u}) {
        EXPECT_EQ(std::count(geometry->triangleFaces.begin(), geometry->triangleFaces.end(), uint32_t(face)), 32)
            << face;
    }

    // The cache tells the holed topology from the whole one.
    HdTavikMeshRefinerCache cache;
    SdfPath const path("/Holed");
    // Path, level, counts and indices are the same in both calls and just the hole tag differs. If
    // the cache left the tags out of its comparison, the second call would return the first
    // topology and the hole would be drawn.
    auto const whole = cache.Get(path, cube.topology, 8, HdTavikSubdivScheme::CatmullClark, 1, false, nullptr);
    auto const holed = cache.Get(path, topology, 8, HdTavikSubdivScheme::CatmullClark, 1, false, nullptr);
    EXPECT_NE(whole, holed);
    EXPECT_EQ(cache.GetCounts().builds, 2u);
}

// A refined bilinear cube is still a cube of flat faces: each corner takes
// its face's normal, also at the points two faces share along an edge.
TEST(MeshRefiner, BilinearMeshesStayFaceted)
{
    Cube const cube;
    std::shared_ptr<const HdTavikRefinedTopology> refined =
        HdTavikRefineTopology(cube.topology, cube.points.size(), HdTavikSubdivScheme::Bilinear, 2, false, nullptr);
    ASSERT_TRUE(refined);
    HdTavikRefinedMesh const mesh = HdTavikRefineMesh(*refined, cube.Primvars());
    EXPECT_TRUE(Vec3s(mesh.primvars, "normals").empty()) << "no per-point normals across the edges";
    std::shared_ptr<const HdTavikSceneGeometry> const geometry =
        HdTavikBuildRefinedMeshGeometry(mesh, HdTavikGeneratedNormalsFor(TfToken("bilinear"), false));
    // One normal per triangle corner: 6 faces x 16 quads x 6 corners = 576. The array runs in
    // parallel with the indices, so a point on an edge of the cube can have a different normal in
    // each face.
    ASSERT_EQ(geometry->cornerNormals.size(), 6u * 16u * 6u);
    int wrong = 0;
    for (size_t t = 0; t < geometry->indices.size(); t += 3) {
        glm::vec3 const& p0 = geometry->positions[geometry->indices[t]];
        // The normal is worked out from the triangle's own winding. Each face plane of the cube
        // lies 0.5 from the origin, so the dot product with any of its points is 0.5; inward
        // winding would give -0.5.
        glm::vec3 const face = glm::normalize(glm::cross(geometry->positions[geometry->indices[t + 1]] - p0,
                                                         geometry->positions[geometry->indices[t + 2]] - p0));
        EXPECT_NEAR(glm::dot(face, p0), 0.5f, 1e-5f) << "outward, on the cube";
        for (size_t c = t; c < t + 3; ++c) {
            // The comparison adds 1 for each corner that fails, so the test reports one total and
            // not up to 576 separate errors.
            wrong += glm::dot(geometry->cornerNormals[c], face) < 0.9999f;
        }
    }
    EXPECT_EQ(wrong, 0) << "corners whose normal is not their face's";
}

TEST(MeshRefiner, LeftHandedMeshesTurnTheirNormals)
{
    Cube right;
    Cube left;
    // Points and indices stay the same and just the orientation differs, so the opposite normals
    // can come from nothing else.
    left.topology.orientation = TfToken("leftHanded");
    auto const normalsOf = [](Cube const& cube) {
        auto refined =
            HdTavikRefineTopology(cube.topology, cube.points.size(), HdTavikSubdivScheme::CatmullClark, 1, false, nullptr);
        // The lambda returns by value, so the normals are copied out before the temporary refined
        // mesh is destroyed.
        return Vec3s(HdTavikRefineMesh(*refined, cube.Primvars()).primvars, "normals");
    };
    VtArray<GfVec3f> const a = normalsOf(right);
    VtArray<GfVec3f> const b = normalsOf(left);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // For unit vectors a dot product of -1 means exactly opposite. The bound leaves room for
        // rounding.
        EXPECT_LT(GfDot(a[i], b[i]), -0.999f);
    }
}

TEST(MeshRefiner, RefusesTopologiesItCannotRefine)
{
    struct Case {
        char const* what;
        VtIntArray counts;
        VtIntArray indices;
        size_t points;
        HdTavikSubdivScheme scheme;
        int level;
        char const* reason;
    };
    auto const cat = HdTavikSubdivScheme::CatmullClark;
    // Each case breaks one rule, and its reason is a fragment that the message must contain, so a
    // topology refused for the wrong cause fails too. In the third, for example, two faces of 4
    // call for 8 indices and there are 4. The first has a valid quad before the bad face, so
    // checking the first face alone would not do.
    Case const cases[] = {
        {"a face of two vertices", {4, 2}, {0, 1, 2, 3, 0, 1}, 4, cat, 1, "a face has 2 vertices"},
        {"a negative count", {-4}, {0, 1, 2, 3}, 4, cat, 1, "a face has -4 vertices"},
        {"counts past the indices", {4, 4}, {0, 1, 2, 3}, 4, cat, 1, "add up to 8 but there are 4 indices"},
        {"an index past the points", {4}, {0, 1, 2, 9}, 4, cat, 1, "index 9 lies outside the 4 points"},
        {"a negative index", {4}, {0, -1, 2, 3}, 4, cat, 1, "index -1 lies outside"},
        {"a quad under loop", {4}, {0, 1, 2, 3}, 4, HdTavikSubdivScheme::Loop, 1, "loop subdivision needs triangles"},
        {"no faces", {}, {}, 4, cat, 1, "no faces"},
        {"level 0", {4}, {0, 1, 2, 3}, 4, cat, 0, "level below 1"},
        {"scheme none", {4}, {0, 1, 2, 3}, 4, HdTavikSubdivScheme::None, 1, "scheme is none"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(HdTavikRefineTopology({c.counts, c.indices, TfToken()}, c.points, c.scheme, c.level, false, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Loop over triangles and bilinear over quads do refine.
    EXPECT_TRUE(HdTavikRefineTopology({VtIntArray{3}, VtIntArray{0, 1, 2}, TfToken()}, 3, HdTavikSubdivScheme::Loop,
                                      1, false, nullptr));
    EXPECT_TRUE(HdTavikRefineTopology({VtIntArray{4}, VtIntArray{0, 1, 2, 3}, TfToken()}, 4,
                                      HdTavikSubdivScheme::Bilinear, 2, true, nullptr));
}

TEST(MeshRefiner, SchemeTokens)
{
    EXPECT_EQ(HdTavikSubdivSchemeFromToken(TfToken("catmullClark")), HdTavikSubdivScheme::CatmullClark);
    EXPECT_EQ(HdTavikSubdivSchemeFromToken(TfToken("loop")), HdTavikSubdivScheme::Loop);
    EXPECT_EQ(HdTavikSubdivSchemeFromToken(TfToken("bilinear")), HdTavikSubdivScheme::Bilinear);
    EXPECT_EQ(HdTavikSubdivSchemeFromToken(TfToken("none")), HdTavikSubdivScheme::None);
    EXPECT_EQ(HdTavikSubdivSchemeFromToken(TfToken()), HdTavikSubdivScheme::None);
    // Tokens must match exactly. A spelling that is not known counts as no scheme, so such a mesh
    // is left unrefined instead of being given a guessed one.
    EXPECT_EQ(HdTavikSubdivSchemeFromToken(TfToken("catmull-clark")), HdTavikSubdivScheme::None);
}

TEST(MeshRefinerCache, LevelsAMeshCannotAffordAreLowered)
{
    // Only the sizes matter to this function's cases, so the indices are all zero. Such a mesh is
    // not meant to be refined.
    auto const withIndices = [](size_t indices) {
        return HdTavikMeshTopology{VtIntArray(indices / 4, 4), VtIntArray(indices, 0), TfToken()};
    };
    struct Case {
        size_t indices;
        int asked;
        int given;
    };
    // Faces at level L: indices x 4^(L-1); at most 4^11 (4194304) of them.
    for (Case const c : {Case{24, 8, 8}, Case{24, 1, 1}, Case{1024, 8, 7}, Case{1600, 8, 6}, Case{1u << 22, 3, 1},
                         Case{1u << 23, 2, 1}, Case{0, 8, 8}}) {
        EXPECT_EQ(HdTavikAffordableRefineLevel(withIndices(c.indices), c.asked), c.given) << c.indices;
    }
}

// A grid of 13 x 5 quads (260 face vertices) asked for level 8 would make
// 260 x 4^7 faces, past the cap: it is refined at level 7.
TEST(MeshRefinerCache, RefineUsesTheLevelTheMeshCanAfford)
{
    int const columns = 13, rows = 5;
    HdTavikMeshTopology grid{VtIntArray(columns * rows, 4), VtIntArray(), TfToken("rightHanded")};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A row has one more point than it has quads, so the rows are 14 points apart. The
            // first quad is 0, 1, 15, 14, counterclockwise.
            int const corner = r * (columns + 1) + c;
            for (int index : {corner, corner + 1, corner + columns + 2, corner + columns + 1}) {
                grid.faceVertexIndices.push_back(index);
            }
        }
    }
    VtArray<GfVec3f> points;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            points.push_back(GfVec3f(float(c), float(r), 0.0f));
        }
    }
    HdTavikPrimvarList const primvars{{TfToken("points"), VtValue(points), TfToken("vertex")}};
    // At level 8 there would be 260 x 16384 = 4259840 faces, just past the 4194304 allowed; level
    // 7 makes 1064960.
    ASSERT_EQ(HdTavikAffordableRefineLevel(grid, 8), 7);

    HdTavikMeshRefinerCache cache;
    cache.SetRefineLevel(8);
    SdfPath const path("/Grid");
    std::string error;
    std::optional<HdTavikRefinedMesh> const mesh =
        cache.Refine(path, grid, primvars, HdTavikSubdivScheme::CatmullClark, &error);
    ASSERT_TRUE(mesh) << error;
    // 65 quads have 260 face vertices, which is the number of faces at level 1. Six more levels
    // multiply that by 4 each, the same as shifting left by 12 bits.
    EXPECT_EQ(mesh->topology.faceVertexCounts.size(), size_t(260) << (2 * 6));
    EXPECT_LE(mesh->topology.faceVertexCounts.size(), HdTavikMaxRefinedFaces);
    // Kept under level 7: asking for that level is a hit.
    EXPECT_TRUE(cache.Get(path, grid, points.size(), HdTavikSubdivScheme::CatmullClark, 7, false, nullptr));
    EXPECT_EQ(cache.GetCounts().hits, 1u);
    EXPECT_EQ(cache.GetCounts().builds, 1u);
}

TEST(MeshRefinerCache, KeepsOneTopologyPerMeshAndLevel)
{
    Cube const cube;
    HdTavikMeshRefinerCache cache;
    SdfPath const a("/A"), b("/B");
    // Fixes all but path, topology and level, so the calls below differ just in what they name.
    auto const get = [&](SdfPath const& path, HdTavikMeshTopology const& topology, int level) {
        return cache.Get(path, topology, 8, HdTavikSubdivScheme::CatmullClark, level, false, nullptr);
    };
    auto const first = get(a, cube.topology, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(get(a, cube.topology, 1), first) << "same arrays: kept";
    // Building the arrays from iterators gives them storage of their own. The cache must therefore
    // compare the contents to find them equal; a check of shared storage alone would miss.
    HdTavikMeshTopology copy{VtIntArray(cube.topology.faceVertexCounts.begin(), cube.topology.faceVertexCounts.end()),
                             VtIntArray(cube.topology.faceVertexIndices.begin(),
                                        cube.topology.faceVertexIndices.end()),
                             cube.topology.orientation};
    EXPECT_EQ(get(a, copy, 1), first) << "equal arrays: kept";
    EXPECT_EQ(cache.GetCounts().hits, 2u);
    EXPECT_EQ(cache.GetCounts().builds, 1u);

    auto const second = get(a, cube.topology, 2);
    EXPECT_NE(second, first);
    EXPECT_EQ(get(a, cube.topology, 1), first) << "each level its own";
    EXPECT_NE(get(b, cube.topology, 1), first) << "each mesh its own";
    // The entries at this point are /A at levels 1 and 2 and /B at level 1. Asking for level 2 did
    // not push out level 1.
    EXPECT_EQ(cache.GetCounts().entries, 3u);

    HdTavikMeshTopology changed = cube.topology;
    changed.orientation = TfToken("leftHanded");
    // Path and level are the same as before, so the new topology takes the place of the old one
    // and the count stays at three.
    EXPECT_NE(get(a, changed, 1), first) << "another topology replaces the entry";
    EXPECT_EQ(cache.GetCounts().entries, 3u);
    // The two calls differ just in the face-varying flag. A topology kept without the blends
    // cannot serve a mesh that needs them, so the flag has to be part of the match.
    EXPECT_NE(cache.Get(b, cube.topology, 8, HdTavikSubdivScheme::CatmullClark, 1, true, nullptr), get(b, cube.topology, 1))
        << "face-varying blends asked for: made again";

    std::string error;
    HdTavikMeshTopology bad{VtIntArray{4}, VtIntArray{0, 1, 2, 99}, TfToken()};
    // Index 99 lies outside the 8 points. The refusal also removes what was kept for /A at level
    // 1, so a stale topology cannot be returned later; /A at level 2 and /B remain.
    EXPECT_FALSE(cache.Get(a, bad, 8, HdTavikSubdivScheme::CatmullClark, 1, false, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(cache.GetCounts().entries, 2u) << "a refused topology keeps nothing";

    // Erase works by path, so all levels of the mesh go at once; what is left is the entry of /B.
    cache.Erase(a);
    EXPECT_EQ(cache.GetCounts().entries, 1u);
}

TEST(MeshRefinerCache, RefinesOnlyAboveLevelZeroAndWithAScheme)
{
    Cube const cube;
    HdTavikMeshRefinerCache cache;
    SdfPath const path("/Cube");
    // A new cache starts at level 0, so even a mesh with a scheme yields nothing here. An empty
    // result without an error means that the mesh is to be drawn as authored.
    EXPECT_FALSE(cache.Refine(path, cube.topology, cube.Primvars(), HdTavikSubdivScheme::CatmullClark, nullptr));
    // Negative levels are raised to 0, which turns refinement off.
    cache.SetRefineLevel(-3);
    EXPECT_EQ(cache.GetRefineLevel(), 0);
    cache.SetRefineLevel(2);
    EXPECT_FALSE(cache.Refine(path, cube.topology, cube.Primvars(), HdTavikSubdivScheme::None, nullptr));
    std::optional<HdTavikRefinedMesh> const mesh =
        cache.Refine(path, cube.topology, cube.Primvars(), HdTavikSubdivScheme::CatmullClark, nullptr);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(Vec3s(mesh->primvars, "points").size(), 98u);
    // Just the last call built a topology. The two that returned nothing stopped before reaching
    // the refiner.
    EXPECT_EQ(cache.GetCounts().builds, 1u);
}

} // namespace
