// The scene input over the session: the fixture's records, batching, one
// prim's change touching only its records, removal, replacement and the
// flush order.

#include "DiagnosticCapture.h"
#include "FailingAllocation.h"
#include "PrimTestScene.h"
#include "SceneLocators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pxr;
using namespace hdtavik_test;
using testing::HasSubstr;

namespace {

glm::vec3 Translation(glm::mat4 const& m)
{
    // In glm's column-major matrices, index 3 is the fourth column, which holds the translation.
    return glm::vec3(m[3]);
}

TEST(SceneInputTests, FixtureBecomesRecordsAtTheNextFrame)
{
    PrimTestScene scene;
    scene.AddFixture();
    EXPECT_TRUE(scene.Snapshot().meshes.empty()) << "changes wait for the frame";
    EXPECT_TRUE(scene.Frame());

    HdTavikSceneSnapshot const snap = scene.Snapshot();
    // Plane, box, sphere and three instance copies; the prototype itself is not drawn.
    ASSERT_EQ(snap.meshes.size(), 6u);
    HdTavikMeshData const& box = snap.meshes.at(FixturePaths::Box());
    ASSERT_TRUE(box.geometry);
    // Six quads become two triangles each, so 6 x 2 x 3 = 36 indices, while the eight corner
    // points stay shared.
    EXPECT_EQ(box.geometry->indices.size(), 36u);
    EXPECT_EQ(box.geometry->positions.size(), 8u);
    EXPECT_EQ(box.primId, 2);
    EXPECT_EQ(box.displayColor, glm::vec3(0.8f, 0.5f, 0.2f));
    EXPECT_EQ(snap.meshes.at(FixturePaths::Plane()).geometry->indices.size(), 6u);

    HdTavikMeshData const& sphere = snap.meshes.at(FixturePaths::Sphere());
    EXPECT_EQ(sphere.materialPath, FixturePaths::Material());
    // Each of the 12 x 24 quads gives two triangles, 1728 indices in total. The pole quads count
    // in full, although one of their triangles has no area.
    EXPECT_EQ(sphere.geometry->indices.size(), 12u * 24u * 6u);
    EXPECT_EQ(sphere.geometry->texcoordSets.count("st"), 1u);

    // Instance expansion: one copy per translation, each at its place.
    std::vector<glm::vec3> placed;
    for (auto const& [path, mesh] : snap.meshes) {
        // The copies are found by their instancer, not by key, so the test does not depend on how
        // the paths of copies are formed.
        if (mesh.instancerPath == FixturePaths::Instancer()) {
            EXPECT_EQ(mesh.primPath, FixturePaths::PrototypeMesh());
            placed.push_back(Translation(mesh.transform));
        }
    }
    ASSERT_EQ(placed.size(), 3u);
    std::vector<GfVec3f> const expected = FixtureInstanceTranslations();
    for (size_t i = 0; i < 3; ++i) {
        // The order of the copies is left open. Three copies and three different expected places,
        // each of them found, mean that each place is taken exactly once.
        EXPECT_NE(std::find(placed.begin(), placed.end(), glm::vec3(expected[i][0], expected[i][1], expected[i][2])),
                  placed.end())
            << "instance " << i;
    }

    ASSERT_EQ(snap.materials.count(FixturePaths::Material()), 1u);
    EXPECT_TRUE(snap.materials.at(FixturePaths::Material()).hasSurface);
    ASSERT_EQ(snap.lights.count(FixturePaths::Sun()), 1u);
    EXPECT_EQ(snap.lights.at(FixturePaths::Sun()).type, TfToken("distantLight"));
    EXPECT_EQ(snap.activeCamera, FixturePaths::Camera());
    EXPECT_FLOAT_EQ(snap.cameras.at(FixturePaths::Camera()).focalLength, 35.0f);
}

// Compares snapshots from before and after a single transform change. Version stamps show which
// records were written again, and equal geometry pointers show that the triangulated data was
// shared and not rebuilt.
TEST(SceneInputTests, MovingOnePrimChangesOnlyItsRecord)
{
    PrimTestScene scene;
    scene.AddFixture();
    scene.Frame();
    HdTavikSceneSnapshot const before = scene.Snapshot();

    HdTavikMeshInput moved = BoxMesh(GfVec3f(0.0f, 0.5f, 0.0f), 1.0f, 2);
    moved.transform.SetTranslate(GfVec3d(1.0, 0.0, -2.0));
    // The whole record is sent again, but the locator names only the transform as changed. This is
    // what allows the sync to keep the geometry it already has.
    scene.Change(FixturePaths::Box(), moved, Locators({HdTavikLocators::Transform}));
    EXPECT_FALSE(scene.Frame()) << "a change adds and removes nothing";
    HdTavikSceneSnapshot const after = scene.Snapshot();

    HdTavikMeshData const& box = after.meshes.at(FixturePaths::Box());
    EXPECT_EQ(Translation(box.transform), glm::vec3(1.0f, 0.0f, -2.0f));
    EXPECT_EQ(box.geometry, before.meshes.at(FixturePaths::Box()).geometry) << "the geometry is reused";
    EXPECT_GT(box.version, before.meshes.at(FixturePaths::Box()).version);
    for (auto const& [path, mesh] : after.meshes) {
        // Looking up by the new snapshot's path throws if the old one lacks it, so the paths of
        // instance copies must stay stable across a re-expansion too.
        HdTavikMeshData const& old = before.meshes.at(path);
        if (!mesh.instancerPath.IsEmpty()) {
            // Instance copies are re-expanded (new stamps) but stay what they were.
            EXPECT_EQ(mesh.geometry, old.geometry) << path;
            EXPECT_EQ(mesh.transform, old.transform) << path;
        } else if (path != FixturePaths::Box()) {
            EXPECT_EQ(mesh.version, old.version) << path;
        }
    }
    // These counters cover whole kinds of records, so equality shows that the move caused no write
    // to a material or light.
    EXPECT_EQ(after.materialChanges, before.materialChanges);
    EXPECT_EQ(after.lightChanges, before.lightChanges);
}

TEST(SceneInputTests, RemovingAPrimRemovesItAndEverythingBelow)
{
    PrimTestScene scene;
    scene.AddFixture();
    HdTavikSubsetInput top;
    // Faces count from 0 in the box's index list, -x, +x, -y, +y and so on, so face 3 is the top.
    top.indices = VtIntArray{3};
    scene.Add(FixturePaths::Box().AppendChild(TfToken("Top")), top);
    scene.Frame();
    ASSERT_EQ(scene.Snapshot().subsets.size(), 1u);

    scene.input.RemovePrim(FixturePaths::Box());
    // The prototype and its mesh lie below the instancer's path, so this one call has to take them
    // along with the three copies.
    scene.input.RemovePrim(FixturePaths::Instancer());
    EXPECT_TRUE(scene.Frame());
    HdTavikSceneSnapshot const snap = scene.Snapshot();
    EXPECT_EQ(snap.meshes.count(FixturePaths::Box()), 0u);
    EXPECT_TRUE(snap.subsets.empty()) << "the box's subset goes with it";
    // Of the six drawn meshes the box and three copies go, which leaves two.
    EXPECT_EQ(snap.meshes.size(), 2u) << "plane and sphere stay; the instancer and its prototype are gone";
    EXPECT_EQ(scene.input.GetPrim(FixturePaths::PrototypeMesh()), nullptr);
}

// Changes made between two frames are collected, and their order decides the outcome when they
// concern the same path or a parent of it. Each case runs on a fresh scene that already holds a
// synced plane.
TEST(SceneInputTests, BatchedChangesApplyInOrder)
{
    struct Case {
        char const* name;
        std::function<void(PrimTestScene&)> feed;
        bool boxStored;
    };
    SdfPath const box = FixturePaths::Box();
    // The box is not in the scene when a case starts, so "remove then add" also shows that
    // removing an unknown path does no harm. In the parent case the removal of /World must affect
    // what was there before it and not the box added after it. A change for an unknown path counts
    // as an add, whatever its locators say.
    std::vector<Case> const cases = {
        {"add then remove", [&](PrimTestScene& s) { s.Add(box, BoxMesh({}, 1, 1)); s.input.RemovePrim(box); }, false},
        {"remove then add", [&](PrimTestScene& s) { s.input.RemovePrim(box); s.Add(box, BoxMesh({}, 1, 1)); }, true},
        {"remove parent, add child",
         [&](PrimTestScene& s) { s.input.RemovePrim(SdfPath("/World")); s.Add(box, BoxMesh({}, 1, 1)); }, true},
        {"change of an unknown path adds",
         [&](PrimTestScene& s) { s.Change(box, BoxMesh({}, 1, 1), Locators({HdTavikLocators::Transform})); }, true},
    };
    for (Case const& c : cases) {
        PrimTestScene scene;
        scene.Add(FixturePaths::Plane(), PlaneMesh(2, 1));
        scene.Frame();
        c.feed(scene);
        scene.Frame();
        EXPECT_EQ(scene.Snapshot().meshes.count(box), c.boxStored ? 1u : 0u) << c.name;
    }
}

// One path is fed first a supported light, then an unsupported one, then a light again that turns
// into a camera. The old record must go even though the caller reports a change and never a
// removal.
TEST(SceneInputTests, ReplacingAPrimByAnUnsupportedOneRemovesItsRecord)
{
    PrimTestScene scene;
    SdfPath const path("/World/Lamp");
    HdTavikLightInput sphere;
    sphere.type = TfToken("sphereLight");
    scene.Add(path, sphere);
    scene.Frame();
    ASSERT_EQ(scene.Snapshot().lights.count(path), 1u);
    EXPECT_EQ(scene.input.GetPrimObjectCount(), 1u);

    HdTavikLightInput cylinder;
    cylinder.type = TfToken("cylinderLight");
    // The locator names just the light parameters, yet the new type has no counterpart in the
    // session. Both the record and the object behind it have to disappear, which the count of 0
    // below checks.
    scene.Change(path, cylinder, Locators({HdTavikLocators::LightParams}));
    scene.Frame();
    EXPECT_EQ(scene.Snapshot().lights.count(path), 0u);
    EXPECT_EQ(scene.input.GetPrimObjectCount(), 0u);

    // A kind change is a replacement too: the light path becomes a camera.
    scene.Add(path, sphere);
    scene.Frame();
    // The record's kind decides here, not the locator: the light's record must be dropped before
    // the path can hold a camera, or it would remain in the snapshot beside it.
    scene.Change(path, HdTavikCameraInput{}, Locators({HdTavikLocators::CameraParams}));
    scene.Frame();
    EXPECT_EQ(scene.Snapshot().lights.count(path), 0u);
    EXPECT_EQ(scene.Snapshot().cameras.count(path), 1u);
}

// Lower numbers are flushed first: settings, camera, material, then meshes, curves and instancers,
// and last lights and subsets. The numbers are checked directly first, then their effect on a real
// flush.
TEST(SceneInputTests, PrioritiesOrderTheFlush)
{
    EXPECT_EQ(HdTavikPrimPriority(HdTavikRenderSettingsInput{}), 0);
    EXPECT_EQ(HdTavikPrimPriority(HdTavikCameraInput{}), 1);
    EXPECT_EQ(HdTavikPrimPriority(HdTavikMaterialInput{}), 2);
    EXPECT_EQ(HdTavikPrimPriority(HdTavikMeshInput{}), 3);
    EXPECT_EQ(HdTavikPrimPriority(HdTavikBasisCurvesInput{}), 3);
    EXPECT_EQ(HdTavikPrimPriority(HdTavikInstancerInput{}), 3);
    EXPECT_EQ(HdTavikPrimPriority(HdTavikLightInput{}), 4);
    EXPECT_EQ(HdTavikPrimPriority(HdTavikSubsetInput{}), 4);

    // Fed subset first, material last: the material still syncs first, so
    // its stamp is the lower one.
    PrimTestScene scene;
    HdTavikSubsetInput subset;
    subset.indices = VtIntArray{0};
    scene.Add(SdfPath("/A/Mesh/Subset"), subset);
    HdTavikMaterialInput material;
    material.hasNetwork = false;
    {
        DiagnosticCapture quiet;
        scene.Add(SdfPath("/Z/Material"), material);
        scene.Frame();
    }
    HdTavikSceneSnapshot const snap = scene.Snapshot();
    // Stamps of different kinds of records can be compared here because a later write gets a
    // higher one; the material's lower stamp therefore proves that it was written first.
    EXPECT_LT(snap.materials.at(SdfPath("/Z/Material")).version, snap.subsets.at(SdfPath("/A/Mesh/Subset")).version);

    // Within one priority adds keep the order they came in: the camera sent
    // first is the first stored, the active one, though another sorts first.
    PrimTestScene cameras;
    cameras.Add(SdfPath("/__Viewport"), HdTavikCameraInput{});
    cameras.Add(SdfPath("/Shot"), HdTavikCameraInput{});
    cameras.Frame();
    EXPECT_EQ(cameras.Snapshot().activeCamera, SdfPath("/__Viewport"));
}

// Covers the two ways of choosing the active settings: a path set by the host, and a prim that
// marks itself active. The resolutions 64 x 48 and 32 x 32 tell which of them won.
TEST(SceneInputTests, ActiveRenderSettingsReachTheSession)
{
    PrimTestScene scene;
    HdTavikRenderSettingsInput settings;
    settings.namespacedSettings["tavik:enableSSAO"] = VtValue(false);
    settings.resolution = GfVec2i(64, 48);
    scene.Add(SdfPath("/Render/Settings"), settings);
    scene.input.SetActiveRenderSettings(SdfPath("/Render/Settings"));
    scene.Frame();
    auto const active = scene.Snapshot().renderSettings;
    ASSERT_TRUE(active);
    EXPECT_EQ(active->resolution, GfVec2i(64, 48));
    EXPECT_EQ(active->namespacedSettings.find("tavik:enableSSAO")->second, VtValue(false));

    // Without the host's choice the prim marked active wins.
    HdTavikRenderSettingsInput marked;
    marked.active = true;
    marked.resolution = GfVec2i(32, 32);
    scene.Add(SdfPath("/Render/Marked"), marked);
    scene.Frame();
    EXPECT_EQ(scene.Snapshot().renderSettings->resolution, GfVec2i(64, 48)) << "the host's choice is final";
    // An empty path withdraws the host's choice, and the marked prim takes over at the next frame
    // without being fed again.
    scene.input.SetActiveRenderSettings(SdfPath());
    scene.Frame();
    ASSERT_TRUE(scene.Snapshot().renderSettings);
    EXPECT_EQ(scene.Snapshot().renderSettings->resolution, GfVec2i(32, 32));
}

// Each case spoils one thing in a valid box and feeds it ahead of the fixture. A bad mesh keeps
// its record, with empty geometry where the points or topology cannot be used, so later code finds
// the path and has nothing to draw.
TEST(SceneInputTests, BadRecordsWarnAndTheRestStillSyncs)
{
    struct Case {
        char const* name;
        std::function<void(HdTavikMeshInput&)> spoil;
        // A null warning means that no message is looked for; the case then checks that the
        // display colour has its default value.
        char const* warning;
    };
    // The spoilers rely on the fixture's primvar order, points at 0 and displayColor at 1. Index
    // 99 is out of range because the box has just eight points.
    std::vector<Case> const cases = {
        {"points of the wrong type",
         [](HdTavikMeshInput& m) { m.primvars[0].value = VtValue(VtFloatArray{1.0f, 2.0f, 3.0f}); },
         "points hold VtArray<float>, not an array of 3-vectors"},
        {"no points", [](HdTavikMeshInput& m) { m.primvars.erase(m.primvars.begin()); }, "has no points"},
        {"index past the points", [](HdTavikMeshInput& m) { m.faceVertexIndices[2] = 99; }, "malformed topology"},
        {"display colour of the wrong type",
         [](HdTavikMeshInput& m) { m.primvars[1].value = VtValue(std::string("red")); }, nullptr},
    };
    for (Case const& c : cases) {
        PrimTestScene scene;
        HdTavikMeshInput bad = BoxMesh({}, 1.0f, 7);
        c.spoil(bad);
        // The capture has to exist before the prim is added, so that warnings from the add as well
        // as from the frame are collected.
        DiagnosticCapture capture;
        scene.Add(SdfPath("/Bad"), bad);
        scene.AddFixture();
        scene.Frame();
        HdTavikSceneSnapshot const snap = scene.Snapshot();
        ASSERT_EQ(snap.meshes.count(SdfPath("/Bad")), 1u) << c.name << ": the record is stored all the same";
        // Six drawn meshes of the fixture plus the bad one make seven.
        EXPECT_EQ(snap.meshes.size(), 7u) << c.name << ": the fixture still syncs";
        EXPECT_EQ(snap.meshes.at(FixturePaths::Box()).geometry->indices.size(), 36u) << c.name;
        if (c.warning) {
            EXPECT_TRUE(snap.meshes.at(SdfPath("/Bad")).geometry->indices.empty()) << c.name;
            EXPECT_THAT(capture.Warnings(), testing::Contains(HasSubstr(c.warning))) << c.name;
        } else {
            EXPECT_EQ(snap.meshes.at(SdfPath("/Bad")).displayColor, HdTavikMeshData{}.displayColor) << c.name;
        }
    }
}

// A prim whose add or sync throws (here: its memory runs out) is reported
// with its path, and the rest of the batch still syncs.
TEST(SceneInputTests, APrimThatThrowsWarnsAndTheRestStillSyncs)
{
    // An index count whose vector size no other allocation of the frame has.
    constexpr size_t kIndices = 100003;
    HdTavikSubsetInput subset;
    subset.indices.assign(kIndices, 1);
    SdfPath const bad("/Bad");

    PrimTestScene scene;
    DiagnosticCapture capture;
    scene.Add(bad, subset);
    scene.AddFixture();
    {
        // The refusal is in force just for this block, so the adds before it and the snapshot
        // after it can allocate freely.
        FailingAllocation const failing(kIndices * sizeof(int32_t));
        EXPECT_NO_THROW(scene.Frame());
        // Without this check the test could pass although no allocation had failed, for example if
        // the indices came to be stored in another element size.
        ASSERT_TRUE(failing.Refused()) << "the subset's sync did not allocate its indices";
    }
    EXPECT_THAT(capture.Warnings(), testing::Contains("HdTavik prim sync failed: adding /Bad: std::bad_alloc"));
    HdTavikSceneSnapshot snap = scene.Snapshot();
    // A prim that fails while being added leaves no record behind, unlike the malformed meshes
    // above, whose records are kept.
    EXPECT_EQ(snap.subsets.count(bad), 0u);
    EXPECT_EQ(snap.meshes.size(), 6u) << "the fixture still syncs";
    EXPECT_EQ(snap.meshes.at(FixturePaths::Box()).geometry->indices.size(), 36u);

    // Added again, it syncs; a change whose sync throws keeps the last record.
    scene.Add(bad, subset);
    scene.Frame();
    ASSERT_EQ(scene.Snapshot().subsets.count(bad), 1u);
    // The material changes together with the indices, so the record shows whether a failed sync
    // was applied in part: an empty material path afterwards means that nothing of it got through.
    subset.materialBinding = SdfPath("/Looks/Other");
    // The indices must be named as changed, or the sync would have no reason to allocate them
    // again and the refusal would never be reached.
    scene.Change(bad, subset, Locators({"indices"}));
    HdTavikMeshInput moved = BoxMesh(GfVec3f(0.0f, 0.5f, 0.0f), 1.0f, 2);
    moved.transform.SetTranslate(GfVec3d(-1.0, 0.0, 0.0));
    scene.Change(FixturePaths::Box(), moved, Locators({HdTavikLocators::Transform}));
    {
        FailingAllocation const failing(kIndices * sizeof(int32_t));
        EXPECT_NO_THROW(scene.Frame());
        ASSERT_TRUE(failing.Refused());
    }
    // The message says "syncing" for a prim that already exists and "adding" for a new one, which
    // tells the two failures apart.
    EXPECT_THAT(capture.Warnings(), testing::Contains("HdTavik prim sync failed: syncing /Bad: std::bad_alloc"));
    snap = scene.Snapshot();
    ASSERT_EQ(snap.subsets.count(bad), 1u);
    EXPECT_EQ(snap.subsets.at(bad).materialPath, SdfPath()) << "the last good record stays";
    EXPECT_EQ(snap.subsets.at(bad).indices->size(), kIndices);
    EXPECT_FLOAT_EQ(Translation(snap.meshes.at(FixturePaths::Box()).transform).x, -1.0f) << "the move still syncs";
}

TEST(SceneInputTests, SkinningOfAPathWithoutAMeshIsIgnoredWithAWarning)
{
    PrimTestScene scene;
    DiagnosticCapture capture;
    // The capture covers this call and the frame after it, so the test does not depend on which of
    // the two gives the warning.
    scene.input.SetSkinning(SdfPath("/Nowhere"), std::make_shared<HdTavikSkinningInput>(), nullptr);
    scene.Frame();
    EXPECT_THAT(capture.Warnings(), testing::Contains(HasSubstr("HdTavik skinning of /Nowhere ignored")));
}

// Works with a session of its own because the input has to be destroyed while the session lives
// on. The session is declared outside the block for that reason, as the input holds a pointer to
// it.
TEST(SceneInputTests, DestroyingTheInputRemovesEveryRecord)
{
    HdTavikSession session;
    {
        HdTavikSceneInput input(&session);
        for (FixturePrim const& prim : FixtureScene(FixtureTexture())) {
            input.SetPrim(prim.path, prim.record, nullptr);
        }
        input.Update();
        // Makes sure that there is something to remove; otherwise the empty snapshot below would
        // prove nothing.
        ASSERT_FALSE(session.GetSceneSnapshot().meshes.empty());
    }
    // No update runs after the block, so the removal must be complete when the input's destructor
    // returns.
    HdTavikSceneSnapshot const snap = session.GetSceneSnapshot();
    EXPECT_TRUE(snap.meshes.empty());
    EXPECT_TRUE(snap.materials.empty());
    EXPECT_TRUE(snap.lights.empty());
    EXPECT_TRUE(snap.cameras.empty());
}

// Locators are compared by whole elements between slashes, not by characters: "primvars/pointsX"
// does not lie under "primvars/points". The empty locator is a prefix of any other, and a locator
// is a prefix of itself.
TEST(SceneLocatorTests, PrefixAndIntersection)
{
    struct Case {
        char const* locator;
        char const* prefix;
        bool hasPrefix;
    };
    Case const cases[] = {
        {"primvars/points", "primvars", true},   {"primvars", "primvars/points", false},
        {"primvars/pointsX", "primvars/points", false}, {"xform", "", true},
        {"", "xform", false},                     {"primvars/points", "primvars/points", true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(HdTavikLocatorHasPrefix(TfToken(c.locator), TfToken(c.prefix)), c.hasPrefix)
            << c.locator << " under " << c.prefix;
    }
    // Intersection holds when one locator is a prefix of the other, so a change to "primvars" also
    // reaches "primvars/st".
    EXPECT_TRUE(HdTavikLocatorsIntersect(TfToken("primvars"), TfToken("primvars/st")));
    EXPECT_FALSE(HdTavikLocatorsIntersect(TfToken("xform"), TfToken("primvars")));
    // Elements count from 0, and an index past the last one gives an empty string, not an error.
    EXPECT_EQ(HdTavikLocatorElement(TfToken("primvars/st"), 1), "st");
    EXPECT_EQ(HdTavikLocatorElement(TfToken("primvars"), 1), "");
}

} // namespace
