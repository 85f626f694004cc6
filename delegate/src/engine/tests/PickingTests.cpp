#include "Picking.h"

#include "vynengine/SkinData.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace vynengine {
namespace {

// A unit quad in the plane z = 0: triangles (0, 1, 2) and (0, 2, 3) share the
// diagonal from (0, 0) to (1, 1).
std::shared_ptr<SceneGeometry> PickQuad()
{
    auto g = std::make_shared<SceneGeometry>();
    g->positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    g->triangles = {0, 1, 2, 0, 2, 3};
    return g;
}

SceneMesh Mesh(std::shared_ptr<const SceneGeometry> geometry, glm::mat4 transform = glm::mat4(1.0f))
{
    SceneMesh mesh;
    mesh.geometry = std::move(geometry);
    mesh.transform = transform;
    mesh.instanceId = 4;
    mesh.primId = 9;
    return mesh;
}

std::vector<PickHit> Pick(const Scene& scene, glm::vec3 origin, glm::vec3 direction, std::set<std::string> paths,
                          const glm::mat4* frustum = nullptr, uint64_t* skipped = nullptr)
{
    return PickScene(scene, origin, direction, paths, frustum, skipped);
}

TEST(Picking, CullStylesDropTheFacesFramesDoNotDraw)
{
    // The quad faces +z; a mirroring transform turns it to face -z.
    struct Case {
        CullStyle style;
        bool doubleSided;
        bool mirrored;
        bool front, back; // hit from +z, hit from -z
    };
    const Case cases[] = {
        {CullStyle::NoOpinion, false, false, true, true},
        {CullStyle::Nothing, false, false, true, true},
        {CullStyle::Back, false, false, true, false},
        {CullStyle::Back, true, false, true, false},
        {CullStyle::Front, false, false, false, true},
        {CullStyle::BackUnlessDoubleSided, false, false, true, false},
        {CullStyle::BackUnlessDoubleSided, true, false, true, true},
        {CullStyle::BackUnlessDoubleSided, false, true, false, true},
        {CullStyle::Front, false, true, true, false},
    };
    for (const Case& c : cases) {
        Scene scene;
        SceneMesh mesh = Mesh(PickQuad(), c.mirrored ? glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) : glm::mat4(1.0f));
        mesh.doubleSided = c.doubleSided;
        scene.meshes["/quad"] = mesh;
        const auto hit = [&](float z) {
            return !PickScene(scene, {0.8f, 0.2f, z}, {0, 0, z > 0 ? -1.0f : 1.0f}, {"/quad"}, nullptr, nullptr,
                              c.style)
                        .empty();
        };
        SCOPED_TRACE(::testing::Message() << "style " << static_cast<int>(c.style) << (c.doubleSided ? " two" : " one")
                                          << "-sided" << (c.mirrored ? ", mirrored" : ""));
        EXPECT_EQ(hit(5.0f), c.front);
        EXPECT_EQ(hit(-5.0f), c.back);
    }
}

TEST(Picking, RayCasesAgainstOneQuad)
{
    Scene scene;
    scene.meshes["/quad"] = Mesh(PickQuad());
    struct Case {
        const char* name;
        glm::vec3 origin, direction;
        std::vector<uint32_t> triangles;
    };
    const Case cases[] = {
        {"inside the first triangle", {0.8f, 0.2f, 5}, {0, 0, -1}, {0}},
        {"on the shared diagonal", {0.5f, 0.5f, 5}, {0, 0, -1}, {0, 1}},
        {"from behind (both faces count)", {0.2f, 0.8f, -5}, {0, 0, 1}, {1}},
        {"quad behind the origin", {0.2f, 0.8f, -5}, {0, 0, -1}, {}},
        {"parallel to the plane", {-1, 0.5f, 0}, {1, 0, 0}, {}},
        {"beside the quad", {2, 2, 5}, {0, 0, -1}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> triangles;
        for (const PickHit& hit : Pick(scene, c.origin, c.direction, {"/quad"}))
            triangles.push_back(hit.triangle);
        std::sort(triangles.begin(), triangles.end());
        EXPECT_EQ(triangles, c.triangles) << c.name;
    }

    const auto hits = Pick(scene, {0.8f, 0.2f, 5}, {0, 0, -1}, {"/quad"});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, "/quad");
    EXPECT_EQ(hits[0].instanceId, 4);
    EXPECT_EQ(hits[0].primId, 9);
    EXPECT_FLOAT_EQ(hits[0].distance, 5.0f);
    EXPECT_NEAR(glm::length(hits[0].position - glm::vec3(0.8f, 0.2f, 0)), 0.0f, 1e-6f);
    EXPECT_EQ(hits[0].normal, glm::vec3(0, 0, 1));
}

TEST(Picking, CandidatesVisibilityTransformsAndOrder)
{
    Scene scene;
    scene.meshes["/near"] = Mesh(PickQuad(), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2)));
    scene.meshes["/far"] = Mesh(PickQuad());
    SceneMesh hidden = Mesh(PickQuad(), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 3)));
    hidden.visible = false;
    scene.meshes["/hidden"] = hidden;
    scene.meshes["/empty"] = Mesh(nullptr);

    EXPECT_TRUE(Pick(scene, {0.8f, 0.2f, 5}, {0, 0, -1}, {}).empty());
    EXPECT_TRUE(Pick(scene, {0.8f, 0.2f, 5}, {0, 0, -1}, {"/hidden", "/empty"}).empty());

    const auto hits = Pick(scene, {0.8f, 0.2f, 5}, {0, 0, -1}, {"/far", "/near", "/hidden"});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].path, "/near");
    EXPECT_FLOAT_EQ(hits[0].distance, 3.0f);
    EXPECT_EQ(hits[1].path, "/far");
    // Only listed meshes are reported.
    EXPECT_EQ(Pick(scene, {0.8f, 0.2f, 5}, {0, 0, -1}, {"/far"}).size(), 1u);
}

TEST(Picking, RegionTest)
{
    // Orthographic-like region: clip = world, so x, y in [-1, 1] and z in
    // [0, 1] are inside.
    const glm::mat4 region(1.0f);
    Scene scene;
    auto g = std::make_shared<SceneGeometry>();
    g->positions = {{0.5f, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, {3, 3, 0.5f},   // partly inside, off the ray
                    {0.5f, 0.5f, 2}, {0.9f, 0.5f, 2}, {0.9f, 0.9f, 2},  // beyond the far plane
                    {-2, -0.9f, 0.5f}, {2, 3, 0.5f}, {-1.9f, -0.8f, 0.5f}}; // thin diagonal sliver
    g->triangles = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    scene.meshes["/m"] = Mesh(g);
    const glm::vec3 origin(-0.5f, -0.5f, 5);
    const auto hits = Pick(scene, origin, {0, 0, -1}, {"/m"}, &region);
    std::vector<uint32_t> triangles;
    for (const PickHit& hit : hits)
        triangles.push_back(hit.triangle);
    std::sort(triangles.begin(), triangles.end());
    EXPECT_EQ(triangles, (std::vector<uint32_t>{0, 2}));
    for (const PickHit& hit : hits) {
        const glm::vec3 centroid = (g->positions[3 * hit.triangle] + g->positions[3 * hit.triangle + 1] +
                                    g->positions[3 * hit.triangle + 2]) /
                                   3.0f;
        EXPECT_EQ(hit.position, centroid);
        EXPECT_FLOAT_EQ(hit.distance, glm::length(centroid - origin));
    }

    // A vertex on the camera plane (w = 0) rules the triangle out.
    glm::mat4 perspective(1.0f);
    perspective[2][3] = 1.0f; // w = z
    perspective[3][3] = 0.0f;
    auto flat = std::make_shared<SceneGeometry>();
    flat->positions = {{0.1f, 0.1f, 0}, {0.2f, 0.1f, 1}, {0.1f, 0.2f, 1}};
    flat->triangles = {0, 1, 2};
    scene.meshes["/m"] = Mesh(flat);
    EXPECT_TRUE(Pick(scene, {5, 5, 5}, {0, 0, -1}, {"/m"}, &perspective).empty());
}

TEST(Picking, ClipPlanesCutAwayWhatTheyHide)
{
    // A unit quad at z = 0 in front of a wider one at z = -1. One plane keeps
    // x <= 0.5 (the right half of both is gone), others cut by depth.
    Scene scene;
    scene.meshes["/front"] = Mesh(PickQuad());
    scene.meshes["/back"] = Mesh(PickQuad(), glm::translate(glm::mat4(1.0f), glm::vec3(-1, -1, -1)) *
                                             glm::scale(glm::mat4(1.0f), glm::vec3(3, 3, 1)));
    const std::vector<glm::vec4> keepLeft = {{-1, 0, 0, 0.5f}};
    struct Case {
        const char* name;
        float x;
        std::vector<glm::vec4> planes;
        std::vector<std::string> hits; // nearest first
    };
    const Case cases[] = {
        {"no planes", 0.8f, {}, {"/front", "/back"}},
        {"the kept half", 0.2f, keepLeft, {"/front", "/back"}},
        {"the cut half, and the back behind it", 0.8f, keepLeft, {}},
        {"a plane cutting nothing", 0.8f, {{0, 0, 1, 5}}, {"/front", "/back"}},
        {"everything cut", 0.2f, {{0, 0, 1, -5}}, {}},
        {"two planes, the second cuts", 0.2f, {{0, 0, 1, 5}, {0, 0, -1, -0.5f}}, {"/back"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        for (const PickHit& hit :
             PickScene(scene, {c.x, 0.5f, 5}, {0, 0, -1}, {"/front", "/back"}, nullptr, nullptr, CullStyle::Nothing,
                       c.planes)) {
            if (paths.empty() || paths.back() != hit.path)
                paths.push_back(hit.path);
        }
        EXPECT_EQ(paths, c.hits);
    }

    // The region test sees only the kept part: a triangle wholly cut away is
    // not found, a cut one is found at the middle of what is left.
    const glm::mat4 region(1.0f); // clip = world: x, y in [-1, 1], z in [0, 1]
    Scene cut;
    auto g = std::make_shared<SceneGeometry>();
    g->positions = {{0.6f, 0, 0.5f}, {0.9f, 0, 0.5f}, {0.9f, 0.3f, 0.5f},  // right of x = 0.5
                    {0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}};             // straddles it
    g->triangles = {0, 1, 2, 3, 4, 5};
    cut.meshes["/m"] = Mesh(g);
    const auto hits = PickScene(cut, {-0.5f, -0.5f, 5}, {0, 0, -1}, {"/m"}, &region, nullptr, CullStyle::Nothing,
                                keepLeft);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].triangle, 1u);
    EXPECT_LE(hits[0].position.x, 0.5f);
    // The kept part is (0, 0), (0.5, 0), (0.5, 0.5), (0, 1): its corners' mean.
    EXPECT_NEAR(hits[0].position.x, 0.25f, 1e-6f);
    EXPECT_NEAR(hits[0].position.y, 0.375f, 1e-6f);
}

TEST(Picking, PartialAndOutOfRangeTriangles)
{
    auto g = PickQuad();
    g->triangles.push_back(1); // seven indices: two triangles
    Scene scene;
    scene.meshes["/m"] = Mesh(g);
    EXPECT_EQ(Pick(scene, {0.5f, 0.5f, 5}, {0, 0, -1}, {"/m"}).size(), 2u);

    g = PickQuad();
    g->triangles = {0, 1, 2, 0, 2, 40}; // the second names a missing point
    scene.meshes["/m"] = Mesh(g);
    uint64_t skipped = 0;
    const auto hits = Pick(scene, {0.5f, 0.5f, 5}, {0, 0, -1}, {"/m"}, nullptr, &skipped);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].triangle, 0u);
    EXPECT_EQ(skipped, 1u);
}

TEST(Picking, SkinnedMeshesArePosedFirst)
{
    auto skin = std::make_shared<HdTavikSkinData>();
    skin->numInfluencesPerComponent = 2;
    // Every point: half joint 0 (identity), half joint 1 (lift by 4 in z).
    skin->hasConstantInfluences = true;
    skin->influences = {{0.0f, 0.5f}, {1.0f, 0.5f}};
    auto pose = std::make_shared<ScenePose>();
    pose->jointMatrices = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 4))};

    SceneMesh mesh = Mesh(PickQuad());
    mesh.skin = skin;
    mesh.pose = pose;
    std::vector<glm::vec3> posed = PosedPositions(mesh);
    EXPECT_EQ(posed[2], glm::vec3(1, 1, 2));

    Scene scene;
    scene.meshes["/m"] = mesh;
    auto hits = Pick(scene, {0.8f, 0.2f, 5}, {0, 0, -1}, {"/m"});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].distance, 3.0f);

    // Blend shapes move a point before skinning; shapes without a weight
    // are ignored.
    auto shaped = std::make_shared<HdTavikSkinData>();
    shaped->blendShapeOffsets = {{0, 0, 1, 0}, {0, 0, 7, 5}};
    shaped->blendShapeOffsetRanges = {{0, 2}, {1, 1}};
    auto weights = std::make_shared<ScenePose>();
    weights->blendShapeWeights = {0.5f};
    mesh.skin = shaped;
    mesh.pose = weights;
    posed = PosedPositions(mesh);
    EXPECT_EQ(posed[0], glm::vec3(0, 0, 0.5f));
    EXPECT_EQ(posed[1], glm::vec3(1, 0, 0));

    // Influences that all fail (zero weight, joints outside the pose) put the
    // point at the origin.
    auto dead = std::make_shared<HdTavikSkinData>();
    dead->numInfluencesPerComponent = 1;
    dead->influences = {{0, 0.0f}, {5, 1.0f}, {-1, 1.0f}, {1, 1.0f}};
    mesh.skin = dead;
    mesh.pose = pose;
    posed = PosedPositions(mesh);
    EXPECT_EQ(posed[0], glm::vec3(0));
    EXPECT_EQ(posed[1], glm::vec3(0));
    EXPECT_EQ(posed[2], glm::vec3(0));
    EXPECT_EQ(posed[3], glm::vec3(0, 1, 4));
}

TEST(Picking, SkinnedMeshWithoutJointsPicksAtRest)
{
    auto skin = std::make_shared<HdTavikSkinData>();
    skin->numInfluencesPerComponent = 1;
    skin->influences = {{0, 1.0f}, {0, 1.0f}, {0, 1.0f}, {0, 1.0f}};
    skin->blendShapeOffsets = {{0, 0, 1, 0}};
    skin->blendShapeOffsetRanges = {{0, 1}};
    SceneMesh mesh = Mesh(PickQuad());
    mesh.skin = skin;

    // No pose: the rest positions, so a pick hits the mesh where it rests.
    mesh.pose = nullptr;
    EXPECT_EQ(PosedPositions(mesh), mesh.geometry->positions);
    Scene scene;
    scene.meshes["/m"] = mesh;
    auto hits = Pick(scene, {0.8f, 0.2f, 5}, {0, 0, -1}, {"/m"});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].distance, 5.0f);

    // A pose with weights but no joints still applies its blend shapes.
    auto weights = std::make_shared<ScenePose>();
    weights->blendShapeWeights = {1.0f};
    mesh.pose = weights;
    const auto posed = PosedPositions(mesh);
    EXPECT_EQ(posed[0], mesh.geometry->positions[0] + glm::vec3(0, 0, 1));
    EXPECT_EQ(posed[1], mesh.geometry->positions[1]);
}

} // namespace
} // namespace vynengine
