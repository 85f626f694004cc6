// Subdivision meshes through the scene input: the refine level rebuilds the
// meshes that have a scheme and leaves the others alone, animated points
// reuse the cached topology, and a topology that cannot be refined warns
// and draws as authored.

#include "DiagnosticCapture.h"
#include "PrimTestScene.h"

#include <gtest/gtest.h>

using namespace pxr;
using namespace hdtavik_test;

namespace {

// One path takes a mesh with a subdivision scheme and the other a mesh without, so a test can tell
// which of the two a change of level rebuilt.
SdfPath const kSmooth("/Smooth");
SdfPath const kFlat("/Flat");

HdTavikMeshInput Box(char const* scheme, int primId)
{
    HdTavikMeshInput box = BoxMesh({}, 1.0f, primId);
    box.subdivisionScheme = TfToken(scheme);
    return box;
}

// The shared pointer doubles as an identity check: while a test holds it, its address cannot be
// reused, so an equal pointer later means the geometry was not replaced. A path missing from the
// snapshot makes at() throw.
std::shared_ptr<const HdTavikSceneGeometry> GeometryOf(PrimTestScene const& scene, SdfPath const& path)
{
    return scene.Snapshot().meshes.at(path).geometry;
}

TEST(MeshRefinePrimTests, RefineLevelRebuildsSubdivisionMeshesOnly)
{
    PrimTestScene scene;
    scene.Add(kSmooth, Box("catmullClark", 1));
    scene.Add(kFlat, Box("none", 2));
    scene.Frame();
    auto const flat = GeometryOf(scene, kFlat);
    EXPECT_EQ(GeometryOf(scene, kSmooth)->positions.size(), 8u) << "level 0: as authored";

    struct Step {
        int level;
        size_t points;
        size_t triangles;
    };
    // Level 1 gives 8 points + 12 edges + 6 faces = 26 points and 24 quads, or 48 triangles; level
    // 2 gives 26 + 48 + 24 = 98. The steps go back to 0 and jump straight to 2, and each differs
    // from the one before, so each must cost exactly one store.
    for (Step const step : {Step{1, 26, 48}, Step{2, 98, 192}, Step{0, 8, 12}, Step{2, 98, 192}}) {
        SCOPED_TRACE(step.level);
        uint64_t const changesBefore = scene.Snapshot().geometryChanges;
        scene.input.SetRefineLevel(step.level);
        scene.Frame();
        auto const smooth = GeometryOf(scene, kSmooth);
        EXPECT_EQ(smooth->positions.size(), step.points);
        EXPECT_EQ(smooth->indices.size(), step.triangles * 3);
        for (uint32_t face : smooth->triangleFaces) {
            EXPECT_LT(face, 6u) << "triangles name the authored faces";
        }
        EXPECT_EQ(GeometryOf(scene, kFlat), flat) << "a mesh of scheme none is left alone";
        EXPECT_EQ(scene.Snapshot().geometryChanges, changesBefore + 1) << "one store: the subdivision mesh";
    }
    // The same level again touches nothing.
    uint64_t const changes = scene.Snapshot().geometryChanges;
    // The last step left the level at 2, so this call sets the value already in force.
    scene.input.SetRefineLevel(2);
    scene.Frame();
    EXPECT_EQ(scene.Snapshot().geometryChanges, changes);
}

TEST(MeshRefinePrimTests, MovedPointsReuseTheRefinedTopology)
{
    PrimTestScene scene;
    // Set before the mesh is added, so the first frame builds level 2 directly and the count of
    // builds starts at one.
    scene.input.SetRefineLevel(2);
    HdTavikMeshInput box = Box("catmullClark", 1);
    scene.Add(kSmooth, box);
    scene.Frame();
    HdTavikMeshRefinerCache::Counts const before = scene.session.GetMeshRefiner().GetCounts();
    EXPECT_EQ(before.builds, 1u);

    VtVec3fArray points = box.primvars[0].value.UncheckedGet<VtVec3fArray>();
    // VtArray copies on write: the loop detaches this copy, so the scaled points must be put back
    // into the primvar below.
    for (GfVec3f& p : points) {
        p *= 2.0f;
    }
    box.primvars[0].value = VtValue(points);
    // The locator names the points alone. One more hit with no new build shows that the refiner
    // was asked again and answered from its cache.
    scene.Change(kSmooth, box, Locators({"primvars/points"}));
    scene.Frame();
    HdTavikMeshRefinerCache::Counts const after = scene.session.GetMeshRefiner().GetCounts();
    EXPECT_EQ(after.builds, 1u);
    EXPECT_EQ(after.hits, before.hits + 1);
    auto const geometry = GeometryOf(scene, kSmooth);
    ASSERT_EQ(geometry->positions.size(), 98u) << "still refined after a points-only change";
    float extent = 0.0f;
    for (glm::vec3 const& p : geometry->positions) {
        extent = std::max(extent, std::abs(p.x));
    }
    // Smoothing pulls the surface inside its control points, so the check is a lower bound and not
    // an exact extent.
    EXPECT_GT(extent, 0.6f) << "the new points were refined";

    scene.input.RemovePrim(kSmooth);
    scene.Frame();
    EXPECT_EQ(scene.session.GetMeshRefiner().GetCounts().entries, 0u) << "a removed mesh leaves no topology";
}

TEST(MeshRefinePrimTests, UnrefinableTopologyWarnsAndDrawsAsAuthored)
{
    PrimTestScene scene;
    scene.input.SetRefineLevel(1);
    HdTavikMeshInput loop = Box("loop", 1); // loop needs triangles
    // Capturing starts before the mesh is added, so a warning from either Add or Frame is caught.
    DiagnosticCapture capture;
    scene.Add(kSmooth, loop);
    scene.Frame();
    auto const geometry = GeometryOf(scene, kSmooth);
    // The authored box in spite of level 1: 8 points, and 6 quads x 2 triangles x 3 corners = 36
    // indices.
    EXPECT_EQ(geometry->positions.size(), 8u);
    EXPECT_EQ(geometry->indices.size(), 36u);
    std::vector<std::string> const warnings = capture.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("HdTavik mesh /Smooth cannot be subdivided: loop subdivision needs triangles"),
              std::string::npos)
        << warnings[0];
}

} // namespace
