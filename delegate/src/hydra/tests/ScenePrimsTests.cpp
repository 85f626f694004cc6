// The light-weight prims: camera, instancer, basis curves, material, subset
// and light records from the scene input's records.

#include "DiagnosticCapture.h"
#include "PrimTestScene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace pxr;
using namespace hdtavik_test;
using testing::Contains;
using testing::HasSubstr;

namespace {

// Feeds hand-built prim inputs through PrimTestScene and checks the records that reach the scene
// snapshot. The tests share one path: fill an input struct, pass it to Add, run Frame, read the
// snapshot. An update passes the edited input to Change with locators that name what was edited,
// and runs Frame again before the next read. The expectations cover defaults for absent input,
// values of a type that is not read, and what a re-sync keeps or rebuilds.
TEST(ScenePrimsTests, CameraDefaultsAndReSync)
{
    PrimTestScene scene;
    HdTavikCameraInput camera;
    camera.projection = TfToken();
    scene.Add(SdfPath("/Cam"), camera);
    scene.Frame();
    HdTavikCameraData stored = scene.Snapshot().cameras.at(SdfPath("/Cam"));
    EXPECT_EQ(stored.projection, TfToken("perspective")) << "no projection reads as perspective";
    EXPECT_FLOAT_EQ(stored.horizontalAperture, 20.955f);
    EXPECT_FLOAT_EQ(stored.verticalAperture, 15.2908f);
    EXPECT_FLOAT_EQ(stored.focalLength, 50.0f);
    EXPECT_EQ(stored.clippingRange, glm::vec2(0.1f, 1000000.0f));
    EXPECT_EQ(stored.transform, glm::mat4(1.0f));

    // One locator named, the whole camera re-read, one version step.
    uint64_t const version = scene.session.GetSceneVersion();
    // The transform locator passed to Change covers neither of these two fields, so seeing both
    // new values shows that the sync does not pick fields by locator.
    camera.projection = TfToken("orthographic");
    camera.focalLength = 80.0f;
    scene.Change(SdfPath("/Cam"), camera, Locators({HdTavikLocators::Transform}));
    scene.Frame();
    stored = scene.Snapshot().cameras.at(SdfPath("/Cam"));
    EXPECT_EQ(stored.projection, TfToken("orthographic"));
    EXPECT_FLOAT_EQ(stored.focalLength, 80.0f);
    EXPECT_EQ(scene.session.GetSceneVersion(), version + 1);
}

TEST(ScenePrimsTests, InstancerRecordFromItsInputs)
{
    PrimTestScene scene;
    HdTavikInstancerInput instancer;
    instancer.prototypes = VtArray<SdfPath>{SdfPath("/I/P")};
    // Index arrays pair up with the prototypes by position. The second entry has no prototype and
    // holds a string, and it must not disturb the first.
    instancer.instanceIndices = {VtValue(VtIntArray{0, 1, 2, 3, 4}), VtValue(std::string("not indices"))};
    instancer.translations = VtValue(VtVec3fArray{GfVec3f(5, 0, 0), GfVec3f(0, 5, 0), GfVec3f(0, 0, 5)});
    instancer.rotations = VtValue(VtVec4fArray(5, GfVec4f(2, 0, 0, 0)));
    instancer.scales = VtValue(VtArray<GfVec3d>(5, GfVec3d(3.0))); // doubles are not read
    // Shorter than the instance count: only instance 1 is switched off, while 2, 3 and 4 have no
    // mask entry and stay visible.
    instancer.mask = VtArray<bool>{true, false};
    scene.Add(SdfPath("/I"), instancer);
    scene.Frame();

    // The record itself is not in snapshots: read the expansion instead.
    HdTavikMeshInput prototype = BoxMesh({}, 1.0f, 9);
    prototype.instancedBy = VtArray<SdfPath>{SdfPath("/I")};
    scene.Add(SdfPath("/I/P/Mesh"), prototype);
    scene.Frame();
    std::vector<glm::vec3> placed;
    for (auto const& [path, mesh] : scene.Snapshot().meshes) {
        placed.push_back(glm::vec3(mesh.transform[3]));
    }
    // Five instances (the rotations are longest), the second masked off;
    // 3 and 4 have no translation; the normalised quaternion is no rotation.
    std::sort(placed.begin(), placed.end(), [](glm::vec3 a, glm::vec3 b) {
        // Ordering by x, then y, then z makes the comparison independent of how the instances are
        // keyed in the snapshot.
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    // Instance 0 gives (5, 0, 0), 2 gives (0, 0, 5), and 3 and 4 each give the origin. The
    // prototype mesh adds no fifth entry beside its instances.
    EXPECT_EQ(placed, (std::vector<glm::vec3>{glm::vec3(0), glm::vec3(0), glm::vec3(0, 0, 5), glm::vec3(5, 0, 0)}));
}

// Curve geometry is held by pointer, so comparing pointers tells reuse from a rebuild even where
// the contents would be equal. The record of the first frame is the reference for both later
// steps.
TEST(ScenePrimsTests, CurvesKeepTheirGeometryForTransformChanges)
{
    PrimTestScene scene;
    HdTavikBasisCurvesInput curves;
    curves.curveVertexCounts = VtIntArray{2, 3};
    curves.primvars.push_back({TfToken("points"), VtValue(VtVec3fArray(5, GfVec3f(1.0f))), TfToken("vertex")});
    curves.primvars.push_back({TfToken("displayColor"), VtValue(VtVec3fArray{GfVec3f(1, 0, 0)}), TfToken("constant")});
    curves.primvars.push_back({TfToken("widths"), VtValue(VtFloatArray{0.1f, 0.5f}), TfToken("vertex")});
    scene.Add(SdfPath("/C"), curves);
    scene.Frame();
    HdTavikCurveData const first = scene.Snapshot().curves.at(SdfPath("/C"));
    ASSERT_TRUE(first.geometry);
    EXPECT_EQ(first.geometry->points.size(), 5u);
    EXPECT_EQ(first.geometry->colors.size(), 1u);
    EXPECT_EQ(first.geometry->curveVertexCounts, (std::vector<int32_t>{2, 3}));
    // The record has room for one width and takes the first value; the 0.5 is not used.
    EXPECT_FLOAT_EQ(first.width, 0.1f);

    curves.transform.SetTranslate(GfVec3d(1, 2, 3));
    scene.Change(SdfPath("/C"), curves, Locators({HdTavikLocators::Transform}));
    scene.Frame();
    HdTavikCurveData const moved = scene.Snapshot().curves.at(SdfPath("/C"));
    EXPECT_EQ(moved.geometry, first.geometry);
    EXPECT_EQ(glm::vec3(moved.transform[3]), glm::vec3(1, 2, 3));

    // A primvar change rebuilds; empty widths keep the last width; double
    // points read as none while the counts stay.
    curves.primvars[0].value = VtValue(VtArray<GfVec3d>(5, GfVec3d(1.0)));
    curves.primvars[2].value = VtValue(VtFloatArray{});
    scene.Change(SdfPath("/C"), curves, Locators({"primvars/points"}));
    scene.Frame();
    HdTavikCurveData const rebuilt = scene.Snapshot().curves.at(SdfPath("/C"));
    EXPECT_NE(rebuilt.geometry, first.geometry);
    EXPECT_TRUE(rebuilt.geometry->points.empty());
    EXPECT_EQ(rebuilt.geometry->curveVertexCounts.size(), 2u);
    // The kept 0.1 differs from the record's default of 1.0, so a reset to the default would show
    // here.
    EXPECT_FLOAT_EQ(rebuilt.width, 0.1f);
}

TEST(ScenePrimsTests, MaterialRecordsFromNetworks)
{
    PrimTestScene scene;
    // Created before the frame so that warnings raised while the materials sync are captured.
    DiagnosticCapture capture;
    scene.Add(FixturePaths::Material(), CheckerMaterial(FixturePaths::Material(), FixtureTexture()));
    HdTavikMaterialInput noSurface = CheckerMaterial(SdfPath("/Looks/Bare"), FixtureTexture());
    noSurface.terminals.clear();
    scene.Add(SdfPath("/Looks/Bare"), noSurface);
    scene.Frame();
    HdTavikSceneSnapshot const snap = scene.Snapshot();

    HdTavikMaterialData const& checker = snap.materials.at(FixturePaths::Material());
    EXPECT_TRUE(checker.hasSurface);
    EXPECT_TRUE(checker.source) << "a MaterialX document for the engine";
    // The record's default is 0.5, so 0.4 must have come from the network.
    EXPECT_FLOAT_EQ(checker.roughness, 0.4f);

    HdTavikMaterialData const& bare = snap.materials.at(SdfPath("/Looks/Bare"));
    EXPECT_FALSE(bare.hasSurface);
    EXPECT_THAT(capture.Warnings(),
                Contains(HasSubstr("HdTavik material /Looks/Bare has no surface shader; using displayColor")));
}

TEST(ScenePrimsTests, SubsetRecordsByElementType)
{
    struct Case {
        char const* name;
        char const* elementType;
        VtIntArray indices;
        SdfPath material;
        // Tells whether the stored record has an index array at all. An empty array and no array
        // are different results: the first is a face subset that covers no faces, the second is
        // what a point subset gets.
        bool hasIndices;
    };
    std::vector<Case> const cases = {
        {"face set", "face", VtIntArray{1, 3}, SdfPath("/Looks/Red"), true},
        {"face set without material", "face", VtIntArray{2}, SdfPath(), true},
        {"empty face set", "face", VtIntArray{}, SdfPath("/Looks/Red"), true},
        {"point set", "point", VtIntArray{1}, SdfPath("/Looks/Red"), false},
    };
    for (Case const& c : cases) {
        PrimTestScene scene;
        HdTavikSubsetInput subset;
        subset.elementType = TfToken(c.elementType);
        subset.indices = c.indices;
        subset.materialBinding = c.material;
        SdfPath const path("/Mesh/Subset");
        scene.Add(path, subset);
        scene.Frame();
        HdTavikSubsetData const stored = scene.Snapshot().subsets.at(path);
        // This check has to be fatal, because the branch below dereferences the pointer.
        ASSERT_EQ(stored.indices != nullptr, c.hasIndices) << c.name;
        if (c.hasIndices) {
            EXPECT_EQ(*stored.indices, std::vector<int32_t>(c.indices.begin(), c.indices.end())) << c.name;
            EXPECT_EQ(stored.materialPath, c.material) << c.name;
        } else {
            EXPECT_TRUE(stored.materialPath.IsEmpty()) << c.name;
        }
        // Every re-sync stamps a newer version.
        scene.Change(path, subset, Locators({HdTavikLocators::Subset}));
        scene.Frame();
        EXPECT_GT(scene.Snapshot().subsets.at(path).version, stored.version) << c.name;
    }
}

TEST(ScenePrimsTests, LightRecordsFromParameters)
{
    PrimTestScene scene;
    HdTavikLightInput sun;
    sun.type = TfToken("distantLight");
    HdTavikLightInput rect;
    rect.type = TfToken("rectLight");
    rect.parameters["width"] = VtValue(2.0f);
    rect.parameters["height"] = VtValue(3.0f);
    rect.parameters["intensity"] = VtValue(10.0f);
    rect.parameters["shaping:cone:angle"] = VtValue(120.0f);
    HdTavikLightInput doubled;
    doubled.type = TfToken("sphereLight");
    doubled.parameters["intensity"] = VtValue(5.0); // a double: the default is used
    doubled.visible = false;
    scene.Add(SdfPath("/Sun"), sun);
    scene.Add(SdfPath("/Rect"), rect);
    scene.Add(SdfPath("/Sphere"), doubled);
    HdTavikLightInput cylinder;
    cylinder.type = TfToken("cylinderLight");
    scene.Add(SdfPath("/Cylinder"), cylinder);
    scene.Frame();
    HdTavikSceneSnapshot const snap = scene.Snapshot();

    EXPECT_EQ(snap.lights.size(), 3u) << "a cylinder light gets no object";
    EXPECT_NEAR(snap.lights.at(SdfPath("/Sun")).intensity, 3.360203f, 1e-5f);
    EXPECT_FLOAT_EQ(snap.lights.at(SdfPath("/Sun")).size, 0.53f);
    // The area of the light scales its intensity: 2 * 3 * 10 = 60.
    EXPECT_FLOAT_EQ(snap.lights.at(SdfPath("/Rect")).intensity, 60.0f);
    // Half the diagonal of the rectangle: sqrt(2 * 2 + 3 * 3) / 2 = 1.8027756.
    EXPECT_FLOAT_EQ(snap.lights.at(SdfPath("/Rect")).size, 1.8027756f);
    // The authored angle of 120 comes out limited to 90.
    EXPECT_FLOAT_EQ(snap.lights.at(SdfPath("/Rect")).coneAngle, 90.0f);
    // With the default intensity of 1 the result is pi / 4, which equals pi times 0.5 squared.
    EXPECT_NEAR(snap.lights.at(SdfPath("/Sphere")).intensity, 0.7853982f, 1e-6f);
    // A hidden light keeps its record and carries the flag, unlike the cylinder light, which has
    // no record.
    EXPECT_FALSE(snap.lights.at(SdfPath("/Sphere")).visible);
}

} // namespace
