// Scene snapshots: prototype removal, instance expansion (keys, ids, masks,
// index lists, nesting, cycles), composed transforms and the expansion cache.

#include "Session.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace pxr;

namespace {

// Taking a std::string lets the tests pass literals as well as names they join from numbers.
SdfPath P(std::string const& text)
{
    return SdfPath(text);
}

glm::mat4 Translation(float x, float y, float z)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}

// The paths in instancedBy tie a mesh to its instancers. A mesh that lists one is treated as a
// prototype and gets no plain entry in the snapshot, even if that instancer is not stored.
HdTavikMeshData Mesh(std::vector<std::string> const& instancedBy = {}, glm::mat4 const& transform = glm::mat4(1.0f))
{
    HdTavikMeshData mesh;
    for (std::string const& path : instancedBy) {
        mesh.instancedBy.push_back(P(path));
    }
    mesh.transform = transform;
    return mesh;
}

// An instancer of one prototype with `count` instances at x = 10, 20, 30...
HdTavikInstancerData Instancer(std::string const& prototype, int count)
{
    // The mask, index list, visibility and own transform keep their defaults, which leaves all
    // instances visible and in order. Tests change these fields on the returned copy before
    // storing it.
    HdTavikInstancerData instancer;
    instancer.prototypes.push_back(P(prototype));
    for (int i = 0; i < count; ++i) {
        // Counting from i + 1 keeps instance 0 away from the origin, so a lost instance transform
        // cannot pass for a correct one.
        instancer.instanceTransforms.push_back(Translation(10.0f * static_cast<float>(i + 1), 0, 0));
    }
    return instancer;
}

// Instance entries of a snapshot: key -> instance id.
std::map<std::string, int> InstanceIds(HdTavikSceneSnapshot const& snapshot)
{
    std::map<std::string, int> ids;
    for (auto const& [path, mesh] : snapshot.meshes) {
        // A filled instancerPath is what marks an entry as an instance. Plain meshes are left out
        // here, so tests check those separately.
        if (!mesh.instancerPath.IsEmpty()) {
            ids[path.GetString()] = mesh.instanceId;
        }
    }
    return ids;
}

// The w of 1 makes the translation count. The result is where the mesh's local origin ends up in
// the scene.
glm::vec3 Origin(HdTavikMeshData const& mesh)
{
    return glm::vec3(mesh.transform * glm::vec4(0, 0, 0, 1));
}

} // namespace

// No instancer is stored at "/I", yet the mesh that names it is still dropped. The mesh that
// remains carries -1, the id of an entry that is not an instance.
TEST(SessionSnapshot, WithoutInstancersPrototypesAreDroppedAndEntriesArePlain)
{
    HdTavikSession session;
    session.UpsertMesh(P("/Proto/Mesh"), Mesh({"/I"}));
    session.UpsertMesh(P("/Plain"), Mesh());
    HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
    ASSERT_EQ(snapshot.meshes.size(), 1u);
    HdTavikMeshData const& plain = snapshot.meshes.at(P("/Plain"));
    EXPECT_TRUE(plain.instancerPath.IsEmpty());
    EXPECT_EQ(plain.instanceId, -1);
}

// In the keys of these rows the second number tells the instances apart and the last one counts
// the meshes below the prototype. The first stays 0, as each instancer here has one prototype.
TEST(SessionSnapshot, InstanceExpansionCases)
{
    // Both expectations are compared whole, so a surplus entry fails a case just as a missing one
    // does. An empty list states that nothing of that kind may appear.
    struct Case {
        char const* name;
        std::function<void(HdTavikSession&)> build;
        std::map<std::string, int> expected; // key -> instance id
        std::vector<std::string> plainMeshes; // non-instance entries expected
    };
    Case const cases[] = {
        {"three instances of one mesh",
         [](HdTavikSession& s) {
             s.UpsertInstancer(P("/I"), Instancer("/Proto", 3));
             s.UpsertMesh(P("/Proto/Mesh"), Mesh({"/I"}));
         },
         {{"/I/instance_0_0_0", 0}, {"/I/instance_0_1_0", 1}, {"/I/instance_0_2_0", 2}},
         {}},
        {"mask hides the middle instance; ids are list positions",
         [](HdTavikSession& s) {
             HdTavikInstancerData instancer = Instancer("/Proto", 3);
             // Instances 0 and 2 stay visible and take list positions 0 and 1. Id 1 therefore
             // stands for instance 2.
             instancer.mask = VtArray<bool>{true, false, true};
             s.UpsertInstancer(P("/I"), instancer);
             s.UpsertMesh(P("/Proto/Mesh"), Mesh({"/I"}));
         },
         {{"/I/instance_0_0_0", 0}, {"/I/instance_0_1_0", 1}},
         {}},
        {"mask with a mesh that lists no instancer: ids are instance numbers, the mesh stays",
         [](HdTavikSession& s) {
             HdTavikInstancerData instancer = Instancer("/Proto", 3);
             // This is the same mask as in the row before, but the mesh does not list the
             // instancer. Instance 2 now keeps the number 2 in key and id, and the mesh also
             // remains as a plain entry.
             instancer.mask = VtArray<bool>{true, false, true};
             s.UpsertInstancer(P("/I"), instancer);
             s.UpsertMesh(P("/Proto/Mesh"), Mesh());
         },
         {{"/I/instance_0_0_0", 0}, {"/I/instance_0_2_0", 2}},
         {"/Proto/Mesh"}},
        {"a mask shorter than the instances leaves the rest visible",
         [](HdTavikSession& s) {
             HdTavikInstancerData instancer = Instancer("/Proto", 3);
             // The mask covers instance 0 alone. Instances 1 and 2 lie past its end and count as
             // visible.
             instancer.mask = VtArray<bool>{false};
             s.UpsertInstancer(P("/I"), instancer);
             s.UpsertMesh(P("/Proto/Mesh"), Mesh());
         },
         {{"/I/instance_0_1_0", 1}, {"/I/instance_0_2_0", 2}},
         {"/Proto/Mesh"}},
        {"index list with a negative number and one past the transforms",
         [](HdTavikSession& s) {
             HdTavikInstancerData instancer = Instancer("/Proto", 3);
             // The negative number is skipped. 5 is kept although there are just three transforms,
             // so an index is not checked against the transform count.
             instancer.instanceIndices = {{2, -1, 5}};
             s.UpsertInstancer(P("/I"), instancer);
             s.UpsertMesh(P("/Proto/Mesh"), Mesh());
         },
         {{"/I/instance_0_2_0", 2}, {"/I/instance_0_5_0", 5}},
         {"/Proto/Mesh"}},
        {"two meshes below the prototype root",
         [](HdTavikSession& s) {
             s.UpsertInstancer(P("/I"), Instancer("/Proto", 2));
             s.UpsertMesh(P("/Proto/A"), Mesh({"/I"}));
             // Both meshes expand for both instances. The last number of the key separates them: 0
             // for A and 1 for B, while the ids 0 and 1 appear once for each mesh.
             s.UpsertMesh(P("/Proto/B"), Mesh({"/I"}));
         },
         {{"/I/instance_0_0_0", 0}, {"/I/instance_0_1_0", 1}, {"/I/instance_0_0_1", 0}, {"/I/instance_0_1_1", 1}},
         {}},
        {"a mesh of another instancer neither expands nor advances the ordinal",
         [](HdTavikSession& s) {
             s.UpsertInstancer(P("/I"), Instancer("/Proto", 1));
             // A lies below the prototype but names a different instancer, so B still gets ordinal
             // 0. A has no plain entry either, because it does list an instancer.
             s.UpsertMesh(P("/Proto/A"), Mesh({"/Other"}));
             s.UpsertMesh(P("/Proto/B"), Mesh({"/I"}));
         },
         {{"/I/instance_0_0_0", 0}},
         {}},
        {"the prototype root itself is a mesh, siblings with a common prefix are not",
         [](HdTavikSession& s) {
             s.UpsertInstancer(P("/I"), Instancer("/Proto", 1));
             s.UpsertMesh(P("/Proto"), Mesh({"/I"}));
             // "/ProtoX" starts with the same text as "/Proto" but is not below it as a path. A
             // comparison of plain strings would wrongly add a second entry here.
             s.UpsertMesh(P("/ProtoX"), Mesh({"/I"}));
         },
         {{"/I/instance_0_0_0", 0}},
         {}},
        {"an invisible instancer yields nothing and still hides its prototypes",
         [](HdTavikSession& s) {
             HdTavikInstancerData instancer = Instancer("/Proto", 3);
             // Visibility stops the expansion but not the removal of prototypes. Otherwise the
             // mesh would show up once at its own place when its instancer is hidden.
             instancer.visible = false;
             s.UpsertInstancer(P("/I"), instancer);
             s.UpsertMesh(P("/Proto/Mesh"), Mesh({"/I"}));
         },
         {},
         {}},
        {"instancers that instance each other yield nothing",
         [](HdTavikSession& s) {
             HdTavikInstancerData a = Instancer("/B", 2);
             // Each instancer is the other's parent, so following the parents leads back to the
             // start. The expansion has to notice this and end with no entries instead of
             // recursing without limit.
             a.instancedBy.push_back(P("/B"));
             HdTavikInstancerData b = Instancer("/A", 2);
             b.instancedBy.push_back(P("/A"));
             s.UpsertInstancer(P("/A"), a);
             s.UpsertInstancer(P("/B"), b);
             s.UpsertMesh(P("/B/Mesh"), Mesh({"/A"}));
         },
         {},
         {}},
        {"a parent instancer that is not stored yields nothing",
         [](HdTavikSession& s) {
             HdTavikInstancerData inner = Instancer("/Proto", 2);
             // The parent's instances cannot be known, so the inner instancer yields nothing
             // rather than being expanded as if it stood at the top level.
             inner.instancedBy.push_back(P("/Missing"));
             s.UpsertInstancer(P("/I"), inner);
             s.UpsertMesh(P("/Proto/Mesh"), Mesh({"/I"}));
         },
         {},
         {}},
    };
    for (Case const& c : cases) {
        // Each case gets its own session, so no stored prim or cached expansion carries over from
        // the row before.
        HdTavikSession session;
        c.build(session);
        HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
        EXPECT_EQ(InstanceIds(snapshot), c.expected) << c.name;
        std::vector<std::string> plain;
        for (auto const& [path, mesh] : snapshot.meshes) {
            if (mesh.instancerPath.IsEmpty()) {
                plain.push_back(path.GetString());
            }
        }
        EXPECT_EQ(plain, c.plainMeshes) << c.name;
    }
}

// The order is instancer, then instance, then mesh, read from left to right in the product. The
// first instance is rotated so that a swapped order gives a different position.
TEST(SessionSnapshot, InstanceEntriesComposeInstancerInstanceAndMeshTransforms)
{
    HdTavikSession session;
    HdTavikInstancerData instancer = Instancer("/Proto", 3);
    instancer.transform = Translation(0, 100, 0);
    // The mesh lists the instancer, so keys follow list positions: index 2 becomes instance_0_0_0
    // and index 5 becomes instance_0_1_0.
    instancer.instanceIndices = {{2, 5}};
    // A rotation in the instance transform must apply after the mesh's own
    // offset: instance * mesh.
    instancer.instanceTransforms[2] = glm::rotate(Translation(30, 0, 0), glm::radians(90.0f), glm::vec3(0, 0, 1));
    session.UpsertInstancer(P("/I"), instancer);
    HdTavikMeshData mesh = Mesh({"/I"}, Translation(1, 0, 0));
    mesh.displayColor = glm::vec3(0.5f);
    session.UpsertMesh(P("/Proto/Mesh"), mesh);

    HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
    // These are the two instances. The prototype mesh has no entry of its own.
    ASSERT_EQ(snapshot.meshes.size(), 2u);
    HdTavikMeshData const& rotated = snapshot.meshes.at(P("/I/instance_0_0_0"));
    glm::vec3 const origin = Origin(rotated);
    // The mesh offset (1, 0, 0) is turned to (0, 1, 0), moved to (30, 1, 0) by the instance and to
    // (30, 101, 0) by the instancer. With instance and mesh swapped it would be (31, 100, 0). The
    // tolerance is for the rotation, whose cosine of 90 degrees is not exactly zero in floating
    // point.
    EXPECT_NEAR(origin.x, 30.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 101.0f, 1e-5f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-5f);
    // Index 5 has no instance transform: identity.
    EXPECT_EQ(Origin(snapshot.meshes.at(P("/I/instance_0_1_0"))), glm::vec3(1, 100, 0));
    // Everything else is the prototype's.
    EXPECT_EQ(rotated.primPath, P("/Proto/Mesh"));
    EXPECT_EQ(rotated.instancerPath, P("/I"));
    EXPECT_EQ(rotated.displayColor, glm::vec3(0.5f));
    // The copy keeps the prototype's instancedBy, so that list does not tell an instance from its
    // prototype. The instancerPath does.
    EXPECT_EQ(rotated.instancedBy.size(), 1u);
}

// Two outer instances times three inner ones give six entries, all keyed below the inner
// instancer. Each level adds its own offset on some axis, so a level that is skipped or applied
// twice shows in the position.
TEST(SessionSnapshot, NestedInstancersMultiplyOuterFirst)
{
    HdTavikSession session;
    HdTavikInstancerData outer;
    outer.prototypes.push_back(P("/Outer/Proto"));
    outer.instanceTransforms = {Translation(1000, 0, 0), Translation(2000, 0, 0)};
    outer.transform = Translation(0, 0, 5);
    HdTavikInstancerData inner = Instancer("/Outer/Proto/Inner/Proto", 3);
    inner.instancedBy.push_back(P("/Outer"));
    inner.transform = Translation(0, 7, 0);
    session.UpsertInstancer(P("/Outer"), outer);
    session.UpsertInstancer(P("/Outer/Proto/Inner"), inner);
    session.UpsertMesh(P("/Outer/Proto/Inner/Proto/Mesh"), Mesh({"/Outer/Proto/Inner"}, Translation(0, 0, 1)));

    HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
    std::map<std::string, int> ids = InstanceIds(snapshot);
    ASSERT_EQ(ids.size(), 6u);
    for (int j = 0; j < 6; ++j) {
        SdfPath const key = P("/Outer/Proto/Inner/instance_0_" + std::to_string(j) + "_0");
        // This is fatal because at() below would throw on a missing key and hide which one it was.
        ASSERT_EQ(snapshot.meshes.count(key), 1u) << key;
        // Outer instance first: j = outer * 3 + inner.
        float const outerX = 1000.0f * static_cast<float>(j / 3 + 1);
        // For j = 4 the outer instance is 4 / 3 = 1 and the inner one 4 % 3 = 1, so x is 2000 +
        // 20. y is the inner instancer's 7, and z is the outer instancer's 5 plus the mesh's 1.
        float const innerX = 10.0f * static_cast<float>(j % 3 + 1);
        HdTavikMeshData const& copy = snapshot.meshes.at(key);
        EXPECT_EQ(Origin(copy), glm::vec3(outerX + innerX, 7, 6)) << key;
        // The id runs through the flattened list of all six, unlike the instance number below,
        // which starts again for each outer instance.
        EXPECT_EQ(copy.instanceId, j);
        // Each level keeps its own instance number.
        EXPECT_EQ(copy.instanceNumber, j % 3) << key;
        ASSERT_TRUE(copy.outerInstancers) << key;
        // The context lists the levels above the direct instancer, here just "/Outer" with its own
        // instance number. The inner level is already given by instancerPath and instanceNumber.
        EXPECT_EQ(*copy.outerInstancers, (HdTavikInstancerContext{{P("/Outer"), j / 3}})) << key;
    }
}

// An instance entry carries the scene version at which it was expanded. Comparing it with the
// snapshot's version shows whether the cache was reused or rebuilt.
TEST(SessionSnapshot, ExpansionIsCachedUntilGeometryChanges)
{
    HdTavikSession session;
    // The returned number is kept because RemoveInstancer asks for it along with the path.
    uint64_t const instancer = session.UpsertInstancer(P("/I"), Instancer("/Proto", 2));
    session.UpsertMesh(P("/Proto/Mesh"), Mesh({"/I"}));
    SdfPath const key = P("/I/instance_0_0_0");

    HdTavikSceneSnapshot first = session.GetSceneSnapshot();
    EXPECT_EQ(first.version, session.GetSceneVersion());
    // The instancer made version 1 and the mesh version 2, so the expansion is stamped 2.
    EXPECT_EQ(first.meshes.at(key).version, 2u);

    // Materials do not touch the cache: the entry keeps its expansion version.
    session.UpsertMaterial(P("/Mat"), {});
    HdTavikSceneSnapshot const second = session.GetSceneSnapshot();
    EXPECT_EQ(second.version, 3u);
    EXPECT_EQ(second.meshes.at(key).version, 2u);

    // Any mesh upsert rebuilds it.
    session.UpsertMesh(P("/Elsewhere"), Mesh());
    HdTavikSceneSnapshot const third = session.GetSceneSnapshot();
    // The new mesh has nothing to do with the instancer, yet the entry moves from version 2 to 4.
    // Version 3 was the material.
    EXPECT_EQ(third.meshes.at(key).version, 4u);
    // Two instances and "/Elsewhere".
    EXPECT_EQ(third.meshes.size(), 3u);

    // Snapshots are independent of later edits.
    EXPECT_EQ(first.meshes.size(), 2u);

    // Without instancers the entries are gone.
    session.RemoveInstancer(P("/I"), instancer);
    HdTavikSceneSnapshot const last = session.GetSceneSnapshot();
    EXPECT_TRUE(InstanceIds(last).empty());
    // "/Elsewhere" is what remains. The prototype mesh still lists "/I" and stays hidden after the
    // instancer is gone.
    EXPECT_EQ(last.meshes.size(), 1u);

    // A new instancer after that expands afresh, not from the old cache.
    session.UpsertInstancer(P("/I"), Instancer("/Proto", 1));
    // The first instancer had two instances and this one has one, so a count of 2 would mean that
    // the old expansion was used again.
    EXPECT_EQ(InstanceIds(session.GetSceneSnapshot()).size(), 1u);
}

// The pointers are compared, not the contents: a snapshot must refer to the same geometry, skin
// and pose objects as the record that was stored, which keeps taking one cheap.
TEST(SessionSnapshot, CopiesRecordsSharingPayloads)
{
    HdTavikSession session;
    HdTavikMeshData mesh;
    mesh.geometry = std::make_shared<const HdTavikSceneGeometry>();
    mesh.skin = std::make_shared<HdTavikSkinData>();
    mesh.pose = std::make_shared<const HdTavikScenePose>();
    session.UpsertMesh(P("/M"), mesh);
    session.UpsertCurve(P("/C"), {});
    session.UpsertCamera(P("/Cam"), {});
    session.UpsertLight(P("/L"), {});
    session.UpsertSubset(P("/M/S"), {});
    session.UpsertRenderSettings(P("/R"), {});
    session.UpdateMeshTransform(P("/M"), Translation(1, 0, 0));
    // The pose is the one already stored, and the call still counts as an update and raises the
    // version.
    session.UpdateMeshPose(P("/M"), mesh.pose);

    HdTavikSceneSnapshot const snapshot = session.GetSceneSnapshot();
    HdTavikMeshData const& stored = snapshot.meshes.at(P("/M"));
    EXPECT_EQ(stored.geometry, mesh.geometry);
    EXPECT_EQ(stored.skin, mesh.skin);
    EXPECT_EQ(stored.pose, mesh.pose);
    EXPECT_EQ(snapshot.curves.size(), 1u);
    EXPECT_EQ(snapshot.cameras.size(), 1u);
    EXPECT_EQ(snapshot.lights.size(), 1u);
    EXPECT_EQ(snapshot.subsets.size(), 1u);
    // No call selects a camera. The single one stored has become the active one by being added.
    EXPECT_EQ(snapshot.activeCamera, P("/Cam"));
    EXPECT_NE(snapshot.renderSettings, nullptr);
    // Transform and pose updates have counters of their own, so a change of one kind can be told
    // from the other.
    EXPECT_EQ(snapshot.transformUpdates, 1u);
    EXPECT_EQ(snapshot.poseUpdates, 1u);
    // Six upserts and two updates raise the version by one each.
    EXPECT_EQ(snapshot.version, 8u);
}
