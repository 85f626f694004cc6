// Mesh geometry: triangulation and malformed topology, per-corner normals and
// texture coordinates by interpolation, smooth normals of skinned meshes,
// and the points update.

#include "MeshGeometry.h"

#include <pxr/gf/vec2d.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>

#include <gtest/gtest.h>

#include <climits>

using namespace pxr;

namespace {

TfToken const kFaceVarying("faceVarying");
TfToken const kUniform("uniform");
TfToken const kConstant("constant");
// Shorthand for the mode that most tests pass; the faceted one is spelt out where it matters.
HdTavikGeneratedNormals const kSmooth = HdTavikGeneratedNormals::Smooth;

// The points run counter-clockwise seen from +z, so a right-handed face over them in this order
// faces +z.
VtArray<GfVec3f> UnitSquarePoints()
{
    return {GfVec3f(0, 0, 0), GfVec3f(1, 0, 0), GfVec3f(1, 1, 0), GfVec3f(0, 1, 0)};
}

// One face over points 0 to 3. Its fan has the corners 0, 1, 2 and 0, 2, 3, and the six-element
// expectations in the colour and texture coordinate tests follow that order.
HdTavikMeshTopology Quad(char const* orientation = "rightHanded")
{
    return {VtIntArray{4}, VtIntArray{0, 1, 2, 3}, TfToken(orientation)};
}

// The smallest primvar list that builds a mesh. Tests append further primvars to the result.
HdTavikPrimvarList Points(VtArray<GfVec3f> const& points)
{
    return {{TfToken("points"), VtValue(points), TfToken("vertex")}};
}

// Two triangles side by side: face 0 in the xy plane, face 1 in the xz plane.
struct TwoFaces {
    // The index list shares points 0 and 2 between the faces, while point 1 is on face 0 only and
    // point 3 on face 1 only. The edges (0, 1, 0) and (0, 0, 1) of face 1 cross to +x, and face 0
    // faces +z. The empty orientation token counts as right-handed.
    HdTavikMeshTopology topology{VtIntArray{3, 3}, VtIntArray{0, 1, 2, 0, 2, 3}, TfToken()};
    VtArray<GfVec3f> points{GfVec3f(0, 0, 0), GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)};
};

} // namespace

TEST(MeshGeometry, Triangulation)
{
    // The faces vector gives, for each triangle, the index of the mesh face it came from.
    struct Case {
        char const* name;
        HdTavikMeshTopology topology;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> faces;
    };
    // Six points so that every index below 6 is valid.
    VtArray<GfVec3f> const points(6, GfVec3f(0));
    // A face of n vertices gives n - 2 triangles around its first vertex, and left-handed faces
    // swap the last two corners of each. The two-vertex face uses up indices 3 and 4 without a
    // triangle, so the next face starts at offset 5. A malformed topology loses all its triangles,
    // not just those of the bad face. The INT_MAX counts add up to 4294967300, which a 32-bit sum
    // would wrap to 4, seemingly within the six indices.
    Case const cases[] = {
        {"quad, right-handed", Quad(), {0, 1, 2, 0, 2, 3}, {0, 0}},
        {"quad, left-handed", Quad("leftHanded"), {0, 2, 1, 0, 3, 2}, {0, 0}},
        {"pentagon fan", {VtIntArray{5}, VtIntArray{0, 1, 2, 3, 4}, TfToken()}, {0, 1, 2, 0, 2, 3, 0, 3, 4}, {0, 0, 0}},
        {"two-vertex face only advances", {VtIntArray{3, 2, 3}, VtIntArray{0, 1, 2, 3, 4, 3, 4, 5}, TfToken()},
         {0, 1, 2, 3, 4, 5}, {0, 2}},
        {"zero-vertex face", {VtIntArray{0, 3}, VtIntArray{0, 1, 2}, TfToken()}, {0, 1, 2}, {1}},
        {"negative count", {VtIntArray{3, -1, 3}, VtIntArray{0, 1, 2, 3, 4, 5}, TfToken()}, {}, {}},
        {"counts past the indices", {VtIntArray{3, 4}, VtIntArray{0, 1, 2, 3, 4, 5}, TfToken()}, {}, {}},
        {"index equal to the point count", {VtIntArray{3}, VtIntArray{0, 1, 6}, TfToken()}, {}, {}},
        {"negative index", {VtIntArray{3}, VtIntArray{0, -1, 2}, TfToken()}, {}, {}},
        // Counts whose sum wraps a 32-bit int must still be caught.
        {"counts summing past INT_MAX", {VtIntArray{3, INT_MAX, INT_MAX, 3}, VtIntArray{0, 1, 2, 0, 1, 2}, TfToken()},
         {}, {}},
        {"no faces", {VtIntArray{}, VtIntArray{}, TfToken()}, {}, {}},
    };
    for (Case const& c : cases) {
        auto geometry = HdTavikBuildMeshGeometry(c.topology, Points(points), kSmooth);
        EXPECT_EQ(geometry->indices, c.indices) << c.name;
        EXPECT_EQ(geometry->triangleFaces, c.faces) << c.name;
        // Corner normals stay parallel to the indices, so a refused topology has none of either.
        EXPECT_EQ(geometry->cornerNormals.size(), c.indices.size()) << c.name;
        // The points are kept even when the topology is refused.
        EXPECT_EQ(geometry->positions.size(), points.size()) << c.name;
    }
}

TEST(MeshGeometry, PointsReadAsFloatOrDouble)
{
    // The values have exact float representations, so the comparison below can be exact after
    // narrowing from double.
    HdTavikPrimvarList doubles{{TfToken("points"), VtValue(VtArray<GfVec3d>{GfVec3d(0.5, 1.25, -2)}), TfToken()}};
    // The empty topology shows that points are read independently of faces.
    auto geometry = HdTavikBuildMeshGeometry({}, doubles, kSmooth);
    ASSERT_EQ(geometry->positions.size(), 1u);
    EXPECT_EQ(geometry->positions[0], glm::vec3(0.5f, 1.25f, -2.0f));

    // The last value is a lone float and no array: a primvar of the wrong type is treated like one
    // without points.
    for (VtValue const& empty : {VtValue(VtArray<GfVec3f>()), VtValue(VtArray<GfVec3d>()), VtValue(1.0f)}) {
        HdTavikPrimvarList primvars{{TfToken("points"), empty, TfToken()}};
        // Without points a triangle's indices are out of range: no triangles.
        auto none = HdTavikBuildMeshGeometry(Quad(), primvars, kSmooth);
        EXPECT_TRUE(none->positions.empty());
        EXPECT_TRUE(none->indices.empty());
    }
}

TEST(MeshGeometry, CornerNormalsFollowTheNormalsInterpolation)
{
    TwoFaces mesh;
    glm::vec3 const faceZ(0, 0, 1);  // face 0
    glm::vec3 const faceX(1, 0, 0);  // face 1: (0,0,0) (0,1,0) (0,0,1)
    // All three have length one (0.36 + 0.64), so the expectations hold whether or not the normals
    // are normalised on the way. They match the authored values in the cases below.
    glm::vec3 const a(0.6f, 0.8f, 0), b(0, 0.6f, 0.8f), c(0.8f, 0, 0.6f);
    // Both triangles have the same area, so neither weighs more in the sum.
    glm::vec3 const shared = glm::normalize(faceZ + faceX); // points 0 and 2, on both faces
    struct Case {
        char const* name;
        VtArray<GfVec3f> normals;
        TfToken interpolation;
        std::vector<glm::vec3> expected;
    };
    // The six corners use points 0, 1, 2, 0, 2, 3. Vertex normals are picked by those numbers,
    // faceVarying ones by the corner's place 0 to 5, uniform ones by face. With four faceVarying
    // normals, corner 3 still has one and corners 4 and 5 fall back. The fallback for a missing
    // element is the normal of the corner's own face, not a smooth one.
    Case const cases[] = {
        {"none authored: smooth point normals", {}, TfToken(), {shared, faceZ, shared, shared, shared, faceX}},
        {"uniform: one per face", {GfVec3f(0.6f, 0.8f, 0), GfVec3f(0, 0.6f, 0.8f)}, kUniform, {a, a, a, b, b, b}},
        {"constant", {GfVec3f(0.6f, 0.8f, 0)}, kConstant, {a, a, a, a, a, a}},
        {"vertex, by point index", {GfVec3f(0.6f, 0.8f, 0), GfVec3f(0, 0.6f, 0.8f), GfVec3f(0.8f, 0, 0.6f)}, TfToken("vertex"),
         // point 3 has no normal: its corner takes the face normal
         {a, b, c, a, c, faceX}},
        {"faceVarying, by face-vertex index", {GfVec3f(0.6f, 0.8f, 0), GfVec3f(0, 0.6f, 0.8f), GfVec3f(0.8f, 0, 0.6f), GfVec3f(0.6f, 0.8f, 0)},
         kFaceVarying, {a, b, c, a, faceX, faceX}},
        {"uniform, too short", {GfVec3f(0.6f, 0.8f, 0)}, kUniform, {a, a, a, faceX, faceX, faceX}},
    };
    for (Case const& c : cases) {
        HdTavikPrimvarList primvars = Points(mesh.points);
        // The primvar is left out altogether when the case has no normals, which is what triggers
        // generated ones.
        if (!c.normals.empty()) {
            primvars.push_back({TfToken("normals"), VtValue(c.normals), c.interpolation});
        }
        auto geometry = HdTavikBuildMeshGeometry(mesh.topology, primvars, kSmooth);
        ASSERT_EQ(geometry->cornerNormals.size(), 6u) << c.name;
        for (size_t i = 0; i < 6; ++i) {
            // Compared by distance because normalising may round the last digits.
            EXPECT_NEAR(glm::distance(geometry->cornerNormals[i], c.expected[i]), 0.0f, 1e-6f) << c.name << " corner " << i;
        }
        // Copied as read; generated per point when none are authored.
        EXPECT_EQ(geometry->normals.size(), c.normals.empty() ? mesh.points.size() : c.normals.size()) << c.name;
    }
}

TEST(MeshGeometry, DegenerateTrianglesFacePlusZ)
{
    // Points on one line give a zero cross product, which has no direction to normalise. The
    // fallback keeps NaN out of the normals.
    VtArray<GfVec3f> const collinear{GfVec3f(0, 0, 0), GfVec3f(1, 0, 0), GfVec3f(2, 0, 0)};
    auto geometry = HdTavikBuildMeshGeometry({VtIntArray{3}, VtIntArray{0, 1, 2}, TfToken()}, Points(collinear), kSmooth);
    for (glm::vec3 const& n : geometry->cornerNormals) {
        EXPECT_EQ(n, glm::vec3(0, 0, 1));
    }
    // Generated smooth normals: zero sums become +z too.
    ASSERT_EQ(geometry->normals.size(), 3u);
    EXPECT_EQ(geometry->normals[0], glm::vec3(0, 0, 1));
}

TEST(MeshGeometry, MeshesWithoutNormalsGetSmoothNormals)
{
    TwoFaces mesh;
    // Nothing in this call says that the mesh is skinned: the smooth mode alone decides.
    auto skinned = HdTavikBuildMeshGeometry(mesh.topology, Points(mesh.points), kSmooth);
    ASSERT_EQ(skinned->normals.size(), 4u);
    // Points 0 and 2 are shared by both faces: the normalised sum of +z and +x
    // (both triangles have area 1/2).
    float const h = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(glm::distance(skinned->normals[0], glm::vec3(h, 0, h)), 0.0f, 1e-6f);
    // Points 1 and 3 lie on one face each and so take that face's normal unchanged.
    EXPECT_NEAR(glm::distance(skinned->normals[1], glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(skinned->normals[3], glm::vec3(1, 0, 0)), 0.0f, 1e-6f);
    // Corners take the smooth normals (vertex interpolation).
    EXPECT_NEAR(glm::distance(skinned->cornerNormals[0], glm::vec3(h, 0, h)), 0.0f, 1e-6f);
}

TEST(MeshGeometry, FacetedMeshesWithoutNormalsTakeTheirFaceNormals)
{
    TwoFaces mesh;
    auto faceted = HdTavikBuildMeshGeometry(mesh.topology, Points(mesh.points), HdTavikGeneratedNormals::Faceted);
    // Faceted normals exist per corner only. The per-point array stays empty, yet the flag below
    // still tells them apart from authored normals.
    EXPECT_TRUE(faceted->normals.empty());
    EXPECT_TRUE(faceted->generatedNormals);
    // Points 0 and 2 appear in both faces with a different normal in each, which one normal per
    // point could not express.
    std::vector<glm::vec3> const perFace{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(faceted->cornerNormals, perFace);
    // Moved points keep the faces apart.
    VtArray<GfVec3f> moved(mesh.points);
    // Face 1 now has the edges (0, 1, 0) and (1, 0, 1) from point 0, whose cross product is (1, 0,
    // -1).
    moved[3] = GfVec3f(1, 0, 1);
    // The mode is passed again on every update. No normals are in the list, so they are generated
    // afresh from the moved points.
    auto updated = HdTavikUpdateMeshPoints(*faceted, Points(moved), false, HdTavikGeneratedNormals::Faceted);
    ASSERT_NE(updated, nullptr);
    EXPECT_TRUE(updated->normals.empty());
    glm::vec3 const tilted = glm::normalize(glm::vec3(1, 0, -1));
    // Face 0 does not use point 3, so its normal is unchanged even at the points it shares with
    // the tilted face.
    EXPECT_EQ(updated->cornerNormals[0], glm::vec3(0, 0, 1));
    EXPECT_NEAR(glm::distance(updated->cornerNormals[5], tilted), 0.0f, 1e-6f);
}

TEST(MeshGeometry, GeneratedNormalsFollowTheSubdivisionScheme)
{
    struct Case {
        char const* scheme;
        bool skinned;
        HdTavikGeneratedNormals expected;
    };
    // The scheme decides only for meshes that are not skinned: "none" and "bilinear" are faceted
    // there, the rest smooth. Skinned meshes are smooth under those two schemes as well.
    Case const cases[] = {
        {"catmullClark", false, kSmooth},
        {"loop", false, kSmooth},
        {"", false, kSmooth}, // the schema's fallback, catmullClark
        {"none", false, HdTavikGeneratedNormals::Faceted},
        {"bilinear", false, HdTavikGeneratedNormals::Faceted},
        {"none", true, kSmooth},
        {"bilinear", true, kSmooth},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(HdTavikGeneratedNormalsFor(TfToken(c.scheme), c.skinned), c.expected)
            << "'" << c.scheme << "'" << (c.skinned ? ", skinned" : "");
    }
}

TEST(MeshGeometry, TexcoordSetsPerCornerAsAuthored)
{
    HdTavikPrimvarList primvars = Points(UnitSquarePoints());
    // faceVarying: element per face-vertex; the quad's corners use 0,1,2 and 0,2,3.
    primvars.push_back({TfToken("uv1"), VtValue(VtArray<GfVec2f>{GfVec2f(0.25f, 0.75f), GfVec2f(1, 0), GfVec2f(1, 1)}), kFaceVarying});
    // A single constant element is repeated for all six corners, unlike a constant colour, which
    // is stored once.
    primvars.push_back({TfToken("st"), VtValue(VtArray<GfVec2f>{GfVec2f(0.5f, 0.5f)}), kConstant});
    primvars.push_back({TfToken("st"), VtValue(VtArray<GfVec2f>{GfVec2f(9, 9)}), kConstant}); // first wins
    // Neither this set nor the empty one below is taken up: double-precision pairs are not read as
    // texture coordinates, and a set without elements is skipped. That leaves two sets.
    primvars.push_back({TfToken("doubles"), VtValue(VtArray<GfVec2d>{GfVec2d(0, 0)}), kConstant});
    primvars.push_back({TfToken("empty"), VtValue(VtArray<GfVec2f>()), kConstant});
    auto geometry = HdTavikBuildMeshGeometry(Quad(), primvars, kSmooth);

    ASSERT_EQ(geometry->texcoordSets.size(), 2u);
    EXPECT_EQ(geometry->texcoordSets.begin()->first, "st"); // ordered by name
    // Traced through the quad: corners 0 to 5 read face-vertices 0, 1, 2, 0, 2, 3, so the fourth
    // repeats the first value and the last one finds nothing.
    std::vector<glm::vec2> const& uv1 = geometry->texcoordSets.at("uv1");
    // st keeps USD's orientation ((0, 0) the image's bottom-left); face-vertex
    // 3 has no element: (0, 0).
    std::vector<glm::vec2> const expected{{0.25f, 0.75f}, {1, 0}, {1, 1}, {0.25f, 0.75f}, {1, 1}, {0, 0}};
    EXPECT_EQ(uv1, expected);
    EXPECT_EQ(geometry->texcoordSets.at("st"), std::vector<glm::vec2>(6, glm::vec2(0.5f, 0.5f)));
}

// Colours: three or four floats, per corner by interpolation, one value
// when constant; points and normals are not colours.
TEST(MeshGeometry, ColourSetsPerCornerOrOneValue)
{
    HdTavikPrimvarList primvars = Points(UnitSquarePoints());
    // Normals and points have the same value type as an rgb colour, so they can only be told apart
    // by name.
    primvars.push_back({TfToken("normals"), VtValue(VtArray<GfVec3f>(4, GfVec3f(0, 0, 1))), TfToken("vertex")});
    primvars.push_back({TfToken("displayColor"),
                        VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)}),
                        TfToken("vertex")});
    // A constant set keeps one value however many corners the mesh has, so a reader must check the
    // size before indexing by corner.
    primvars.push_back({TfToken("Cd"), VtValue(VtArray<GfVec4f>{GfVec4f(0.1f, 0.2f, 0.3f, 0.4f)}), kConstant});
    // Two elements for four face-vertices: corners 0 and 3 read the first, corner 1 the second,
    // and corners 2, 4 and 5 find none and turn white.
    primvars.push_back({TfToken("tint"), VtValue(VtArray<GfVec3f>{GfVec3f(0.5f), GfVec3f(1.0f)}), kFaceVarying});
    // A single float per element is not a colour, so this primvar gives no set and the count below
    // stays at three.
    primvars.push_back({TfToken("heat"), VtValue(VtArray<float>{1.0f}), kConstant});
    auto geometry = HdTavikBuildMeshGeometry(Quad(), primvars, kSmooth);

    ASSERT_EQ(geometry->colorSets.size(), 3u);
    // Point 3 has no element: white.
    std::vector<glm::vec4> const vertexColours{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                               {1, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    // Rgb elements get alpha 1 when there is no displayOpacity, and so does the white used for a
    // missing element.
    EXPECT_EQ(geometry->colorSets.at("displayColor"), vertexColours);
    EXPECT_EQ(geometry->colorSets.at("Cd"), std::vector<glm::vec4>{glm::vec4(0.1f, 0.2f, 0.3f, 0.4f)});
    std::vector<glm::vec4> const faceVertexColours{{0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                                                   {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    EXPECT_EQ(geometry->colorSets.at("tint"), faceVertexColours);
}

// displayOpacity is the alpha of rgb colour sets interpolated as it is;
// rgba sets keep their own alpha.
TEST(MeshGeometry, DisplayOpacityBecomesTheAlphaOfRgbColourSets)
{
    struct Case {
        const char* name;
        TfToken colourInterpolation;
        TfToken opacityInterpolation;
        VtArray<float> opacity;
        // Has one entry per corner, or a single entry when the colour itself is constant.
        std::vector<float> alphas; // of displayColor, per corner
    };
    TfToken const kVertex("vertex");
    // Opacity applies only when it is interpolated like the colour, with varying and vertex
    // counting as the same. In the last case it is constant on a vertex colour, so the 0.5 is
    // ignored and the corners stay opaque. Per-point opacity follows the corners' points 0, 1, 2,
    // 0, 2, 3.
    Case const cases[] = {
        // Point 3 has no opacity element: opaque.
        {"per point", kVertex, kVertex, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f, 0.1f, 0.3f, 1}},
        {"varying matches vertex", kVertex, TfToken("varying"), {0.1f, 0.2f, 0.3f, 0.4f},
         {0.1f, 0.2f, 0.3f, 0.1f, 0.3f, 0.4f}},
        {"constant", kConstant, kConstant, {0.25f}, {0.25f}},
        {"other interpolation", kVertex, kConstant, {0.5f}, {1, 1, 1, 1, 1, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HdTavikPrimvarList primvars = Points(UnitSquarePoints());
        // Four elements are given even in the constant case, where only one value is to come out.
        primvars.push_back({TfToken("displayColor"), VtValue(VtArray<GfVec3f>(4, GfVec3f(0.5f))), c.colourInterpolation});
        primvars.push_back({TfToken("displayOpacity"), VtValue(c.opacity), c.opacityInterpolation});
        // Uses the opacity's own interpolation, so the two match in every case and only the
        // colour's having four components keeps its alpha in place.
        primvars.push_back({TfToken("Cd"), VtValue(VtArray<GfVec4f>(4, GfVec4f(0.5f, 0.5f, 0.5f, 0.75f))),
                            c.opacityInterpolation});
        auto geometry = HdTavikBuildMeshGeometry(Quad(), primvars, kSmooth);
        std::vector<float> alphas;
        for (glm::vec4 const& colour : geometry->colorSets.at("displayColor")) {
            // The opacity goes into alpha alone; the colour is not multiplied by it.
            EXPECT_EQ(glm::vec3(colour), glm::vec3(0.5f));
            alphas.push_back(colour.a);
        }
        EXPECT_EQ(alphas, c.alphas);
        for (glm::vec4 const& colour : geometry->colorSets.at("Cd")) {
            EXPECT_EQ(colour.a, 0.75f) << "rgba keeps its alpha";
        }
        // The opacity is folded into the other sets and does not become one itself.
        EXPECT_EQ(geometry->colorSets.count("displayOpacity"), 0u);
    }
}

TEST(MeshGeometry, TexcoordSetsExistEmptyWithoutTriangles)
{
    HdTavikPrimvarList primvars = Points(UnitSquarePoints());
    primvars.push_back({TfToken("st"), VtValue(VtArray<GfVec2f>{GfVec2f(0, 0)}), kConstant});
    // The count of -1 makes the topology malformed, so there are no triangles and no corners to
    // fill.
    auto geometry = HdTavikBuildMeshGeometry({VtIntArray{-1}, VtIntArray{}, TfToken()}, primvars, kSmooth);
    // The set is still listed by name, so a lookup finds it; only its values are missing, even
    // though the primvar has a valid constant element.
    ASSERT_EQ(geometry->texcoordSets.count("st"), 1u);
    EXPECT_TRUE(geometry->texcoordSets.at("st").empty());
}

TEST(MeshGeometry, PointsUpdateKeepsTrianglesAndRebuildsCornerNormals)
{
    TwoFaces mesh;
    HdTavikPrimvarList primvars = Points(mesh.points);
    primvars.push_back({TfToken("st"), VtValue(VtArray<GfVec2f>{GfVec2f(0.5f, 0.5f)}), kConstant});
    // Built with a texture coordinate set so that the update has something besides the triangles
    // to carry over.
    auto old = HdTavikBuildMeshGeometry(mesh.topology, primvars, kSmooth);

    // Lift point 3 so that face 1 tilts; scale the rest.
    VtArray<GfVec3f> moved{GfVec3f(0, 0, 0), GfVec3f(2, 0, 0), GfVec3f(0, 2, 0), GfVec3f(0, -1, 1)};
    // The third argument says whether authored normals changed. It is false here, yet the normals
    // are still regenerated, since the list has none and the old ones were generated.
    auto updated = HdTavikUpdateMeshPoints(*old, Points(moved), false, kSmooth);
    ASSERT_NE(updated, nullptr);
    // Triangles and texture coordinates are carried over from the old geometry: the list passed to
    // the update has no "st" at all.
    EXPECT_EQ(updated->indices, old->indices);
    EXPECT_EQ(updated->texcoordSets, old->texcoordSets);
    EXPECT_EQ(updated->positions[1], glm::vec3(2, 0, 0));
    // The generated normals follow the points: point 1 lies on face 0 only,
    // point 3 on face 1 only; corners 1 and 5 are theirs.
    glm::vec3 const tilted = glm::normalize(glm::cross(glm::vec3(0, 2, 0), glm::vec3(0, -1, 1)));
    EXPECT_EQ(updated->normals[1], glm::vec3(0, 0, 1));
    EXPECT_NEAR(glm::distance(updated->normals[3], tilted), 0.0f, 1e-6f);
    EXPECT_EQ(updated->cornerNormals[1], glm::vec3(0, 0, 1));
    EXPECT_NEAR(glm::distance(updated->cornerNormals[5], tilted), 0.0f, 1e-6f);
    // Shows the weighting by area: the edge cross products at point 0 are (0, 0, 4) for face 0 and
    // (2, 0, 0) for face 1, and they are summed before normalising. An unweighted sum would give
    // (1, 0, 1) instead.
    EXPECT_NEAR(glm::distance(updated->normals[0], glm::normalize(glm::vec3(2, 0, 4))), 0.0f, 1e-6f);
    // The source geometry is untouched.
    EXPECT_EQ(old->positions[1], glm::vec3(1, 0, 0));

    // With the normals hint, uniform normals are read anew and used per face.
    HdTavikPrimvarList withNormals = Points(moved);
    // One normal per face, chosen to differ from the generated ones so that the check can tell
    // which were used.
    withNormals.push_back({TfToken("normals"), VtValue(VtArray<GfVec3f>{GfVec3f(0, 1, 0), GfVec3f(1, 0, 0)}), kUniform});
    auto renormalled = HdTavikUpdateMeshPoints(*old, withNormals, true, kSmooth);
    ASSERT_NE(renormalled, nullptr);
    EXPECT_EQ(renormalled->normals.size(), 2u);
    // Corner 0 belongs to face 0 and corner 5 to face 1, so each reads its own element. The update
    // can do this without being handed the topology again.
    EXPECT_EQ(renormalled->cornerNormals[0], glm::vec3(0, 1, 0));
    EXPECT_EQ(renormalled->cornerNormals[5], glm::vec3(1, 0, 0));
    // Without the hint the old normals stay.
    EXPECT_EQ(HdTavikUpdateMeshPoints(*old, withNormals, false, kSmooth)->normals, old->normals);
}

TEST(MeshGeometry, PointsUpdateRefusesWhatItCannotDoAlone)
{
    TwoFaces mesh;
    auto old = HdTavikBuildMeshGeometry(mesh.topology, Points(mesh.points), kSmooth);
    // Drops point 3, which face 1 still refers to. A changed point count is refused, since the
    // kept indices would reach past the new points.
    VtArray<GfVec3f> fewer(mesh.points.begin(), mesh.points.begin() + 3);
    // A null result means that the points alone are not enough and the caller has to build the
    // geometry from the topology again.
    EXPECT_EQ(HdTavikUpdateMeshPoints(*old, Points(fewer), false, kSmooth), nullptr);

    HdTavikPrimvarList faceVarying = Points(mesh.points);
    // One normal for each of the six face-vertices, so the array itself is complete. It is the
    // faceVarying interpolation that the update declines, whereas it accepts uniform normals in
    // the test above.
    faceVarying.push_back({TfToken("normals"), VtValue(VtArray<GfVec3f>(6, GfVec3f(0, 0, 1))), kFaceVarying});
    EXPECT_EQ(HdTavikUpdateMeshPoints(*old, faceVarying, true, kSmooth), nullptr);
}
