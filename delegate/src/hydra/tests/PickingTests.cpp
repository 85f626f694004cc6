// Pick maths: the ray and frustum matrix of a host pick, the candidates, and
// how engine hits become host hits in each resolve mode.

#include "Picking.h"

#include <pxr/gf/frustum.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pxr;

namespace {

// A camera at (0, 0, 5) looking down -z; near 1, far 11 (OpenGL depth).
struct Frustum {
    // The translation is the camera's placement in the world, and its inverse is the view matrix.
    // `GfMatrix4d()` leaves its elements unset, but `SetTranslate` writes all sixteen.
    GfMatrix4d view = GfMatrix4d().SetTranslate(GfVec3d(0.0, 0.0, 5.0)).GetInverse();
    GfMatrix4d projection;
    Frustum()
    {
        GfFrustum frustum;
        // Near 1 and far 11 from a camera at z = 5 put the clipping planes at z = 4 and z = -6,
        // the values the depth checks use.
        frustum.SetPerspective(30.0, 1.0, 1.0, 11.0);
        projection = frustum.ComputeProjectionMatrix();
    }
};

vynengine::PickHit Hit(char const* path, float distance, int instance = 0, glm::vec3 position = glm::vec3(0.0f))
{
    vynengine::PickHit hit;
    hit.path = path;
    hit.distance = distance;
    hit.instanceId = instance;
    // The triangle number is derived from the distance (2.0 gives 20), so a test can tell from the
    // resolved element index which of several hits on one mesh survived.
    hit.triangle = static_cast<uint32_t>(distance * 10.0f);
    hit.position = position;
    hit.normal = glm::vec3(0.0f, 0.0f, 1.0f);
    return hit;
}

// Six meshes, five of them visible. The two instances share a prim path and an instancer, and
// differ in their key and instance number.
HdTavikSceneSnapshot Scene()
{
    HdTavikSceneSnapshot snapshot;
    // `key` is the name that engine hits and candidates use, while `prim` is the path reported to
    // the host. The two differ only for instances.
    auto add = [&](char const* key, char const* prim, char const* instancer, int instance, bool visible) {
        HdTavikMeshData mesh;
        mesh.primPath = SdfPath(prim);
        if (instancer) {
            mesh.instancerPath = SdfPath(instancer);
        }
        mesh.instanceId = instance;
        mesh.visible = visible;
        snapshot.meshes[SdfPath(key)] = mesh;
    };
    add("/World/A", "/World/A", nullptr, -1, true);
    add("/World/B", "/World/B", nullptr, -1, true);
    add("/World/Hidden", "/World/Hidden", nullptr, -1, false);
    add("/Other/C", "/Other/C", nullptr, -1, true);
    add("/World/Inst/instance_0_0_0", "/World/Proto", "/World/Inst", 0, true);
    add("/World/Inst/instance_0_1_0", "/World/Proto", "/World/Inst", 1, true);
    return snapshot;
}

} // namespace

TEST(PickMaths, RayRunsThroughTheFrustumCentreFromTheNearPlane)
{
    Frustum const f;
    HdTavikPickRay const ray = HdTavikComputePickRay(f.view, f.projection);
    EXPECT_NEAR(ray.origin.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ray.origin.y, 0.0f, 1e-5f);
    // The origin lies on the near plane, not at the camera: 5 - 1 = 4.
    EXPECT_NEAR(ray.origin.z, 4.0f, 1e-5f);
    EXPECT_NEAR(ray.direction.z, -1.0f, 1e-6f);
    EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-6f);

    // The engine's reversed depth: near plane 1, far plane 0.
    glm::mat4 const m = HdTavikComputePickMatrix(f.view, f.projection);
    // Perspective depth is not linear, so 0.5 is only a marker for "strictly between the planes".
    // At z = -1 the point is 6 units from the camera, and the reversed depth is (11 - 6) / (6 x
    // 10), about 0.083.
    for (auto [z, depth] : {std::pair{4.0f, 1.0f}, std::pair{-6.0f, 0.0f}, std::pair{-1.0f, 0.5f}}) {
        glm::vec4 const clip = m * glm::vec4(0.0f, 0.0f, z, 1.0f);
        if (depth == 0.5f) {
            EXPECT_GT(clip.z / clip.w, 0.0f);
            EXPECT_LT(clip.z / clip.w, 1.0f);
        } else {
            EXPECT_NEAR(clip.z / clip.w, depth, 1e-5f) << z;
        }
    }
    // Modes that collect several objects gather everything in the pick frustum, while the
    // nearest-to-camera mode needs only the single centre ray.
    EXPECT_TRUE(HdTavikPickUsesFrustum(TfToken("resolveDeep")));
    EXPECT_TRUE(HdTavikPickUsesFrustum(TfToken("resolveUnique")));
    EXPECT_FALSE(HdTavikPickUsesFrustum(TfToken("resolveNearestToCamera")));
}

TEST(PickMaths, CandidatesAreVisibleMeshesOfTheCollection)
{
    HdTavikSceneSnapshot const snapshot = Scene();
    HdTavikCollection collection;
    collection.rootPaths = {SdfPath("/World")};
    // An exclusion wins over the root that contains it. Of the six meshes, B falls to this rule, C
    // lies outside the root and Hidden is not visible, which leaves three.
    collection.excludePaths = {SdfPath("/World/B")};
    std::set<std::string> const candidates = HdTavikPickCandidates(snapshot, collection, {});
    // Candidates are scene keys, not prim paths, so each instance is listed separately although
    // both share one prototype.
    EXPECT_EQ(candidates, (std::set<std::string>{"/World/A", "/World/Inst/instance_0_0_0",
                                                 "/World/Inst/instance_0_1_0"}));
    // A default collection restricts nothing: all five visible meshes qualify.
    EXPECT_EQ(HdTavikPickCandidates(snapshot, {}, {}).size(), 5u);
}

TEST(PickResolve, ModesSortAndReduce)
{
    HdTavikSceneSnapshot const snapshot = Scene();
    // The hits are deliberately out of order. Sorted by distance they are A at 2, B at 3, instance
    // 0 at 4, instance 1 at 4.5 and A again at 5.
    std::vector<vynengine::PickHit> const hits = {
        Hit("/World/A", 5.0f), Hit("/World/Inst/instance_0_1_0", 4.5f, 1), Hit("/World/A", 2.0f),
        Hit("/World/Inst/instance_0_0_0", 4.0f, 0), Hit("/World/B", 3.0f),
    };
    struct Case {
        char const* mode;
        int maxDeep;
        std::vector<std::string> objects; // objectId of each hit, in order
    };
    // The unique mode drops the second hit on A but keeps both instances, since they count as
    // separate objects even with the same object id. The deep mode cuts the sorted list at its
    // limit, and a limit of 0 still yields one hit. An unknown mode behaves like nearest to
    // camera.
    std::vector<Case> const cases = {
        {"resolveNearestToCamera", 10, {"/World/A"}},
        {"resolveNearestToCenter", 10, {"/World/A"}},
        {"resolveUnique", 10, {"/World/A", "/World/B", "/World/Proto", "/World/Proto"}},
        {"resolveAll", 10, {"/World/A", "/World/B", "/World/Proto", "/World/Proto", "/World/A"}},
        {"resolveDeep", 2, {"/World/A", "/World/B"}},
        {"resolveDeep", 1, {"/World/A"}},
        {"resolveDeep", 0, {"/World/A"}},
        {"somethingElse", 10, {"/World/A"}},
    };
    for (Case const& c : cases) {
        HdTavikPickRequest request;
        request.resolveMode = TfToken(c.mode);
        request.maxNumDeepEntries = c.maxDeep;
        std::vector<HdTavikPickHit> const out = HdTavikResolvePickHits(hits, snapshot, request);
        std::vector<std::string> objects;
        for (HdTavikPickHit const& hit : out) {
            objects.push_back(hit.objectId.GetString());
        }
        EXPECT_EQ(objects, c.objects) << c.mode << " " << c.maxDeep;
    }

    HdTavikPickRequest unique;
    unique.resolveMode = TfToken("resolveUnique");
    std::vector<HdTavikPickHit> const out = HdTavikResolvePickHits(hits, snapshot, unique);
    ASSERT_EQ(out.size(), 4u);
    // 20 is the triangle of the hit at distance 2.0; the farther hit on A would have given 50.
    EXPECT_EQ(out[0].elementIndex, 20);
    EXPECT_TRUE(out[0].instancerId.IsEmpty());
    EXPECT_EQ(out[0].edgeIndex, -1);
    EXPECT_EQ(out[0].pointIndex, -1);
    EXPECT_TRUE(out[0].delegateId.IsEmpty());
    // An instanced hit reports the prototype as its object and names the instancer separately. The
    // instance number then tells the two otherwise equal hits apart, nearest first.
    EXPECT_EQ(out[2].instancerId, SdfPath("/World/Inst"));
    EXPECT_EQ(out[2].instanceIndex, 0);
    EXPECT_EQ(out[3].instanceIndex, 1);
}

TEST(PickResolve, NormalizedDepthIsTheHostsDepth)
{
    Frustum const f;
    HdTavikPickRequest request;
    request.viewMatrix = f.view;
    request.projectionMatrix = f.projection;
    request.resolveMode = TfToken("resolveAll");
    // The two positions lie exactly on the near and far planes, z = 4 and z = -6.
    std::vector<vynengine::PickHit> const hits = {
        Hit("/World/A", 0.0f, 0, glm::vec3(0.0f, 0.0f, 4.0f)),
        Hit("/World/B", 10.0f, 0, glm::vec3(0.2f, 0.0f, -6.0f)),
    };
    std::vector<HdTavikPickHit> const out = HdTavikResolvePickHits(hits, Scene(), request);
    ASSERT_EQ(out.size(), 2u);
    // The host's depth runs from 0 at the near plane to 1 at the far plane, the reverse of the
    // engine's depth checked in the ray test.
    EXPECT_NEAR(out[0].normalizedDepth, 0.0f, 1e-5f);
    EXPECT_NEAR(out[1].normalizedDepth, 1.0f, 1e-5f);
    // The expected x is written as the float 0.2f so that widening it to double gives the same
    // value as the hit's float position. The double 0.2 would not compare equal.
    EXPECT_EQ(out[1].worldSpaceHitPoint, GfVec3d(0.2f, 0.0f, -6.0f));
    EXPECT_EQ(out[1].worldSpaceHitNormal, GfVec3f(0.0f, 0.0f, 1.0f));
}
