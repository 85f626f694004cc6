/*
 * Checks how surface geometry is prepared from scene meshes: the packing of normals and tangents
 * into words, the welding of corners into vertices, the splitting into subsets, and the fallbacks
 * for missing or bad input. Small hand-made meshes pin exact words, indices and counts, while wavy
 * grids compare whole byte streams between preparation paths. The general welding path serves as
 * the reference: the direct path must match it byte for byte, and a geometry packed on write must
 * give the same bytes through WriteVertices and WriteIndices. A corner here is a position in the
 * triangles array, whose value is the point number, so a mesh's per-corner data has as many
 * entries as that array.
 */
#include "SurfaceGeometry.h"

#include <gtest/gtest.h>

#include <glm/packing.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace vynengine {
namespace {

// Large enough that none of the test meshes is split. Only the first two limits are given; the
// extras test builds its own limits with a third value.
constexpr GeometryLimits kUnlimited{1u << 30, 1u << 30};

std::shared_ptr<SceneGeometry> Geometry(std::vector<glm::vec3> positions, std::vector<uint32_t> triangles)
{
    auto g = std::make_shared<SceneGeometry>();
    g->positions = std::move(positions);
    g->triangles = std::move(triangles);
    return g;
}

// Lists 0, 1, 2 and so on up to the length of the triangles array. These are corner numbers, not
// point numbers: the quad gives 0..5 although it has only 4 points.
std::vector<uint32_t> AllCorners(const SceneGeometry& g)
{
    std::vector<uint32_t> corners(g.triangles.size());
    std::iota(corners.begin(), corners.end(), 0u);
    return corners;
}

// Passes an explicit corner list even for a whole mesh, whereas the path comparisons further down
// also pass null for it. The list dies when this returns, while the tests go on reading the
// result.
std::shared_ptr<SurfaceGeometry> Prepare(const std::shared_ptr<SceneGeometry>& g, const std::string& name = "st",
                                         GeometryLimits limits = kUnlimited)
{
    const std::vector<uint32_t> corners = AllCorners(*g);
    return PrepareSurfaceGeometry(g, name, corners.data(), corners.size(), limits);
}

// A unit quad in the XY plane: points 0..3 counter-clockwise, two triangles.
std::shared_ptr<SceneGeometry> Quad()
{
    return Geometry({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
}

// Only u and v are floats that can hold NaN; the normal and tangent are already packed into
// integer words, so tests compare those directly.
bool HasNaN(const SurfaceGeometry& s)
{
    for (const PackedAttribute& a : s.attributes)
        if (std::isnan(a.u) || std::isnan(a.v))
            return true;
    return false;
}

TEST(SurfaceGeometry, PackedWords)
{
    struct NormalCase {
        glm::vec3 normal;
        uint32_t word;
    };
    // The normal word holds octahedral x in the low 16 bits and y in the high 16, as signed values
    // scaled by 32767. +X gives x = 32767 = 0x7FFF, and -Y gives y = -32767 = 0x8001. -Z folds out
    // to the corner (1, 1). The zero vector packs like +Z, and length does not matter: (0, 0, 5)
    // gives the same word as (0, 0, 1).
    for (const NormalCase& c : {NormalCase{{0, 0, 1}, 0x00000000u}, NormalCase{{0, 0, -1}, 0x7FFF7FFFu},
                                NormalCase{{1, 0, 0}, 0x00007FFFu}, NormalCase{{0, -1, 0}, 0x80010000u},
                                NormalCase{{0, 0, 0}, 0x00000000u}, NormalCase{{0, 0, 5}, 0x00000000u}})
        EXPECT_EQ(PackNormal(c.normal), c.word) << c.normal.x << " " << c.normal.y << " " << c.normal.z;

    struct TangentCase {
        glm::vec3 tangent;
        float w;
        uint32_t word;
    };
    // The tangent word holds x and y in 15 bits apiece, scaled by 16383 and biased by 16383, with
    // bit 30 set for a negative w. For +X, x is 16383 + 16383 = 0x7FFE and y is 0 + 16383 = 0x3FFF
    // shifted up by 15, together 0x1FFFFFFE; w = -1 adds 0x40000000.
    for (const TangentCase& c : {TangentCase{{1, 0, 0}, 1.0f, 0x1FFFFFFEu}, TangentCase{{1, 0, 0}, -1.0f, 0x5FFFFFFEu},
                                 TangentCase{{0, 0, 1}, 1.0f, 0x1FFFBFFFu}, TangentCase{{-1, 0, 0}, 1.0f, 0x1FFF8000u}})
        EXPECT_EQ(PackTangent(c.tangent, c.w), c.word) << c.tangent.x << " " << c.tangent.z << " w " << c.w;
}

// Packing rounds halves away from zero exactly as lroundf does, small
// values included. v = (x, 1 - x, 0) keeps the octahedral x at x / s with
// s = |x| + |1 - x|; x runs over the floats nearest to every half step of
// both scales, of both signs.
TEST(SurfaceGeometry, PackingRoundsLikeTheLibraryAtHalfSteps)
{
    uint64_t checked = 0;
    for (const float scale : {32767.0f, 16383.0f}) {
        for (int k = 0; k < static_cast<int>(scale); ++k) {
            // The midpoint between steps k and k + 1, where the rounding direction changes. The
            // last k gives (scale - 0.5) / scale, so x stays below 1 and y = 1 - x stays positive.
            float x = (static_cast<float>(k) + 0.5f) / scale;
            for (int step = 0; step < 3; ++step)
                x = std::nextafter(x, 0.0f);
            // After the three steps down, seven neighbouring floats are tried: three below the
            // computed midpoint, the midpoint itself and three above it.
            for (int step = 0; step < 7; ++step, x = std::nextafter(x, 2.0f)) {
                for (const float sign : {1.0f, -1.0f}) {
                    const float y = 1.0f - x;
                    const float s = x + std::fabs(y);
                    // Keep the order of operations: multiplying by the scale before dividing by s
                    // could round differently in float, and so near a half step that may change
                    // the integer.
                    const long rounded = std::lroundf(sign * x / s * scale);
                    const glm::vec3 v(sign * x, y, 0.0f);
                    // The masks keep only the octahedral x: 16 bits in a normal word, 15 bits in a
                    // tangent word.
                    const uint32_t word = scale == 32767.0f ? PackNormal(v) & 0xFFFFu : PackTangent(v, 1.0f) & 0x7FFFu;
                    // The normal stores x as two's complement and the tangent stores it with a
                    // bias. A rounded value of -1 is thus 0xFFFF in the first and 16382 in the
                    // second.
                    const uint32_t expected = scale == 32767.0f ? uint32_t(uint16_t(int16_t(rounded)))
                                                                : uint32_t(rounded + 16383) & 0x7FFFu;
                    ASSERT_EQ(word, expected) << "x " << sign * x << " scale " << scale;
                    ++checked;
                }
            }
        }
    }
    // Guards against loops that end early. The full run checks (32767 + 16383) midpoints x 7
    // floats x 2 signs = 688100 values.
    EXPECT_GT(checked, 600000u);
}

TEST(SurfaceGeometry, BareMeshGetsPlusZNormalAxisTangentAndZeroTexcoords)
{
    auto s = Prepare(Geometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}));
    ASSERT_EQ(s->attributes.size(), 3u);
    for (const PackedAttribute& a : s->attributes) {
        EXPECT_EQ(a.normal, 0u);
        // With no texcoords to derive a tangent from, the fallback is +X with positive handedness,
        // the same word as in PackedWords.
        EXPECT_EQ(a.tangent, 0x1FFFFFFEu);
        EXPECT_EQ(a.u, 0.0f);
        EXPECT_EQ(a.v, 0.0f);
    }
    EXPECT_EQ(s->indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(s->pointMap, (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_EQ(s->subsets.size(), 1u);
    EXPECT_EQ(s->subsets[0].indexCount, 3u);
    EXPECT_EQ(s->subsets[0].vertexCount, 3u);
    // Centre and half size of the bounding box: the points span 0..1 in x and y, so both are 0.5
    // there, and a flat mesh has extent 0 in z.
    EXPECT_EQ(s->center, glm::vec3(0.5f, 0.5f, 0.0f));
    EXPECT_EQ(s->extent, glm::vec3(0.5f, 0.5f, 0.0f));
}

TEST(SurfaceGeometry, GeneratedTangentFollowsTexcoordsAndHandedness)
{
    auto g = Quad();
    g->texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto s = Prepare(g);
    EXPECT_EQ(s->attributes[0].tangent, PackTangent({1, 0, 0}, 1.0f));

    g->texcoords = {{0, 1}, {1, 1}, {1, 0}, {0, 0}}; // v flipped: bitangent along -Y
    s = Prepare(g);
    EXPECT_EQ(s->attributes[0].tangent, PackTangent({1, 0, 0}, -1.0f));

    // A given tangent is kept as it is.
    g->tangents.assign(4, glm::vec4(0, 1, 0, -1));
    s = Prepare(g);
    EXPECT_EQ(s->attributes[0].tangent, PackTangent({0, 1, 0}, -1.0f));
}

TEST(SurfaceGeometry, WeldingByPointNormalTexcoordAndSubset)
{
    // Shared corners with equal data weld: 4 vertices for the quad.
    auto s = Prepare(Quad());
    EXPECT_EQ(s->positions.size(), 4u);
    EXPECT_EQ(s->indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

    // Per-corner texcoords that differ at point 0 split it.
    auto g = Quad();
    // Six entries, one for each corner. Corner 3 is point 0 again but with u = 0.5 instead of 0,
    // so it becomes vertex 3. Corner 4 still welds with vertex 2, and point 3 moves to vertex 4,
    // which gives the point map 0, 1, 2, 0, 3.
    g->primvars["st"] = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0}, {1, 1}, {0, 1}};
    s = Prepare(g);
    EXPECT_EQ(s->positions.size(), 5u);
    EXPECT_EQ(s->pointMap, (std::vector<uint32_t>{0, 1, 2, 0, 3}));

    // A corner normal that differs splits too.
    g = Quad();
    g->cornerNormals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};
    EXPECT_EQ(Prepare(g)->positions.size(), 5u);

    // Limits of 3 vertices: one triangle per subset; the shared points are
    // duplicated because vertices never cross subsets.
    s = Prepare(Quad(), "st", {3, 1u << 20});
    ASSERT_EQ(s->subsets.size(), 2u);
    EXPECT_EQ(s->positions.size(), 6u);
    EXPECT_EQ(s->subsets[1].firstVertex, 3u);
    EXPECT_EQ(s->subsets[1].firstIndex, 3u);
    // Indices count from the start of the whole vertex array, not from the subset's first vertex:
    // the second subset reads 3, 4, 5 rather than 0, 1, 2.
    EXPECT_EQ(s->indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(SurfaceGeometry, SubsetsSplitAtTheLimits)
{
    // Three separate triangles, 9 distinct points.
    auto g = Geometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {4, 0, 0}, {5, 0, 0},
                       {4, 1, 0}},
                      {0, 1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        GeometryLimits limits;
        std::vector<uint32_t> subsetIndexCounts;
    };
    const Case cases[] = {
        {{6, 100}, {6, 3}},   // 3 + 3 fit in 6 vertices; the third starts a new subset
        {{5, 100}, {3, 3, 3}}, // 3 vertices + 3 > 5
        {{100, 6}, {6, 3}},   // by indices
        {{100, 100}, {9}},
    };
    for (const Case& c : cases) {
        auto s = Prepare(g, "st", c.limits);
        std::vector<uint32_t> counts;
        uint32_t nextIndex = 0, nextVertex = 0;
        // Subsets must tile both arrays in order, without gaps or overlaps: each starts where the
        // previous one ended, and the sums must reach the array sizes.
        for (const SurfaceSubset& subset : s->subsets) {
            counts.push_back(subset.indexCount);
            EXPECT_EQ(subset.firstIndex, nextIndex);
            EXPECT_EQ(subset.firstVertex, nextVertex);
            nextIndex += subset.indexCount;
            nextVertex += subset.vertexCount;
        }
        EXPECT_EQ(counts, c.subsetIndexCounts) << c.limits.vertices << " / " << c.limits.indices;
        EXPECT_EQ(nextIndex, s->indices.size());
        EXPECT_EQ(nextVertex, s->positions.size());
    }
}

TEST(SurfaceGeometry, TexcoordSourceByPrimvarName)
{
    auto g = Quad();
    g->texcoords = {{0.25f, 0.5f}, {1, 0}, {1, 1}, {0, 1}};
    g->primvars["map1"] = {{0.75f, 0.125f}, {1, 0}, {1, 1}, {0.75f, 0.125f}, {1, 1}, {0, 1}};
    struct Case {
        const char* name;
        glm::vec2 first;
    };
    // "st" reads the mesh's own texcoords and "map1" the named primvar. "uv" matches neither and
    // gives (0, 0); it does not fall back to "st".
    for (const Case& c : {Case{"st", {0.25f, 0.5f}}, Case{"uv", {0, 0}}, Case{"map1", {0.75f, 0.125f}}}) {
        auto s = Prepare(g, c.name);
        EXPECT_EQ(s->attributes[0].u, c.first.x) << c.name;
        EXPECT_EQ(s->attributes[0].v, c.first.y) << c.name;
    }
    // A named set shorter than the corner list reads (0, 0) past its end.
    g->primvars["short"] = {{0.5f, 0.5f}};
    auto s = Prepare(g, "short");
    // The last vertex comes from corner 5, beyond the single entry. One texcoord is not spread
    // over the mesh, unlike a single colour in the extras test.
    EXPECT_EQ(s->attributes.back().u, 0.0f);
}

TEST(SurfaceGeometry, PartialTrianglesAndEmptyCornerLists)
{
    auto g = Quad();
    g->triangles.push_back(1); // seven corners
    const std::vector<uint32_t> corners = AllCorners(*g);
    auto s = PrepareSurfaceGeometry(g, "st", corners.data(), corners.size(), kUnlimited);
    // The seventh corner cannot complete a triangle and is dropped, leaving two whole triangles.
    EXPECT_EQ(s->indices.size(), 6u);

    // Two corners make no triangle, yet the result is a valid object: no vertices or subsets, zero
    // extent rather than inverted bounds, and the source still set.
    auto empty = PrepareSurfaceGeometry(g, "st", corners.data(), 2, kUnlimited);
    EXPECT_TRUE(empty->positions.empty());
    EXPECT_TRUE(empty->subsets.empty());
    EXPECT_EQ(empty->extent, glm::vec3(0.0f));
    EXPECT_EQ(empty->source, g);
}

TEST(SurfaceGeometry, OutOfRangeCornersAndPointsSkipTheirTriangle)
{
    auto g = Geometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 7});
    // Second triangle names point 7; a third corner list entry names corner 99.
    const std::vector<uint32_t> corners{0, 1, 2, 3, 4, 5, 0, 1, 99};
    auto s = PrepareSurfaceGeometry(g, "st", corners.data(), corners.size(), kUnlimited);
    // Corner 5 holds point 7 of a 3-point mesh, and corner 99 lies outside the 6-corner array.
    // Each costs its whole triangle, which is counted, and the valid triangle before them is
    // untouched.
    EXPECT_EQ(s->skippedTriangles, 2u);
    EXPECT_EQ(s->indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(s->positions.size(), 3u);
}

TEST(SurfaceGeometry, ZeroNormalWithGeneratedTangentStaysFinite)
{
    auto g = Quad();
    g->normals.assign(4, glm::vec3(0.0f));
    g->texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto s = Prepare(g);
    ASSERT_FALSE(HasNaN(*s));
    for (const PackedAttribute& a : s->attributes) {
        // A zero normal packs to word 0, the same as +Z.
        EXPECT_EQ(a.normal, 0u);
        // The tangent is computed against +Z: it is the texcoord direction.
        EXPECT_EQ(a.tangent, PackTangent({1, 0, 0}, 1.0f));
    }
}

// A wavy n x n grid with per-point normals and "st", as meshes arrive when
// every primvar is per point.
std::shared_ptr<SceneGeometry> WavyGrid(int n)
{
    auto g = std::make_shared<SceneGeometry>();
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            const float z = 0.1f * std::sin(0.7f * x) * std::cos(0.3f * y);
            g->positions.push_back({0.5f * x, 0.25f * y, z});
            g->normals.push_back(glm::normalize(glm::vec3(-0.07f * std::cos(0.7f * x), 0.03f * std::sin(0.3f * y), 1)));
            g->texcoords.push_back({0.1f * x, 0.3f * y});
        }
    }
    // Points in scanline order, used out of order: numbering by first use
    // must still match welding.
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Corners a and b lie on one row, c and d on the next. With n = 6 the first cell is a
            // = 0, b = 1, c = 7, d = 8, and its triangles use the points in the order 0, 1, 8, 7.
            // Vertex 2 is therefore point 8, so vertex numbers differ from point numbers.
            const uint32_t a = static_cast<uint32_t>(y * (n + 1) + x), b = a + 1, c = a + n + 1, d = c + 1;
            g->triangles.insert(g->triangles.end(), {a, b, d, a, d, c});
            // Both triangles of a cell carry the same face number, as a triangulated quad would.
            g->triangleFaces.insert(g->triangleFaces.end(), {y * n + x, y * n + x});
        }
    }
    return g;
}

// Comparing bytes is stricter than comparing floats, since 0 and -0 differ, and it needs no
// equality operator. T must be trivially copyable, and any padding would be compared too.
template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Vertices first .. first + count - 1 of each stream through WriteVertices.
struct WrittenStreams {
    std::vector<glm::vec3> positions;
    std::vector<PackedAttribute> attributes;
    std::vector<PackedExtra> extras;
};
WrittenStreams Written(const SurfaceGeometry& s, uint64_t first, uint64_t count)
{
    WrittenStreams w{std::vector<glm::vec3>(count), std::vector<PackedAttribute>(count),
                     std::vector<PackedExtra>(count)};
    WriteVertices(s, first, count, w.positions.data(), w.attributes.data(), w.extras.data());
    return w;
}

// The same preparation packed on write keeps no streams where the direct
// path packs per point, and writes the kept streams' bytes, whole and for a
// range inside them.
void ExpectPackedOnWriteLike(const SurfaceGeometry& kept, const std::shared_ptr<SceneGeometry>& geometry,
                             const std::string& texcoordName, const uint32_t* corners, size_t count,
                             const GeometryLimits& limits, PrepareOptions options)
{
    // The options come in by value, so this change stays out of the caller's copy.
    options.packOnWrite = true;
    const auto packed = PrepareSurfaceGeometry(geometry, texcoordName, corners, count, limits, options);
    // The test geometries' tangents are generated exactly where a point has none.
    const bool authoredTangents = std::all_of(packed->pointMap.begin(), packed->pointMap.end(),
                                              [&](uint32_t p) { return p < geometry->tangents.size(); });
    const bool perPoint = packed->direct && (!options.tangents || authoredTangents);
    EXPECT_EQ(packed->packOnWrite, perPoint) << "only per-point vertices without generated tangents";
    EXPECT_EQ(packed->positions.empty() && packed->attributes.empty() && packed->extras.empty(), perPoint);
    // VertexCount is needed because the positions array may be empty here although the geometry
    // has vertices.
    ASSERT_EQ(VertexCount(*packed), kept.positions.size());
    EXPECT_EQ(HasExtras(*packed), !kept.extras.empty());
    EXPECT_EQ(packed->indices.empty(), perPoint && !corners) << "a whole mesh keeps the vertex of each point instead";
    const uint64_t indexCount = kept.indices.size();
    std::vector<uint32_t> indices(indexCount);
    // The arguments are the first index, the count, a number added to each index, and the output.
    // This works whether or not the indices are stored.
    WriteIndices(*packed, 0, indexCount, 0, indices.data());
    EXPECT_EQ(indices, kept.indices);
    // Tested both ways round, since the two sides may hold their indices in different forms.
    EXPECT_TRUE(SameIndices(*packed, kept));
    EXPECT_TRUE(SameIndices(kept, *packed));
    if (indexCount > 2) {
        std::vector<uint32_t> rebased(indexCount - 2), expected(indexCount - 2);
        // Starts at index 1, inside a triangle, and adds 5, so neither triangle alignment nor a
        // zero base can be assumed by the writer.
        WriteIndices(*packed, 1, indexCount - 2, 5, rebased.data());
        for (size_t k = 0; k < expected.size(); ++k)
            expected[k] = kept.indices[k + 1] + 5;
        EXPECT_EQ(rebased, expected);
    }
    EXPECT_EQ(packed->pointMap, kept.pointMap);
    EXPECT_EQ(packed->center, kept.center);
    EXPECT_EQ(packed->extent, kept.extent);
    const uint64_t vertices = kept.positions.size();
    const WrittenStreams whole = Written(*packed, 0, vertices);
    EXPECT_EQ(Bytes(whole.positions), Bytes(kept.positions));
    EXPECT_EQ(Bytes(whole.attributes), Bytes(kept.attributes));
    // Without extras the written stream must still be 16 zero bytes for each vertex, the size of
    // one PackedExtra.
    EXPECT_EQ(Bytes(whole.extras), kept.extras.empty() ? std::vector<uint8_t>(vertices * 16, 0) : Bytes(kept.extras));
    // The range below leaves out the first and last vertex. The count is unsigned, so vertices - 2
    // would wrap for a single vertex.
    if (vertices < 3)
        return;
    const WrittenStreams part = Written(*packed, 1, vertices - 2);
    EXPECT_EQ(Bytes(part.positions),
              Bytes(std::vector<glm::vec3>(kept.positions.begin() + 1, kept.positions.end() - 1)));
    EXPECT_EQ(Bytes(part.attributes),
              Bytes(std::vector<PackedAttribute>(kept.attributes.begin() + 1, kept.attributes.end() - 1)));
}

TEST(SurfaceGeometry, DirectPathGivesTheWeldedBytes)
{
    // The two flags say whether the direct path is expected to apply with and without tangents. It
    // needs one vertex for each point, so cases that split a point or skip a triangle turn it off.
    struct Case {
        const char* name;
        std::shared_ptr<SceneGeometry> geometry;
        std::string texcoordName = "st";
        std::vector<uint32_t> corners; // empty: all, in order
        GeometryLimits limits = kUnlimited;
        bool directWithTangents = true;
        bool directWithoutTangents = true;
    };
    std::vector<Case> cases;
    cases.push_back({"per-point normals and st", WavyGrid(6)});
    {
        auto g = WavyGrid(5);
        g->normals.clear();
        cases.push_back({"no normals", g});
    }
    {
        auto g = WavyGrid(5);
        for (size_t p = 0; p < g->positions.size(); ++p)
            g->tangents.push_back({1, 0.01f * p, 0, p % 3 == 0 ? -1.0f : 1.0f});
        cases.push_back({"authored tangents", g});
    }
    {
        auto g = WavyGrid(4);
        for (size_t c = 0; c < g->triangles.size(); ++c)
            g->cornerNormals.push_back(glm::normalize(glm::vec3(0.1f * (c % 3), 0, 1)));
        cases.push_back({"face-varying normals", g, "st", {}, kUnlimited, false, false});
    }
    {
        auto g = WavyGrid(4);
        // The mesh still has its per-point texcoords; the per-corner "st" primvar takes precedence
        // over them, which is why the direct path does not apply.
        for (size_t c = 0; c < g->triangles.size(); ++c)
            g->primvars["st"].push_back({0.01f * c, 0.5f});
        cases.push_back({"face-varying st", g, "st", {}, kUnlimited, false, false});
    }
    cases.push_back({"texcoord set not authored", WavyGrid(4), "uv1"});
    {
        // Triangle (0, 2, 3) is mirrored in texture space against (0, 1, 2):
        // points 0 and 2 get a vertex per handedness when tangents are made.
        auto g = Quad();
        // Twice the signed texture area is 1 for the first triangle and 1 * 0 - 1 * 2 = -2 for the
        // second, hence the opposite handedness.
        g->texcoords = {{0, 0}, {1, 0}, {1, 1}, {2, 0}};
        cases.push_back({"mirrored texcoords", g, "st", {}, kUnlimited, false, true});
    }
    {
        std::vector<uint32_t> odd;
        // Takes the second triangle of each cell. Point 5, at the end of the first row, is in none
        // of them, so this also covers a mesh with an unused point.
        for (uint32_t c = 3; c + 2 < WavyGrid(5)->triangles.size(); c += 6)
            odd.insert(odd.end(), {c, c + 1, c + 2});
        cases.push_back({"subset corner list", WavyGrid(5), "st", odd});
    }
    {
        auto g = WavyGrid(3);
        // Corner 7 belongs to the third triangle, and the grid has only 16 points, so that
        // triangle is skipped.
        g->triangles[7] = 1000;
        cases.push_back({"point out of range", g, "st", {}, kUnlimited, false, false});
    }
    // The grid has 25 points, more than the 12 vertices allowed in a subset, so points shared
    // between subsets need several vertices.
    cases.push_back({"subsets split at the limits", WavyGrid(4), "st", {}, {12, 1u << 20}, false, false});

    for (const Case& c : cases) {
        for (const bool tangents : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (tangents ? ", tangents" : ", no tangents"));
            // Null stands for the whole mesh in order, and the count is then the length of the
            // triangles array.
            const uint32_t* corners = c.corners.empty() ? nullptr : c.corners.data();
            const size_t count = c.corners.empty() ? c.geometry->triangles.size() : c.corners.size();
            // The second option selects the direct path where it is possible; false forces the
            // general welding used as the reference.
            auto general = PrepareSurfaceGeometry(c.geometry, c.texcoordName, corners, count, c.limits,
                                                  {tangents, false});
            auto direct = PrepareSurfaceGeometry(c.geometry, c.texcoordName, corners, count, c.limits,
                                                 {tangents, true});
            EXPECT_FALSE(general->direct);
            EXPECT_EQ(direct->direct, tangents ? c.directWithTangents : c.directWithoutTangents);
            EXPECT_EQ(Bytes(direct->positions), Bytes(general->positions));
            EXPECT_EQ(Bytes(direct->attributes), Bytes(general->attributes));
            EXPECT_EQ(direct->indices, general->indices);
            EXPECT_EQ(direct->pointMap, general->pointMap);
            EXPECT_EQ(Bytes(direct->subsets), Bytes(general->subsets));
            EXPECT_EQ(direct->center, general->center);
            EXPECT_EQ(direct->extent, general->extent);
            EXPECT_EQ(direct->skippedTriangles, general->skippedTriangles);
            ExpectPackedOnWriteLike(*general, c.geometry, c.texcoordName, corners, count, c.limits, {tangents, true});
            // On an empty list the search below would find no tangent, and the check without
            // tangents would pass without testing anything.
            ASSERT_FALSE(general->attributes.empty());
            // Without a reader the tangent words stay 0; with one they are made.
            const bool anyTangent = std::any_of(general->attributes.begin(), general->attributes.end(),
                                                [](const PackedAttribute& a) { return a.tangent != 0; });
            EXPECT_EQ(anyTangent, tangents);
        }
    }
}

// Unpacks two half floats from each word, the low 16 bits first. The colours used in these tests
// are exact as half floats, so they can be compared without a tolerance.
glm::vec4 ExtraColour(const PackedExtra& e)
{
    const glm::vec2 rg = glm::unpackHalf2x16(e.redGreen), ba = glm::unpackHalf2x16(e.blueAlpha);
    return {rg.x, rg.y, ba.x, ba.y};
}

// The second set and the colour travel per vertex, weld like the other
// attributes, take their fallbacks when missing, and give the same bytes on
// the direct path.
TEST(SurfaceGeometry, ExtrasCarryTheSecondSetAndTheColour)
{
    constexpr GeometryLimits limits{1u << 30, 1u << 30, 1u << 30};
    auto prepare = [&](const std::shared_ptr<SceneGeometry>& g, const PrepareOptions& options) {
        return PrepareSurfaceGeometry(g, "st", nullptr, g->triangles.size(), limits, options);
    };
    PrepareOptions extras;
    extras.tangents = false;
    extras.extras = true;
    extras.secondTexcoord = "st1";
    extras.color = "displayColor";

    auto g = WavyGrid(3);
    g->colors["displayColor"] = {glm::vec4(0.25f, 0.5f, 0.75f, 1.0f)};
    PrepareOptions off = extras;
    off.extras = false;
    EXPECT_TRUE(prepare(g, off)->extras.empty()) << "nothing unless asked for";

    // Missing second set: set 1 repeats set 0; a single colour everywhere.
    auto s = prepare(g, extras);
    EXPECT_TRUE(s->direct);
    ASSERT_EQ(s->extras.size(), s->attributes.size());
    for (size_t v = 0; v < s->extras.size(); ++v) {
        EXPECT_EQ(s->extras[v].u1, s->attributes[v].u);
        EXPECT_EQ(s->extras[v].v1, s->attributes[v].v);
        EXPECT_EQ(ExtraColour(s->extras[v]), glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
    }
    PrepareOptions welded = extras;
    welded.direct = false;
    // The same mesh through the general path must give the same extras bytes as the direct one.
    EXPECT_EQ(Bytes(prepare(g, welded)->extras), Bytes(s->extras));
    ExpectPackedOnWriteLike(*s, g, "st", nullptr, g->triangles.size(), limits, extras);

    // No colour set: white.
    g->colors.clear();
    EXPECT_EQ(ExtraColour(prepare(g, extras)->extras.front()), glm::vec4(1.0f));

    // Per-corner extras that differ at point 0 split it, as texcoords do.
    auto quad = Quad();
    // This quad has no "st", so set 0 is (0, 0) throughout and only the second set can split point
    // 0. Corner 3 becomes vertex 3, as in the welding test.
    quad->primvars["st1"] = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0}, {1, 1}, {0, 1}};
    s = prepare(quad, extras);
    EXPECT_FALSE(s->direct);
    EXPECT_EQ(s->positions.size(), 5u);
    EXPECT_EQ(s->extras[3].u1, 0.5f);
    quad = Quad();
    quad->colors["displayColor"] = std::vector<glm::vec4>(6, glm::vec4(1.0f));
    quad->colors["displayColor"][3] = {1, 0, 0, 1};
    s = prepare(quad, extras);
    EXPECT_EQ(s->positions.size(), 5u);
    EXPECT_EQ(ExtraColour(s->extras[3]), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(ExtraColour(s->extras[0]), glm::vec4(1.0f));
    // Equal per-corner extras still weld.
    quad->colors["displayColor"][3] = glm::vec4(1.0f);
    EXPECT_EQ(prepare(quad, extras)->positions.size(), 4u);
}

TEST(SurfaceGeometry, LimitsFromDeviceLimits)
{
    DeviceLimits device;
    device.maxStorageBufferRange = 1u << 27;
    device.minStorageBufferOffsetAlignment = 64;
    GeometryLimits limits = GeometryLimitsFrom(device);
    // One vertex takes 12 bytes of position and 16 of attributes, 28 in all, and the extras add 16
    // to make 44. One alignment step is taken off the range first: (134217728 - 64) / 28 =
    // 4793488. Indices take 4 bytes and use the full range.
    EXPECT_EQ(limits.vertices, ((1u << 27) - 64) / 28);
    EXPECT_EQ(limits.extrasVertices, ((1u << 27) - 64) / 44);
    EXPECT_EQ(limits.indices, (1u << 27) / 4);

    device.maxStorageBufferRange = 16;
    device.minStorageBufferOffsetAlignment = 4; // taken as 16
    limits = GeometryLimitsFrom(device);
    // With the alignment taken as 16, nothing remains of the 16-byte range for vertices, while 16
    // / 4 = 4 indices still fit.
    EXPECT_EQ(limits.vertices, 0u);
    EXPECT_EQ(limits.indices, 4u);
}

} // namespace
} // namespace vynengine
