// The mesh prim's decisions: which notice takes which road (fast paths,
// attribute sync, points update, full build), seen through the records and
// change counters of the session.

#include "DiagnosticCapture.h"
#include "PrimTestScene.h"
#include "SkinningInput.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/matrix4f.h>
#include <pxr/gf/rotation.h>
#include <pxr/gf/vec2f.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace pxr;
using namespace hdtavik_test;

namespace {

// Each call makes a fresh input with the same bind data: eight influences of joint 0 at weight 1,
// one for each box point. Two calls can differ only in the translation of the single joint, so a
// test can change the pose without touching the bind, or hand over equal values in a new object.
std::shared_ptr<const HdTavikSkinningInput> Skinning(float jointOffset)
{
    auto skinning = std::make_shared<HdTavikSkinningInput>();
    skinning->bind["influences"] = VtValue(VtArray<GfVec2f>(8, GfVec2f(0.0f, 1.0f)));
    skinning->bind["numInfluencesPerComponent"] = VtValue(1);
    GfMatrix4f joint(1.0f);
    joint.SetTranslate(GfVec3f(jointOffset, 0.0f, 0.0f));
    // The joints are single-precision matrices here; SkinnedMeshCarriesSkinAndPose swaps in double
    // ones and expects no skin on the record.
    skinning->pose["skinningXforms"] = VtValue(VtArray<GfMatrix4f>{joint});
    return skinning;
}

// The joint starts at offset 0, an identity matrix. Setting Skinning(0.0f) again therefore gives
// an equal pose in another object, and Skinning(1.0f) a truly new one.
HdTavikMeshInput SkinnedBox()
{
    HdTavikMeshInput box = BoxMesh({}, 1.0f, 1);
    box.skinning = Skinning(0.0f);
    return box;
}

// Relies on the points being the first primvar and a VtVec3fArray, since UncheckedGet tests no
// type. The number of points stays the same, which keeps the mesh eligible for the points update.
void MovePoints(HdTavikMeshInput& mesh, float dy)
{
    // A copy to edit: the array inside the value is const, and it is replaced as a whole once all
    // points have moved.
    VtVec3fArray points = mesh.primvars[0].value.UncheckedGet<VtVec3fArray>();
    for (GfVec3f& p : points) {
        p[1] += dy;
    }
    mesh.primvars[0].value = VtValue(points);
}

// A different topology in the record; only a road that rebuilds reads it.
void FlipTopology(HdTavikMeshInput& mesh)
{
    // Reversing keeps the number of indices and the set of points used, so the mesh stays valid,
    // yet the triangles read from it differ. Cases apply this without announcing it, and unchanged
    // indices afterwards show that the topology was not read again.
    std::reverse(mesh.faceVertexIndices.begin(), mesh.faceVertexIndices.end());
}

// The rows fill this by position, so the order of the fields matters: {true, true, 1, 0, 0} means
// same geometry, old triangles, one transform call, no pose call and no store. An empty optional
// skips its check, while the counts are exact and are compared in every row.
struct Expect {
    std::optional<bool> sameGeometry;   // the geometry object is reused
    std::optional<bool> oldTriangles;   // triangles as before (not re-read from the topology)
    int transformUpdates = 0;           // fast-path transform calls
    int poseUpdates = 0;                // fast-path pose calls
    int upserts = 0;                    // full record stores (geometry change counter)
    // Left empty for the unskinned boxes; rows that need to reach versionMoves pass {} here to
    // skip it.
    std::optional<bool> sameSkin;
    // False exactly in the rows where all three counts are zero: a sync that stores nothing must
    // leave the scene version alone.
    bool versionMoves = true;
};

// One change to one mesh. The edit and the dirty locators are separate on purpose: the edit may
// alter more than the locators announce, and what the record then shows tells which data the sync
// looked at.
struct Case {
    char const* name;
    std::function<HdTavikMeshInput()> initial;
    std::function<void(HdTavikMeshInput&)> edit;
    // Locators as plain strings; "" stands for the whole prim, and an empty list for a notice that
    // names nothing.
    std::vector<char const*> dirty;
    Expect expect;
    // Last, with a default, so that rows without an instancer can leave it out.
    bool withInstancer = false;
};

// Every row runs in a scene of its own: one frame stores the initial mesh, the edit is announced,
// a second frame syncs it, and the two snapshots are compared. No row can therefore inherit
// counters or geometry from the one before.
TEST(MeshPrimTests, DirtyClassificationAndGeometryDecisions)
{
    auto box = [] { return BoxMesh({}, 1.0f, 1); };
    auto translate = [](HdTavikMeshInput& m) { m.transform.SetTranslate(GfVec3d(0.0, 2.0, 0.0)); };
    // In rows that flip the topology, oldTriangles tells a rebuild from a cheaper road. In rows
    // that leave it alone, such as the bind and skinning method ones, a full build yields equal
    // indices, so there the new geometry object and the store count are what show it.
    std::vector<Case> const cases = {
        {"new transform: transform fast path", box, translate, {"xform"}, {true, true, 1, 0, 0}},
        {"equal transform: no store call", box, [](HdTavikMeshInput&) {}, {"xform"}, {true, true, 0, 0, 0, {}, false}},
        {"transform with an instancer stored: full record", box, translate, {"xform"}, {true, true, 0, 0, 1}, true},
        {"display colour: geometry rebuilt, its colour set follows",
         box, [](HdTavikMeshInput& m) { m.primvars[1].value = VtValue(VtVec3fArray{GfVec3f(1, 0, 0)}); },
         {"primvars/displayColor"}, {false, true, 0, 0, 1}},
        {"points: points update keeps the triangles",
         box, [](HdTavikMeshInput& m) { MovePoints(m, 1.0f); FlipTopology(m); }, {"primvars/points"},
         {false, true, 0, 0, 1}},
        {"points and normals: still a points update",
         box, [](HdTavikMeshInput& m) { MovePoints(m, 1.0f); FlipTopology(m); },
         {"primvars/points", "primvars/normals"}, {false, true, 0, 0, 1}},
        {"point count changed: full build",
         box, [](HdTavikMeshInput& m) {
             // One point more than the stored geometry was built from, so new positions cannot
             // simply replace the old ones; the flipped topology proves that the triangles were
             // read again.
             VtVec3fArray points = m.primvars[0].value.UncheckedGet<VtVec3fArray>();
             points.push_back(GfVec3f(9.0f));
             m.primvars[0].value = VtValue(points);
             FlipTopology(m);
         },
         {"primvars/points"}, {false, false, 0, 0, 1}},
        {"topology: full build", box, FlipTopology, {"mesh/topology"}, {false, false, 0, 0, 1}},
        {"all primvars: full build", box, FlipTopology, {"primvars"}, {false, false, 0, 0, 1}},
        {"whole prim: full build", box, FlipTopology, {""}, {false, false, 0, 0, 1}},
        {"new two-float primvar: full build",
         box, [](HdTavikMeshInput& m) {
             m.primvars.push_back({TfToken("uv2"), VtValue(VtVec2fArray(8, GfVec2f(0.5f))), TfToken("vertex")});
             FlipTopology(m);
         },
         {"primvars/uv2"}, {false, false, 0, 0, 1}},
        {"new float primvar: attribute sync, nothing changed",
         box, [](HdTavikMeshInput& m) {
             // A single-float primvar does not reach the record, in contrast to the two-float one
             // above: same geometry, no store, same version, and the flipped topology goes
             // unnoticed.
             m.primvars.push_back({TfToken("heat"), VtValue(VtFloatArray(8, 1.0f)), TfToken("vertex")});
             FlipTopology(m);
         },
         {"primvars/heat"}, {true, true, 0, 0, 0, {}, false}},
        {"display opacity beside a colour set: full build (it is the set's alpha)",
         box, [](HdTavikMeshInput& m) {
             m.primvars.push_back({TfToken("displayOpacity"), VtValue(VtFloatArray{0.5f}), TfToken("constant")});
             FlipTopology(m);
         },
         {"primvars/displayOpacity"}, {false, false, 0, 0, 1}},
        {"material binding: attribute sync", box,
         [](HdTavikMeshInput& m) { m.materialBinding = SdfPath("/Looks/Red"); FlipTopology(m); },
         {"materialBindings"}, {true, true, 0, 0, 1}},
        {"selection: attribute sync", box, [](HdTavikMeshInput& m) { m.selected = true; }, {"selections"},
         {true, true, 0, 0, 1}},
        {"empty dirty set: attribute sync", box, [](HdTavikMeshInput& m) { m.doubleSided = true; }, {},
         {true, true, 0, 0, 1}},
        {"pose: pose fast path", SkinnedBox, [](HdTavikMeshInput& m) { m.skinning = Skinning(1.0f); },
         {"tavikSkinning/pose"}, {true, true, 0, 1, 0, true}},
        {"equal pose: nothing", SkinnedBox, [](HdTavikMeshInput& m) { m.skinning = Skinning(0.0f); },
         {"tavikSkinning/pose"}, {true, true, 0, 0, 0, true, false}},
        {"transform and pose: both fast paths", SkinnedBox,
         [&](HdTavikMeshInput& m) { translate(m); m.skinning = Skinning(1.0f); }, {"xform", "tavikSkinning/pose"},
         {true, true, 1, 1, 0, true}},
        {"bind: full build with new skin data", SkinnedBox, [](HdTavikMeshInput& m) { m.skinning = Skinning(0.0f); },
         {"tavikSkinning/bind"}, {false, true, 0, 0, 1, false}},
        {"points of a skinned mesh: geometry kept", SkinnedBox, [](HdTavikMeshInput& m) { MovePoints(m, 1.0f); },
         {"primvars/points"}, {true, true, 0, 0, 0, true, false}},
        {"pose of an unskinned mesh: full geometry sync", box, FlipTopology, {"tavikSkinning/pose"},
         {false, false, 0, 0, 1}},
        {"skinning method: the mesh is released and rebuilt", SkinnedBox,
         [](HdTavikMeshInput& m) {
             // The old record has skin data and the new one none, as dual quaternions are not
             // skinned on the GPU; hence sameSkin is false. The topology is untouched, so the
             // rebuilt geometry has the old triangles.
             m.primvars.push_back(
                 {TfToken("skel:skinningMethod"), VtValue(TfToken("dualQuaternion")), TfToken("constant")});
         },
         {"primvars/skel:skinningMethod"}, {false, true, 0, 0, 1, false}},
    };

    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PrimTestScene scene;
        SdfPath const path("/Mesh");
        HdTavikMeshInput record = c.initial();
        scene.Add(path, record);
        if (c.withInstancer) {
            // Present from the first frame on, so the transform change meets a scene that already
            // stores an instancer. The same edit then costs one full store instead of one
            // transform call.
            scene.Add(SdfPath("/Instancer"), HdTavikInstancerInput{});
        }
        // The first frame already counts a store of its own, which is why the checks below use
        // differences between snapshots and not the counters themselves.
        scene.Frame();
        HdTavikSceneSnapshot const before = scene.Snapshot();
        // Refers into `before`, which has to stay alive until the last comparison. If the first
        // frame had stored no mesh, at() would throw.
        HdTavikMeshData const& old = before.meshes.at(path);

        c.edit(record);
        HdTavikLocatorSet dirty;
        for (char const* locator : c.dirty) {
            dirty.emplace_back(locator);
        }
        // Passed on even when the set is empty: the row with no locators expects the changed
        // doubleSided to arrive all the same.
        scene.Change(path, record, dirty);
        scene.Frame();
        HdTavikSceneSnapshot const after = scene.Snapshot();
        HdTavikMeshData const& now = after.meshes.at(path);

        Expect const& e = c.expect;
        if (e.sameGeometry) {
            // Compares the shared pointers, that is, whether it is the very same object; a rebuilt
            // geometry with equal contents counts as different.
            EXPECT_EQ(now.geometry == old.geometry, *e.sameGeometry);
        }
        if (e.oldTriangles) {
            // Compares the contents of the index arrays, so it also holds for a new geometry
            // object whose triangles did not change.
            EXPECT_EQ(now.geometry->indices == old.geometry->indices, *e.oldTriangles);
        }
        EXPECT_EQ(after.transformUpdates - before.transformUpdates, uint64_t(e.transformUpdates));
        EXPECT_EQ(after.poseUpdates - before.poseUpdates, uint64_t(e.poseUpdates));
        EXPECT_EQ(after.geometryChanges - before.geometryChanges, uint64_t(e.upserts));
        if (e.sameSkin) {
            EXPECT_EQ(now.skin == old.skin, *e.sameSkin);
        }
        EXPECT_EQ(after.version != before.version, e.versionMoves);
        // Whatever the road, the record ends up describing the new values.
        EXPECT_EQ(now.transform, HdTavikToFloatMatrix(record.transform));
        EXPECT_EQ(now.doubleSided, record.doubleSided);
        EXPECT_EQ(now.materialPath, record.materialBinding);
        EXPECT_EQ(now.selected, record.selected);
    }
}

// The mesh is added once and one frame runs, so the single store counted below must already carry
// the path, the instancing defaults and the colour.
TEST(MeshPrimTests, FirstRecordComesFromTheQueuedSync)
{
    PrimTestScene scene;
    HdTavikMeshInput box = BoxMesh({}, 1.0f, 5);
    // Two colours marked as per-vertex, fewer than the box has points. The record's display colour
    // is still expected to be element 0.
    box.primvars[1].interpolation = TfToken("vertex");
    box.primvars[1].value = VtValue(VtVec3fArray{GfVec3f(0.1f, 0.2f, 0.3f), GfVec3f(1.0f)});
    scene.Add(SdfPath("/Mesh"), box);
    scene.Frame();
    HdTavikSceneSnapshot const snap = scene.Snapshot();
    HdTavikMeshData const& mesh = snap.meshes.at(SdfPath("/Mesh"));
    EXPECT_EQ(snap.geometryChanges, 1u) << "exactly one store";
    EXPECT_EQ(mesh.primPath, SdfPath("/Mesh"));
    EXPECT_TRUE(mesh.instancerPath.IsEmpty());
    EXPECT_EQ(mesh.instanceId, -1);
    EXPECT_EQ(mesh.displayColor, glm::vec3(0.1f, 0.2f, 0.3f)) << "the first colour, whatever the interpolation";
}

// Three boxes that differ in one respect each: linear with float joints, dual quaternion, and
// linear with double joints. Only the first is to carry skin data. This needs a process with GPU
// skinning on; with it off no mesh does, as the last test shows.
TEST(MeshPrimTests, SkinnedMeshCarriesSkinAndPose)
{
    PrimTestScene scene;
    scene.Add(SdfPath("/Skinned"), SkinnedBox());
    HdTavikMeshInput dual = SkinnedBox();
    dual.primvars.push_back({TfToken("skel:skinningMethod"), VtValue(TfToken("dualQuaternion")), TfToken("constant")});
    scene.Add(SdfPath("/Dual"), dual);
    HdTavikMeshInput doubles = BoxMesh({}, 1.0f, 1);
    // Skinning returns a pointer to const, so the input is copied before its joints are replaced;
    // the bind data stays as it was.
    auto skinning = std::make_shared<HdTavikSkinningInput>(*Skinning(0.0f));
    skinning->pose["skinningXforms"] = VtValue(VtArray<GfMatrix4d>{GfMatrix4d(1.0)});
    doubles.skinning = skinning;
    scene.Add(SdfPath("/Doubles"), doubles);
    scene.Frame();
    HdTavikSceneSnapshot const snap = scene.Snapshot();

    HdTavikMeshData const& skinned = snap.meshes.at(SdfPath("/Skinned"));
    // Asserted, not just expected, because the pointers are dereferenced right below.
    ASSERT_TRUE(skinned.skin);
    ASSERT_TRUE(skinned.pose);
    EXPECT_EQ(skinned.skin->numInfluencesPerComponent, 1);
    EXPECT_EQ(skinned.pose->jointMatrices.size(), 1u);
    EXPECT_FALSE(skinned.geometry->normals.empty()) << "smooth normals for the GPU skinning";
    EXPECT_FALSE(snap.meshes.at(SdfPath("/Dual")).skin) << "dual quaternions stay on the CPU path";
    EXPECT_FALSE(snap.meshes.at(SdfPath("/Doubles")).skin) << "double-precision joints are not claimed";
}

namespace {

// Two joints, the second turned a quarter about z, each point weighted half
// to each: skinned with dual quaternions, the box turns by 45 degrees about
// z at its full size (the linear blend would pull its corners in to 0.5).
std::shared_ptr<const HdTavikSkinningInput> HalfQuarterTurn(double degrees = 90.0)
{
    auto skinning = std::make_shared<HdTavikSkinningInput>();
    VtArray<GfVec2f> influences;
    for (int point = 0; point < 8; ++point) {
        // Pairs of joint index and weight, two in a row for each point, sixteen in all. This
        // layout has to agree with numInfluencesPerComponent, and the two weights of a point add
        // up to 1.
        influences.push_back(GfVec2f(0.0f, 0.5f));
        influences.push_back(GfVec2f(1.0f, 0.5f));
    }
    skinning->bind["influences"] = VtValue(influences);
    skinning->bind["numInfluencesPerComponent"] = VtValue(2);
    GfMatrix4d turn;
    turn.SetRotate(GfRotation(GfVec3d::ZAxis(), degrees));
    // The position in the array is the joint index: 0 stays put, 1 turns by `degrees`. Half of
    // each gives half the angle, so the default 90 poses the box at 45. The turn is narrowed to
    // float because double joints are another case.
    skinning->pose["skinningXforms"] = VtValue(VtArray<GfMatrix4f>{GfMatrix4f(1.0f), GfMatrix4f(turn)});
    return skinning;
}

// Whether every position of the mesh is one of the box's corners turned by
// `degrees` about z, and the corner (0.5, -0.5, -0.5) is among them.
::testing::AssertionResult TurnedBy(HdTavikMeshData const& mesh, double degrees)
{
    GfRotation const turn(GfVec3d::ZAxis(), degrees);
    std::vector<GfVec3d> corners;
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of i picks the sign of x, bit 1 that of y and bit 2 that of z. Index 1 is thus
        // (0.5, -0.5, -0.5), the corner looked for below.
        corners.push_back(turn.TransformDir(GfVec3d(i & 1 ? 0.5 : -0.5, i & 2 ? 0.5 : -0.5, i & 4 ? 0.5 : -0.5)));
    }
    // The loop alone would accept a mesh without positions; asking for one particular corner rules
    // that out.
    bool sawCorner = false;
    for (glm::vec3 const& position : mesh.geometry->positions) {
        GfVec3d const at(position.x, position.y, position.z);
        // Positions may come in any order and repeat. They are floats measured against corners
        // computed in doubles, hence a distance and not equality.
        bool const known = std::any_of(corners.begin(), corners.end(),
                                       [&](GfVec3d const& corner) { return (corner - at).GetLength() < 1e-5; });
        if (!known) {
            return ::testing::AssertionFailure() << "position " << at << " is no corner turned by " << degrees;
        }
        sawCorner |= (at - corners[1]).GetLength() < 1e-5;
    }
    if (!sawCorner) {
        return ::testing::AssertionFailure() << "no position at " << corners[1];
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Without skin data on the record, the pose has to be in the positions themselves, so these are
// checked against the turned box directly.
TEST(MeshPrimTests, DualQuaternionMeshesArePosedOnTheCpu)
{
    PrimTestScene scene;
    SdfPath const path("/Dual");
    HdTavikMeshInput dual = BoxMesh({}, 1.0f, 1);
    dual.primvars.push_back({TfToken("skel:skinningMethod"), VtValue(TfToken("dualQuaternion")), TfToken("constant")});
    dual.skinning = HalfQuarterTurn();
    scene.Add(path, dual);
    scene.Frame();
    HdTavikSceneSnapshot const before = scene.Snapshot();
    HdTavikMeshData const& posed = before.meshes.at(path);
    EXPECT_FALSE(posed.skin) << "not the GPU's";
    EXPECT_TRUE(TurnedBy(posed, 45.0));

    // A new pose moves the points alone.
    dual.skinning = HalfQuarterTurn(-90.0);
    scene.Change(path, dual, {TfToken("tavikSkinning/pose")});
    scene.Frame();
    HdTavikSceneSnapshot const after = scene.Snapshot();
    HdTavikMeshData const& moved = after.meshes.at(path);
    EXPECT_TRUE(TurnedBy(moved, -45.0));
    EXPECT_EQ(moved.geometry->indices, posed.geometry->indices);
    // A new pose costs a full store here, whereas a mesh skinned on the GPU takes one pose call
    // and no store.
    EXPECT_EQ(after.geometryChanges - before.geometryChanges, 1u);
}

TEST(MeshPrimTests, NormalsOfMeshesPosedOnTheCpuTurnWithThem)
{
    // The box with each face's outward normal at its corners, turned by 45
    // degrees about z: every corner normal is an axis turned alike.
    PrimTestScene scene;
    HdTavikMeshInput dual = BoxMesh({}, 1.0f, 1);
    dual.primvars.push_back({TfToken("skel:skinningMethod"), VtValue(TfToken("dualQuaternion")), TfToken("constant")});
    // A reference into the first primvar's value. The push_back of the normals below can move the
    // primvars, so it must not be used after that.
    VtVec3fArray const& points = dual.primvars[0].value.UncheckedGet<VtVec3fArray>();
    VtVec3fArray normals;
    for (size_t face = 0; face < 6; ++face) {
        GfVec3f centre(0.0f);
        for (size_t k = 0; k < 4; ++k) {
            // Takes four indices per face, the six quads of the box lying one after another.
            centre += points[size_t(dual.faceVertexIndices[4 * face + k])] * 0.25f;
        }
        for (int corner = 0; corner < 4; ++corner) {
            // The centre of a face lies 0.5 from the origin along its axis, so doubling it gives
            // the unit outward normal: (0, 0, 0.5) becomes (0, 0, 1). It is added once per corner,
            // 24 in all, as faceVarying asks.
            normals.push_back(centre * 2.0f);
        }
    }
    dual.primvars.push_back({TfToken("normals"), VtValue(normals), TfToken("faceVarying")});
    dual.skinning = HalfQuarterTurn();
    scene.Add(SdfPath("/Dual"), dual);
    scene.Frame();
    HdTavikMeshData const& mesh = scene.Snapshot().meshes.at(SdfPath("/Dual"));
    ASSERT_FALSE(mesh.geometry->cornerNormals.empty());
    GfRotation const turn(GfVec3d::ZAxis(), 45.0);
    for (glm::vec3 const& normal : mesh.geometry->cornerNormals) {
        GfVec3d const n(normal.x, normal.y, normal.z);
        // Matches against any turned normal, not the one of the same corner. A side normal left
        // unturned, such as (1, 0, 0), would fit none of them: the turned sides have about 0.707
        // in both x and y.
        bool const turned = std::any_of(normals.begin(), normals.end(), [&](GfVec3f const& authored) {
            return (turn.TransformDir(GfVec3d(authored)) - n).GetLength() < 1e-5;
        });
        EXPECT_TRUE(turned) << "corner normal " << n;
    }
}

// Every corner normal of a cube without authored normals: along an axis
// when faceted, between the three faces that share its point when smooth.
namespace {
// Returns true when all corners are faceted. The expectations inside record failures without
// stopping, so a bad cube is reported here even if the returned value happens to suit the caller.
bool CornersFaceted(HdTavikSceneGeometry const& geometry)
{
    // Six faces of two triangles with three corners each.
    EXPECT_EQ(geometry.cornerNormals.size(), 36u);
    int faceted = 0;
    for (glm::vec3 const& n : geometry.cornerNormals) {
        float const largest = std::max({std::abs(n.x), std::abs(n.y), std::abs(n.z)});
        float const smallest = std::min({std::abs(n.x), std::abs(n.y), std::abs(n.z)});
        bool const axis = std::abs(largest - 1.0f) < 1e-5f && smallest < 1e-5f;
        // A smooth normal at a cube's corner leans towards all three axes: 0.577 each if the faces
        // weigh the same, and still 0.408 for the smaller two if one face counts double. The limit
        // of 0.3 admits both and excludes the axis normals.
        bool const between = smallest > 0.3f;
        EXPECT_TRUE(axis || between) << n.x << " " << n.y << " " << n.z;
        faceted += axis;
    }
    // A mix of both kinds is a failure too: the shading is decided for the mesh as a whole.
    EXPECT_TRUE(faceted == 0 || faceted == 36) << faceted << " faceted corners";
    return faceted == 36;
}
} // namespace

TEST(MeshPrimTests, CubesWithoutNormalsShadeAsTheirSubdivisionSchemeSays)
{
    struct Case {
        char const* scheme;
        bool skinned;
        bool faceted;
    };
    // The fields are scheme, skinned and faceted. "none" appears twice because the scheme's
    // faceting gives way once the mesh is skinned.
    Case const cases[] = {
        {"catmullClark", false, false}, {"loop", false, false},    {"none", false, true},
        {"bilinear", false, true},      {"none", true, false}, // skinning needs per-point normals
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + (c.skinned ? ", skinned" : ""));
        PrimTestScene scene;
        SdfPath const path("/Cube");
        HdTavikMeshInput cube = c.skinned ? SkinnedBox() : BoxMesh({}, 1.0f, 1);
        cube.subdivisionScheme = TfToken(c.scheme);
        scene.Add(path, cube);
        scene.Frame();
        // Holding the shared pointer keeps this geometry alive past the next frame, so the
        // comparison with the moved one cannot be fooled by a reused address.
        std::shared_ptr<const HdTavikSceneGeometry> const built = scene.Snapshot().meshes.at(path).geometry;
        EXPECT_TRUE(built->generatedNormals);
        EXPECT_EQ(CornersFaceted(*built), c.faceted);
        if (c.skinned) {
            continue; // moved points of a skinned mesh keep its geometry
        }
        // Moved points take the points update; the shading stays.
        MovePoints(cube, 1.0f);
        scene.Change(path, cube, Locators({"primvars/points"}));
        scene.Frame();
        std::shared_ptr<const HdTavikSceneGeometry> const moved = scene.Snapshot().meshes.at(path).geometry;
        // Asserted first: if the old object came back, the checks after it would only repeat those
        // made before the move.
        ASSERT_NE(moved, built);
        EXPECT_EQ(moved->indices, built->indices) << "not a full build";
        EXPECT_EQ(CornersFaceted(*moved), c.faceted);
    }
}

// The prim is removed before any frame has run, so its sync is still waiting when the frame starts
// and must find nothing to store.
TEST(MeshPrimTests, RemovedMeshWithAPendingSyncStoresNothing)
{
    PrimTestScene scene;
    scene.Add(SdfPath("/Mesh"), BoxMesh({}, 1.0f, 1));
    scene.input.RemovePrim(SdfPath("/Mesh"));
    scene.Frame();
    EXPECT_TRUE(scene.Snapshot().meshes.empty());
    // Still the initial version: neither an add nor a removal reached the session.
    EXPECT_EQ(scene.session.GetSceneVersion(), 0u);
}

} // namespace

namespace {

// Runs only in the process ctest starts with HDTAVIK_GPU_SKINNING=0
// (hdtavik_prims_cpu_skinning_tests): the setting is read once per process.
TEST(MeshPrimSkinningOffTests, SkinnedMeshesArePosedOnTheCpu)
{
    if (HdTavikGpuSkinningEnabled()) {
        GTEST_SKIP() << "GPU skinning is on in this process";
    }
    PrimTestScene scene;
    // Names no skinning method, so the linear blend applies; the method is added at the end of the
    // test.
    HdTavikMeshInput linear = BoxMesh({}, 1.0f, 1);
    linear.skinning = HalfQuarterTurn();
    scene.Add(SdfPath("/Linear"), linear);
    // Moved one unit along x by its only joint.
    HdTavikMeshInput shifted = SkinnedBox();
    shifted.skinning = Skinning(1.0f);
    scene.Add(SdfPath("/Shifted"), shifted);
    scene.Frame();
    HdTavikSceneSnapshot const snap = scene.Snapshot();
    HdTavikMeshData const& mesh = snap.meshes.at(SdfPath("/Shifted"));
    // Neither part is handed to the GPU; the pose is already in the positions checked below.
    EXPECT_FALSE(mesh.skin);
    EXPECT_FALSE(mesh.pose);
    EXPECT_EQ(mesh.geometry->indices.size(), 36u);
    for (glm::vec3 const& position : mesh.geometry->positions) {
        // The box spans -0.5 to 0.5, so x ends up at 0.5 or 1.5, which is 0.5 away from 1 either
        // way.
        EXPECT_FLOAT_EQ(std::abs(position.x - 1.0f), 0.5f) << "x moved by one";
        EXPECT_FLOAT_EQ(std::abs(position.y), 0.5f);
    }
    // The linear blend of the half quarter turn pulls the corners in.
    for (glm::vec3 const& position : snap.meshes.at(SdfPath("/Linear")).geometry->positions) {
        // Half of the point plus half of it turned by 90 degrees sends (x, y) to ((x - y) / 2, (x
        // + y) / 2). The corner (0.5, 0.5) lands on (0, 0.5), its distance from the z axis
        // shrinking from 0.707 to 0.5.
        EXPECT_NEAR(std::hypot(position.x, position.y), 0.5f, 1e-6f);
    }
    // Another method alone poses the mesh again.
    linear.primvars.push_back({TfToken("skel:skinningMethod"), VtValue(TfToken("dualQuaternion")), TfToken("constant")});
    // The pose is not announced as dirty; the changed method has to be enough. The distance of the
    // corners then returns to 0.707, which TurnedBy checks.
    scene.Change(SdfPath("/Linear"), linear, {TfToken("primvars/skel:skinningMethod")});
    scene.Frame();
    EXPECT_TRUE(TurnedBy(scene.Snapshot().meshes.at(SdfPath("/Linear")), 45.0));
}

} // namespace
