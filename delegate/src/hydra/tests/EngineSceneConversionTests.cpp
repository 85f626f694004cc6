// Snapshot to engine scene: per-kind conversion by version, the transform
// and pose fast paths, payload identity across rebuilds, lights.

#include "EngineSceneConversion.h"

#include <vynengine/SkinData.h>

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace pxr;

namespace {

// The engine's geometry of one mesh at /Mesh, converted on its own.
std::shared_ptr<vynengine::SceneGeometry const> ConvertAlone(std::shared_ptr<HdTavikSceneGeometry> const& geometry)
{
    HdTavikSceneSnapshot snapshot;
    HdTavikMeshData mesh;
    mesh.geometry = geometry;
    mesh.primPath = SdfPath("/Mesh");
    snapshot.meshes[SdfPath("/Mesh")] = mesh;
    snapshot.geometryChanges = 1;
    HdTavikEngineSceneConverter converter;
    converter.Convert(snapshot);
    // The returned pointer shares ownership, so the geometry outlives the converter and its scene,
    // which end here.
    return converter.Scene().meshes.at("/Mesh").geometry;
}

// One payload under three meshes (plain, skinned, instance copy), a curve with geometry and one
// without, a subset and a material, but no light. Callers change single entries and counters
// afterwards.
HdTavikSceneSnapshot Snapshot()
{
    HdTavikSceneSnapshot snapshot;
    auto geometry = std::make_shared<HdTavikSceneGeometry>();
    geometry->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    geometry->indices = {0, 1, 2};
    geometry->triangleFaces = {7};
    geometry->cornerNormals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    geometry->texcoordSets["st"] = {{0, 0}, {1, 0}, {0, 1}};
    HdTavikMeshData mesh;
    mesh.geometry = geometry;
    mesh.primPath = SdfPath("/Box");
    mesh.materialPath = SdfPath("/Looks/Red");
    mesh.primId = 3;
    mesh.version = 11;
    snapshot.meshes[SdfPath("/Box")] = mesh;

    HdTavikMeshData skinned = mesh;
    skinned.primPath = SdfPath("/Arm");
    skinned.skin = std::make_shared<pxr::HdTavikSkinData>();
    skinned.skin->influences = {{2.0f, 0.5f}};
    skinned.skin->usedJoints = {2};
    auto pose = std::make_shared<HdTavikScenePose>();
    pose->jointMatrices = {glm::mat4(1.0f)};
    skinned.pose = pose;
    snapshot.meshes[SdfPath("/Arm")] = skinned;

    // An instance copy is stored under its own key while primPath still names the prototype. The
    // converted mesh shows that prototype as sourcePath; /Box leaves it empty.
    HdTavikMeshData copy = mesh;
    copy.primPath = SdfPath("/Proto");
    copy.instancerPath = SdfPath("/Inst");
    copy.instanceId = 2;
    snapshot.meshes[SdfPath("/Inst/instance_0_2_0")] = copy;

    HdTavikCurveData curve;
    curve.geometry = std::make_shared<HdTavikSceneCurveGeometry>();
    snapshot.curves[SdfPath("/Hair")] = curve;
    snapshot.curves[SdfPath("/Empty")] = HdTavikCurveData{};

    HdTavikSubsetData subset;
    subset.materialPath = SdfPath("/Looks/Blue");
    subset.indices = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0});
    snapshot.subsets[SdfPath("/Box/top")] = subset;

    HdTavikMaterialData material;
    material.baseColor = {1, 0, 0};
    material.hasSurface = true;
    snapshot.materials[SdfPath("/Looks/Red")] = material;

    // The store version differs from the per-kind counters, so the checks can tell which of them a
    // converted version field was taken from: curvesVersion becomes 5, meshesVersion 1.
    snapshot.version = 5;
    snapshot.geometryChanges = 1;
    snapshot.transformUpdates = 1;
    snapshot.poseUpdates = 1;
    snapshot.materialChanges = 1;
    snapshot.subsetChanges = 1;
    snapshot.lightChanges = 1;
    return snapshot;
}

} // namespace

// Convert returns how many kinds it converted: meshes, curves, subsets, materials and lights here.
// The light counter is 1, so lights count although the snapshot holds none.
TEST(EngineSceneConversion, FirstConversionCopiesEveryKind)
{
    HdTavikEngineSceneConverter converter;
    HdTavikSceneSnapshot const snapshot = Snapshot();
    // The mesh rebuild also takes the transforms and poses: five kinds.
    EXPECT_EQ(converter.Convert(snapshot), 5);
    vynengine::Scene const& scene = converter.Scene();

    ASSERT_EQ(scene.meshes.size(), 3u);
    vynengine::SceneMesh const& box = scene.meshes.at("/Box");
    ASSERT_TRUE(box.geometry);
    EXPECT_EQ(box.geometry->triangles, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(box.geometry->triangleFaces, (std::vector<int32_t>{7}));
    // "st" holds one value per point: it travels per point.
    EXPECT_EQ(box.geometry->texcoords, (std::vector<glm::vec2>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(box.geometry->primvars.count("st"), 0u);
    EXPECT_EQ(box.materialPath, "/Looks/Red");
    EXPECT_TRUE(box.sourcePath.empty());
    EXPECT_EQ(box.primId, 3);
    EXPECT_EQ(box.version, 11u);
    vynengine::SceneMesh const& copy = scene.meshes.at("/Inst/instance_0_2_0");
    EXPECT_EQ(copy.sourcePath, "/Proto");
    EXPECT_EQ(copy.instanceId, 2);
    // One payload, one converted geometry.
    EXPECT_EQ(copy.geometry, box.geometry);
    vynengine::SceneMesh const& arm = scene.meshes.at("/Arm");
    ASSERT_TRUE(arm.skin);
    ASSERT_EQ(arm.skin->influences.size(), 1u);
    EXPECT_EQ(arm.skin->influences[0], (std::pair<float, float>(2.0f, 0.5f)));
    EXPECT_EQ(arm.skin->boundsJoints, (std::vector<uint32_t>{2}));
    ASSERT_TRUE(arm.pose);

    EXPECT_EQ(scene.curves.size(), 1u) << "a curve without geometry is left out";
    EXPECT_TRUE(scene.curves.count("/Hair"));
    // Compares the shared pointers, not the numbers: the engine subset refers to the snapshot's
    // own index vector without a copy.
    EXPECT_EQ(scene.subsets.at("/Box/top").faces, snapshot.subsets.at(SdfPath("/Box/top")).indices);
    EXPECT_EQ(scene.materials.at("/Looks/Red").baseColor, glm::vec3(1, 0, 0));
    EXPECT_EQ(scene.curvesVersion, 5u);
    EXPECT_EQ(scene.meshesVersion, 1u);
}

// Corner streams are reduced to one value per point only when the corners of each point agree.
// Each case starts from data where the normals and "st" can be reduced, then breaks at most one
// condition.
TEST(EngineSceneConversion, StreamsThatArePerPointInFactTravelPerPoint)
{
    // Two triangles over four points; points 0 and 2 are shared.
    auto base = std::make_shared<HdTavikSceneGeometry>();
    base->positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}; // point 4 unused
    base->indices = {0, 1, 2, 0, 2, 3};
    base->triangleFaces = {0, 1};
    base->normals = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}, {1, 0, 0}};
    for (uint32_t p : base->indices) {
        base->cornerNormals.push_back(base->normals[p]);
    }
    // Six corner values for the indices 0, 1, 2, 0, 2, 3: corners 0 and 3 both hold (0, 0),
    // corners 2 and 4 both hold (1, 1), so no point has two different values.
    base->texcoordSets["st"] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    base->texcoordSets["uv1"] = base->texcoordSets["st"];
    base->colorSets["displayColor"] = std::vector<glm::vec4>(6, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));

    struct Case {
        char const* name;
        std::function<void(HdTavikSceneGeometry&)> edit;
        bool cornerNormals;
        bool cornerSt;
    };
    // The second case gives corner 3 a normal other than that of its point 0. The third leaves two
    // normals for five points, so there is no full per-point array to use instead. The seam gives
    // point 0 both (0, 0) and (0.5, 0). The last has auxTexcoords filling the per-point place, so
    // "st" stays per corner although its corners agree.
    Case const cases[] = {
        {"vertex-interpolated", [](HdTavikSceneGeometry&) {}, false, false},
        {"a corner normal differs", [](HdTavikSceneGeometry& g) { g.cornerNormals[3] = {0, 0, -1}; }, true, false},
        {"uniform normals", [](HdTavikSceneGeometry& g) { g.normals.resize(2); }, true, false},
        {"a texture seam at point 0", [](HdTavikSceneGeometry& g) { g.texcoordSets["st"][3] = {0.5f, 0}; }, false,
         true},
        {"per-point st given already", [](HdTavikSceneGeometry& g) { g.auxTexcoords.assign(5, glm::vec2(0.25f)); },
         false, true},
    };
    for (Case const& c : cases) {
        auto geometry = std::make_shared<HdTavikSceneGeometry>(*base);
        c.edit(*geometry);
        auto const converted = ConvertAlone(geometry);
        vynengine::SceneGeometry const& out = *converted;
        EXPECT_EQ(out.cornerNormals.empty(), !c.cornerNormals) << c.name;
        if (c.cornerNormals) {
            EXPECT_EQ(out.cornerNormals, geometry->cornerNormals) << c.name;
        }
        EXPECT_EQ(out.primvars.count("st"), c.cornerSt ? 1u : 0u) << c.name;
        if (!c.cornerSt) {
            // Points 0 to 3 take the values of corners 0, 1, 2 and 5. Point 4 has no corner and
            // gets (0, 0).
            EXPECT_EQ(out.texcoords, (std::vector<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}})) << c.name;
        }
        // Only "st" has a per-point place.
        EXPECT_EQ(out.primvars.at("uv1"), geometry->texcoordSets.at("uv1")) << c.name;
        EXPECT_EQ(out.colors, geometry->colorSets) << c.name;
    }
}

// Three-float primvars that the alias table names texture-coordinate sets
// arrive as texture coordinates (x and y), not as colours; an authored
// two-float set of the same name wins.
TEST(EngineSceneConversion, ThreeFloatTexcoordAliasesAreTextureCoordinates)
{
    auto geometry = std::make_shared<HdTavikSceneGeometry>();
    geometry->positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    geometry->indices = {0, 1, 2, 0, 2, 3};
    geometry->triangleFaces = {0, 1};
    // The third component, 7, must vanish from the texture coordinates. Corners of one point agree
    // here too, so "st" can go on to the per-point place.
    std::vector<glm::vec4> const uvw{{0, 0, 7, 1}, {1, 0, 7, 1}, {1, 1, 7, 1}, {0, 0, 7, 1}, {1, 1, 7, 1}, {0, 1, 7, 1}};
    geometry->colorSets["st"] = uvw;
    // One value for the whole mesh is spread over the six corners, giving six times (0.25, 0.5).
    geometry->colorSets["UVW"] = {glm::vec4(0.25f, 0.5f, 7, 1)}; // constant
    geometry->colorSets["st1"] = uvw;
    // The same name in both maps: the two-float values of 0.5 must come out, not x and y of the
    // four-component set.
    geometry->texcoordSets["st1"] = std::vector<glm::vec2>(6, glm::vec2(0.5f));
    geometry->colorSets["Cd"] = uvw;
    geometry->colorSets["rest"] = uvw;

    auto const converted = ConvertAlone(geometry);
    vynengine::SceneGeometry const& out = *converted;

    EXPECT_EQ(out.texcoords, (std::vector<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}})) << "st per point";
    EXPECT_EQ(out.primvars.at("UVW"), std::vector<glm::vec2>(6, glm::vec2(0.25f, 0.5f)));
    EXPECT_EQ(out.primvars.at("st1"), std::vector<glm::vec2>(6, glm::vec2(0.5f))) << "the two-float set wins";
    std::vector<std::string> colours;
    for (auto const& [name, set] : out.colors) {
        colours.push_back(name);
    }
    EXPECT_EQ(colours, (std::vector<std::string>{"Cd", "rest"}));
}

// After an unchanged repeat that returns 0, each step edits the snapshot, raises the matching
// counter and expects Convert to return 1. The one converter carries its state from step to step,
// so their order matters.
TEST(EngineSceneConversion, VersionsDecideWhatIsConvertedAgain)
{
    HdTavikEngineSceneConverter converter;
    HdTavikSceneSnapshot snapshot = Snapshot();
    converter.Convert(snapshot);
    std::shared_ptr<vynengine::SceneGeometry const> const geometry = converter.Scene().meshes.at("/Box").geometry;
    EXPECT_EQ(converter.Convert(snapshot), 0);

    // Transform only: the fast path; a mesh the scene lacks is skipped.
    glm::mat4 const moved = glm::translate(glm::mat4(1.0f), glm::vec3(0, 2, 0));
    snapshot.meshes.at(SdfPath("/Box")).transform = moved;
    // The new mesh is added without raising geometryChanges, so the converter must leave it out
    // until the rebuild further down.
    snapshot.meshes[SdfPath("/New")] = snapshot.meshes.at(SdfPath("/Box"));
    snapshot.transformUpdates = 2;
    EXPECT_EQ(converter.Convert(snapshot), 1);
    EXPECT_EQ(converter.Scene().meshes.at("/Box").transform, moved);
    EXPECT_FALSE(converter.Scene().meshes.count("/New"));
    EXPECT_EQ(converter.Scene().transformsVersion, 2u);
    EXPECT_EQ(converter.Scene().meshes.at("/Box").geometry, geometry);

    // Pose only: only skinned meshes take the new pose.
    auto pose = std::make_shared<HdTavikScenePose>();
    pose->jointMatrices = {moved};
    snapshot.meshes.at(SdfPath("/Arm")).pose = pose;
    // /Box receives the pose as well but has no skin, so its engine mesh must stay without one.
    snapshot.meshes.at(SdfPath("/Box")).pose = pose;
    snapshot.poseUpdates = 2;
    EXPECT_EQ(converter.Convert(snapshot), 1);
    EXPECT_EQ(converter.Scene().meshes.at("/Arm").pose->jointMatrices[0], moved);
    EXPECT_FALSE(converter.Scene().meshes.at("/Box").pose);

    // A mesh rebuild keeps unchanged payloads' converted objects, so the
    // engine sees the same geometry and uploads nothing for it.
    snapshot.meshes.erase(SdfPath("/Inst/instance_0_2_0"));
    snapshot.geometryChanges = 2;
    // Both counters rise, yet Convert returns 1, because the mesh rebuild takes the transforms
    // with it; transformsVersion still has to reach 3.
    snapshot.transformUpdates = 3;
    EXPECT_EQ(converter.Convert(snapshot), 1);
    EXPECT_EQ(converter.Scene().meshes.size(), 3u);
    EXPECT_TRUE(converter.Scene().meshes.count("/New"));
    EXPECT_EQ(converter.Scene().meshes.at("/Box").geometry, geometry);
    EXPECT_EQ(converter.Scene().transformsVersion, 3u);

    // Any store change rebuilds the curves.
    snapshot.curves.erase(SdfPath("/Hair"));
    snapshot.version = 6;
    EXPECT_EQ(converter.Convert(snapshot), 1);
    EXPECT_TRUE(converter.Scene().curves.empty());
}

// With a cone of 180 degrees the light type decides the kind: distant 0, sphere 1, dome 2. The
// narrower cones here give kind 3, even the sphere light at 179.9 degrees.
TEST(EngineSceneConversion, LightKindsAndAngles)
{
    struct Case {
        char const* type;
        float coneAngle, softness, size;
        int32_t kind;
        float inner, outer, radius;
    };
    // Lights without a cone must keep the angles of a default-constructed SceneLight, so these are
    // read from one instead of written as numbers.
    float const defaultInner = vynengine::SceneLight{}.innerConeAngle;
    float const defaultOuter = vynengine::SceneLight{}.outerConeAngle;
    // Angles go in as degrees and come out in radians: 45 gives 0.785398, and a distant light's
    // size of 0.53 gives the radius 0.0092502. The inner angle is the outer times one minus the
    // softness, 0.785398 x 0.8 = 0.628319, with the softness held to 0..1: 1.5 gives 0 and -1
    // gives the full outer angle. A sphere light's size is passed on as its radius.
    for (Case const& c : {
             Case{"distantLight", 180.0f, 0.0f, 0.53f, 0, defaultInner, defaultOuter, 0.0092502f},
             Case{"sphereLight", 180.0f, 0.0f, 0.5f, 1, defaultInner, defaultOuter, 0.5f},
             Case{"sphereLight", 179.9f, 0.0f, 0.0f, 3, 3.1398473f, 3.1398473f, 0.0f},
             Case{"diskLight", 45.0f, 0.2f, 0.0f, 3, 0.628319f, 0.785398f, 0.0f},
             Case{"diskLight", 45.0f, 1.5f, 0.0f, 3, 0.0f, 0.785398f, 0.0f},
             Case{"diskLight", 45.0f, -1.0f, 0.0f, 3, 0.785398f, 0.785398f, 0.0f},
             Case{"domeLight", 180.0f, 0.0f, 0.0f, 2, defaultInner, defaultOuter, 0.0f},
         }) {
        HdTavikLightData light;
        light.type = TfToken(c.type);
        light.coneAngle = c.coneAngle;
        light.coneSoftness = c.softness;
        light.size = c.size;
        light.texturePath = "sky.exr";
        vynengine::SceneLight const out = HdTavikConvertLight(light);
        EXPECT_EQ(out.kind, c.kind) << c.type << " " << c.coneAngle;
        EXPECT_NEAR(out.innerConeAngle, c.inner, 1e-5f) << c.type << " " << c.softness;
        EXPECT_NEAR(out.outerConeAngle, c.outer, 1e-5f) << c.type;
        EXPECT_NEAR(out.radius, c.radius, 1e-6f) << c.type;
        // Every light is given the same texture path, but only kind 2 may pass it on.
        EXPECT_EQ(out.texture.file, c.kind == 2 ? "sky.exr" : "") << c.type;
    }
}
