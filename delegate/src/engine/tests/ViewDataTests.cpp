// The engine frame data: its byte layout, and BuildViewData's choice of
// lights, ambient colour, shadow layers, shadow parameters and matrices.

#include "SurfaceGeometry.h"
#include "ViewData.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace vynengine {
namespace {

// The offset counts bytes from the start of the block. Copying the four bytes out, instead of
// dereferencing a cast pointer, keeps the read valid for any offset up to sizeof(FrameUniforms) -
// 4.
float FloatAt(const FrameUniforms& frame, size_t offset)
{
    float value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&frame) + offset, 4);
    return value;
}

// The scene, request, groups and dominant lights persist across the Build calls of one test, so a
// test changes one input and builds again. Only the frame starts afresh each time, and dome
// receives the dome light that the last build reported.
struct ViewDataTest : ::testing::Test {
    FrameUniforms frame{};
    Scene scene;
    FrameRequest request;
    std::vector<std::shared_ptr<Group>> groups;
    const SceneLight* dome = nullptr;
    std::vector<EnvironmentPass::DominantLight> dominant;

    // Returns the number of shadow-map layers the chosen lights need: six for an omnidirectional
    // light, one for a single-cone spot, none in mode 3. The default camera sits at the origin,
    // which several expected distances rely on.
    uint32_t Build(int32_t mode, const glm::mat4& camera = glm::mat4(1.0f))
    {
        // Clearing first means that a field read as zero after a build was not left over from an
        // earlier one.
        frame = FrameUniforms{};
        // Column 3 of a glm matrix holds the translation, so this is the camera's world position.
        frame.cameraPosition[0] = camera[3][0];
        frame.cameraPosition[1] = camera[3][1];
        frame.cameraPosition[2] = camera[3][2];
        frame.cameraPosition[3] = 1.0f;
        // The callback answers with the same dominant list for whichever dome it is asked about;
        // the list is empty unless a test fills it.
        return BuildViewData(frame, scene, request, mode, groups, camera,
                             [this](const SceneLight&) { return dominant; }, dome);
    }

    static SceneLight Point(const glm::vec3& position)
    {
        SceneLight light;
        light.kind = 1;
        light.transform = glm::translate(glm::mat4(1.0f), position);
        return light;
    }
};

TEST_F(ViewDataTest, FieldsSitAtTheirGpuOffsets)
{
    // Each field gets a value that no other field has, so one that has moved reads back as zero or
    // as a recognisably wrong number.
    FrameUniforms f{};
    f.lightCount = 7.0f;
    f.lights[0].kind = 3.0f;
    f.lights[1].shadowParams[3] = 2.0f;
    f.lights[15].shadowMatrices[5][15] = 9.0f;
    f.worldToDome[0] = 4.0f;
    f.worldProbeLevels = 6.0f;
    f.irradiance[8][2] = 5.0f;
    f.jitter[1] = 0.25f;
    f.clearColor[3] = 0.5f;
    const struct {
        size_t offset;
        // Light records start at byte 112 and are 464 bytes apart: 80 bytes of parameters, then
        // six 64-byte matrices. The last element of the last matrix is therefore at 112 + 15 * 464
        // + 80 + 5 * 64 + 60 = 7532, the final float before the array ends at 7536.
        float value;
    } cases[] = {
        {108, 7.0f},  {112 + 12, 3.0f}, {112 + 464 + 64 + 12, 2.0f}, {112 + 15 * 464 + 80 + 5 * 64 + 60, 9.0f},
        {7600, 4.0f}, {7676, 6.0f},     {7696 + 8 * 16 + 8, 5.0f},    {7848, 0.25f},
        {7932, 0.5f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatAt(f, c.offset), c.value) << "offset " << c.offset;
    }
}

// Goes through the cases in which the scene offers no ordinary light: an empty scene, a camera
// light supplied by the host, and a dome alone. The steps share one scene, so their order matters
// and the host light has to be erased before the dome is tried.
TEST_F(ViewDataTest, WithoutLightsTheCameraLightOrNothing)
{
    glm::mat4 camera = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    request.enableCameraLight = true;
    EXPECT_EQ(Build(1, camera), 1u) << "one spot light, one shadow layer";
    EXPECT_EQ(frame.lightCount, 1.0f);
    EXPECT_EQ(frame.lights[0].kind, 3.0f);
    EXPECT_EQ(glm::vec3(frame.lights[0].position[0], frame.lights[0].position[1], frame.lights[0].position[2]),
              glm::vec3(1, 2, 3));
    EXPECT_EQ(frame.lights[0].radiance[0], 5.0f);
    EXPECT_EQ(frame.lights[0].radiance[2], 5.0f);
    EXPECT_EQ(frame.lights[0].omni, 0.0f);
    EXPECT_EQ(frame.lights[0].headlight, 0.0f);
    EXPECT_FLOAT_EQ(frame.ambient[0], 0.00719f);
    EXPECT_FLOAT_EQ(frame.ambient[2], 0.01341f);

    request.enableCameraLight = false;
    EXPECT_EQ(Build(1, camera), 0u);
    EXPECT_EQ(frame.lightCount, 0.0f);
    EXPECT_EQ(frame.ambient[0], 0.0f);

    // The host's light at the camera is that camera light: only with the
    // setting on, and then in place of the engine's own.
    SceneLight hostLight;
    hostLight.kind = 3;
    hostLight.cameraLight = true;
    scene.lights["/hostCamera"] = hostLight;
    EXPECT_EQ(Build(1, camera), 0u) << "setting off";
    EXPECT_EQ(frame.lightCount, 0.0f);
    request.enableCameraLight = true;
    EXPECT_EQ(Build(1, camera), 1u);
    EXPECT_EQ(frame.lightCount, 1.0f);
    // A headlight whose intensity (sized by the host for a light that falls
    // off) is left out: radiance pi, so a matte surface facing it shows its
    // base colour.
    hostLight.color = glm::vec3(1.0f, 0.5f, 0.25f);
    hostLight.intensity = 400.0f;
    hostLight.exposure = 1.0f;
    // The map holds a copy, so the edited light has to be stored again. Red then gives 1 * 2^1 *
    // pi and blue 0.25 * 2^1 * pi, with the intensity of 400 playing no part.
    scene.lights["/hostCamera"] = hostLight;
    EXPECT_EQ(Build(1, camera), 1u);
    EXPECT_EQ(frame.lights[0].headlight, 1.0f);
    EXPECT_FLOAT_EQ(frame.lights[0].radiance[0], 2.0f * 3.1415927f) << "the host's light, not the engine's radiance 5";
    EXPECT_FLOAT_EQ(frame.lights[0].radiance[2], 0.5f * 3.1415927f);
    scene.lights.erase("/hostCamera");

    // A dome without dominant lights suppresses the camera light.
    request.enableCameraLight = true;
    SceneLight domeLight;
    domeLight.kind = 2;
    scene.lights["/dome"] = domeLight;
    // The dominant list is still empty here, so the dome yields no light record, yet it is
    // reported through the pointer and also keeps the camera light's ambient colour away.
    EXPECT_EQ(Build(1), 0u);
    EXPECT_EQ(dome, &scene.lights.at("/dome"));
    EXPECT_EQ(frame.lightCount, 0.0f);
    EXPECT_EQ(frame.ambient[1], 0.0f);
}

TEST_F(ViewDataTest, SixteenRecordsPrimaryFirstThenPathOrder)
{
    // The two-digit padding makes path order equal numeric order, and each light's x position is
    // its number, so a record's position tells which light it came from.
    for (int i = 0; i < 20; ++i) {
        char path[16];
        std::snprintf(path, sizeof(path), "/l%02d", i);
        scene.lights[path] = Point(glm::vec3(static_cast<float>(i), 0, 0));
    }
    SceneLight lateDome;
    lateDome.kind = 2;
    scene.lights["/zdome"] = lateDome;
    // Light 7 moves to record 0, lights 0 to 6 shift to records 1 to 7, and from record 8 on
    // number and index agree again. Lights 16 to 19 find no record left.
    request.primaryLight = "/l07";
    EXPECT_EQ(Build(1), 96u) << "16 omni lights of six faces each";
    EXPECT_EQ(frame.lightCount, 16.0f);
    EXPECT_EQ(frame.lights[0].position[0], 7.0f);
    EXPECT_EQ(frame.lights[1].position[0], 0.0f);
    EXPECT_EQ(frame.lights[8].position[0], 8.0f);
    EXPECT_EQ(frame.lights[15].position[0], 15.0f);
    for (int i = 0; i < 16; ++i) {
        // Layers are handed out consecutively, six to each point light, so record 15 begins at
        // layer 90.
        EXPECT_EQ(frame.lights[i].shadowLayer, 6.0f * i);
    }
    EXPECT_EQ(dome, nullptr) << "the dome after the sixteenth record is never looked at";

    // A hidden primary light leaves plain path order.
    scene.lights["/l07"].visible = false;
    Build(0);
    EXPECT_EQ(frame.lights[0].position[0], 0.0f);
    EXPECT_EQ(frame.lights[7].position[0], 8.0f);
    EXPECT_EQ(frame.lights[0].shadowLayer, 0.0f);
}

TEST_F(ViewDataTest, DomeSunsBecomeDistantLightsAndOnlyTheFirstDomeCounts)
{
    SceneLight first;
    first.kind = 2;
    first.intensity = 2.0f;
    // Dome rotated 90 degrees about Y: its +X is world -Z.
    first.transform = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0));
    SceneLight second = first;
    scene.lights["/a"] = first;
    scene.lights["/b"] = second;
    // One entry holds a direction in the dome's own space and a colour. The rotation takes +X to
    // world -Z, and green becomes 2 * 2 = 4 through the dome's intensity.
    dominant = {{{1, 0, 0}, {1, 2, 3}}};
    Build(3);
    EXPECT_EQ(dome, &scene.lights.at("/a"));
    ASSERT_EQ(frame.lightCount, 1.0f);
    EXPECT_EQ(frame.lights[0].kind, 0.0f);
    EXPECT_NEAR(frame.lights[0].axis[0], 0.0f, 1e-6);
    EXPECT_NEAR(frame.lights[0].axis[2], -1.0f, 1e-6);
    EXPECT_EQ(frame.lights[0].radiance[1], 4.0f) << "dominant colour x dome radiance";
    // Mode 3 stores the plain tangent of half the angle; with a shadow map the value is also
    // divided by the span of the light's box, as the distant-light test shows.
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[0], std::tan(0.009250244f / 2.0f));
    EXPECT_EQ(frame.ambient[0], 0.0f) << "lights made from a dome give no ambient";
}

// For lights with a position, shadowParams holds a softness derived from the radius, the near
// plane, the far plane and the filter selector, in that order. The selector is 1 for mode 2 with a
// radius, 0 for mode 2 without one and 3 for mode 3.
TEST_F(ViewDataTest, ShadowParametersByModeAndKind)
{
    SceneLight spot;
    spot.kind = 3;
    spot.radius = 0.2f;
    spot.outerConeAngle = glm::radians(100.0f);
    scene.lights["/spot"] = spot;
    EXPECT_EQ(Build(2), 6u) << "a spot light wider than 90 degrees is shadowed like a point light";
    EXPECT_EQ(frame.lights[0].omni, 1.0f);
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[0], 0.1f);
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[1], 0.1f);
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[2], 4000.0f);
    EXPECT_EQ(frame.lights[0].shadowParams[3], 1.0f);

    scene.lights["/spot"].radius = 0.0f;
    scene.lights["/spot"].outerConeAngle = 0.0f;
    EXPECT_EQ(Build(2), 1u);
    EXPECT_EQ(frame.lights[0].shadowParams[3], 0.0f) << "mode 2 without a radius filters like mode 1";
    // A cone angle of zero is raised to a tiny one, so the cosine stays just below 1.
    EXPECT_FLOAT_EQ(frame.lights[0].cosOuter, std::cos(0.001f));

    // Ray-traced: layers are record indices, selector 3, no shadow maps.
    scene.lights["/p"] = Point(glm::vec3(0, 5, 0));
    EXPECT_EQ(Build(3), 0u);
    EXPECT_EQ(frame.lights[0].shadowLayer, 0.0f);
    EXPECT_EQ(frame.lights[1].shadowLayer, 1.0f);
    EXPECT_EQ(frame.lights[1].shadowParams[3], 3.0f);
    EXPECT_EQ(frame.lights[1].shadowMatrices[0][0], 0.0f);

    // A point light far from the scene pushes the far plane out.
    scene.lights.erase("/spot");
    scene.lights["/p"] = Point(glm::vec3(10000, 0, 0));
    Build(1);
    // The light is 10000 from the camera at the origin, and adding the sphere's radius of 1 passes
    // the usual 4000.
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[2], 10001.0f) << "distance plus the unit camera sphere";
}

// Depth is reversed: the near plane at 0.1 maps to 1 and the far plane at 4000 to 0. Code that
// compares or clears these maps has to follow the same direction.
TEST_F(ViewDataTest, ShadowMatricesMapTheNearPlaneToOne)
{
    scene.lights["/p"] = Point(glm::vec3(0, 0, 0));
    Build(1);
    // Face +X looks along +X: a point 0.1 in front lies at depth 1.
    glm::mat4 face;
    std::memcpy(&face[0][0], frame.lights[0].shadowMatrices[0], 64);
    glm::vec4 nearPoint = face * glm::vec4(0.1f, 0, 0, 1);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 1.0f, 1e-5);
    glm::vec4 farPoint = face * glm::vec4(4000.0f, 0, 0, 1);
    EXPECT_NEAR(farPoint.z / farPoint.w, 0.0f, 1e-5);
}

TEST_F(ViewDataTest, DistantLightBoxCoversTheVisibleDrawnGroups)
{
    SceneLight sun;
    sun.kind = 0;
    sun.radius = 0.1f;
    scene.lights["/sun"] = sun;
    auto geometry = std::make_shared<SurfaceGeometry>();
    geometry->center = glm::vec3(0.0f);
    geometry->extent = glm::vec3(1.0f);
    auto group = std::make_shared<Group>();
    group->meshPath = "/mesh";
    group->surfaceGeometry = geometry;
    group->transform = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
    groups.push_back(group);

    // Not in meshPaths: the box is the unit sphere around the camera.
    Build(1);
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[2], 2.0f);

    request.meshPaths = {"/mesh"};
    Build(1);
    // The extents are half sizes, so the box is 2 units on each edge and its diagonal is sqrt(12),
    // about 3.46. Taking 0.51 of that instead of half leaves a small margin: r is about 1.77 and
    // the depth 2r about 3.53. The camera's unit sphere no longer counts once a group does.
    const float r = 0.51f * std::sqrt(12.0f);
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[2], 2.0f * r);
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[0], static_cast<float>(std::tan(0.05) / (2.0 * r)));
    // The box centre projects to the middle of the map.
    glm::mat4 m;
    std::memcpy(&m[0][0], frame.lights[0].shadowMatrices[0], 64);
    // A distant light projects orthographically, so w stays 1 and no division is needed before
    // comparing.
    const glm::vec4 centre = m * glm::vec4(10, 0, 0, 1);
    EXPECT_NEAR(centre.x, 0.0f, 1e-5);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5);
    EXPECT_NEAR(centre.z, 0.5f, 1e-5);

    group->visible = false;
    Build(1);
    EXPECT_FLOAT_EQ(frame.lights[0].shadowParams[2], 2.0f) << "hidden groups do not count";
}

TEST(LightHelpers, BasisRadianceAndWorldBounds)
{
    SceneLight light;
    light.transform[0] = glm::vec4(0.0f);
    light.transform[1] = glm::vec4(0, 3, 0, 0);
    light.color = glm::vec3(1, 2, 3);
    light.intensity = 2.0f;
    light.exposure = 1.0f;
    const auto basis = LightBasis(light);
    EXPECT_EQ(basis[0], glm::vec3(1, 0, 0)) << "a zero column falls back to its axis";
    EXPECT_EQ(basis[1], glm::vec3(0, 1, 0));
    // Radiance is colour * intensity * 2^exposure, so red is 1 * 2 * 2 = 4.
    EXPECT_EQ(LightRadiance(light), glm::vec3(4, 8, 12));

    // The rotation applies before the translation: the centre (1, 0, 0) turns to (0, 1, 0) and
    // then moves to (1, 3, 3).
    const glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), glm::radians(90.0f),
                                    glm::vec3(0, 0, 1));
    const WorldBounds b = TransformBounds(m, glm::vec3(1, 0, 0), glm::vec3(2, 1, 0.5f));
    EXPECT_NEAR(b.center.x, 1.0f, 1e-5);
    EXPECT_NEAR(b.center.y, 3.0f, 1e-5);
    EXPECT_NEAR(b.center.w, 1.0f, 1e-6);
    EXPECT_NEAR(b.halfExtent.x, 1.0f, 1e-5) << "a quarter turn swaps x and y extents";
    EXPECT_NEAR(b.halfExtent.y, 2.0f, 1e-5);
    EXPECT_NEAR(b.halfExtent.z, 0.5f, 1e-5);
    EXPECT_EQ(b.halfExtent.w, 0.0f);
}

} // namespace
} // namespace vynengine
