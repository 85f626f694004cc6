// Direct light in whole frames on the software device: smooth normals that
// lean away from the camera, the side of a two-sided surface that is seen,
// and the host's camera light, which lights alike at every distance.

#include "FrameScene.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vynengine {
namespace {

using namespace testing;

struct LightingFrameTest : ::testing::Test, FrameSceneFixture {
    bool encodeSrgb = true;

    // Only the light `light` at "/key": no dome, no sun.
    void LightWith(const SceneLight& light)
    {
        scene.lights.clear();
        scene.lights["/key"] = light;
        scene.lightsVersion += 1;
        renderer->Sync(scene, provider);
    }

    // A frame with no shadows and no occlusion, looking from `eye` at `target`.
    FrameImages Look(const std::string& mesh, const glm::vec3& eye, const glm::vec3& target,
                     const glm::vec3& up = {0, 1, 0}, bool negatedY = false)
    {
        FrameRequest request = Request();
        request.meshPaths = {mesh};
        request.shadowMode = 0;
        request.enableSSAO = false;
        request.view = glm::lookAt(eye, target, up);
        request.cameraPosition = eye;
        if (negatedY) {
            for (int column = 0; column < 4; ++column) {
                request.projection[column][1] = -request.projection[column][1];
            }
        }
        request.enableCameraLight = true;
        request.encodeSrgb = encodeSrgb;
        return Render(request);
    }
};

float Sum(const glm::vec4& c)
{
    return c.r + c.g + c.b;
}

// A cube shaded with smooth point normals, seen from two sides under two
// lights: near the corners the normal leans away from the camera on faces
// that face it. The shading stays a smooth gradient there: between no two
// neighbouring pixels inside the cube does the colour jump by much more
// than it changes beside them (the steepest a smooth gradient gets here is
// the highlight's, about four times).
TEST_F(LightingFrameTest, SmoothNormalsShadeWithoutEdgesInsideTheSurface)
{
    const glm::vec3 centre(-0.8f, 0.5f, 0.0f);
    scene.meshes["/box"].geometry = MakeSmoothCube(centre, 0.5f);
    scene.meshesVersion += 1;
    // Linear output: the encoding would turn the steep but smooth fall to
    // the dark side into a jump of its own.
    encodeSrgb = false;
    const struct {
        const char* what;
        glm::vec3 eye;
        glm::vec3 lightDirection;
    } cases[] = {
        {"from above right, light from above", {1.4f, 1.0f, 1.5f}, {0.2f, -1.0f, -0.3f}},
        {"from above right, the sun", {1.4f, 1.0f, 1.5f}, SunDirection()},
        {"from below left, light from the left", {-1.4f, -1.0f, 1.3f}, {1.0f, 0.2f, -0.4f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneLight key;
        key.kind = 0;
        key.transform = LightTowards(c.lightDirection);
        key.intensity = 1.5f;
        key.castsShadow = false;
        LightWith(key);
        const FrameImages images = Look("/box", centre + c.eye, centre);
        const auto cube = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < int(kFrameSize) && y < int(kFrameSize) && images.Prim(x, y) == kBoxPrim;
        };
        const auto at = [&](int x, int y) { return Sum(images.Color(uint32_t(x), uint32_t(y))); };
        uint32_t pairs = 0, edges = 0;
        for (int y = 0; y < int(kFrameSize); ++y) {
            for (int x = 0; x < int(kFrameSize); ++x) {
                for (const glm::ivec2 step : {glm::ivec2(1, 0), glm::ivec2(0, 1)}) {
                    // Four pixels in a row, all on the cube: the jump between the
                    // middle two against the changes on either side of it.
                    const glm::ivec2 p0(x, y), p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
                    if (!cube(p0.x, p0.y) || !cube(p1.x, p1.y) || !cube(p2.x, p2.y) || !cube(p3.x, p3.y)) {
                        continue;
                    }
                    pairs += 1;
                    const float jump = std::abs(at(p2.x, p2.y) - at(p1.x, p1.y));
                    const float beside =
                        std::max(std::abs(at(p1.x, p1.y) - at(p0.x, p0.y)), std::abs(at(p3.x, p3.y) - at(p2.x, p2.y)));
                    if (jump > 4.0f * beside + 24.0f && ++edges <= 4) {
                        ADD_FAILURE() << "edge between " << p1.x << "," << p1.y << " and " << p2.x << "," << p2.y
                                      << ": " << jump << " against " << beside << " beside";
                    }
                }
            }
        }
        EXPECT_GT(pairs, 500u);
        EXPECT_EQ(edges, 0u);
    }
}

// The two-sided ground seen from above and from below, with the projection's
// y as given and negated (which turns the winding): the side seen is lit by
// a light on its side and not by one on the other.
TEST_F(LightingFrameTest, ATwoSidedSurfaceIsLitOnTheSideSeen)
{
    const glm::vec3 target(-1.8f, 0.0f, 2.0f);
    for (int variant = 0; variant < 4; ++variant) {
        const float side = (variant & 1) ? -1.0f : 1.0f;
        const bool negatedY = (variant & 2) != 0;
        const std::string what =
            std::string(side > 0.0f ? "from above" : "from below") + (negatedY ? ", y negated" : "");
        for (const bool lightOnTheSideSeen : {true, false}) {
            SCOPED_TRACE(what + (lightOnTheSideSeen ? ", light on the side seen" : ", light on the other side"));
            SceneLight key;
            key.kind = 0;
            const float towardsGround = lightOnTheSideSeen ? -side : side;
            key.transform = LightTowards(glm::normalize(glm::vec3(0.3f, towardsGround, -0.2f)));
            key.intensity = 3.0f;
            key.castsShadow = false;
            key.ambient = glm::vec3(0.0f);
            LightWith(key);
            const FrameImages images =
                Look("/plane", target + glm::vec3(0.0f, 3.0f * side, 0.0f), target, glm::vec3(0, 0, -1), negatedY);
            const uint32_t middle = kFrameSize / 2;
            ASSERT_EQ(images.Prim(middle, middle), kPlanePrim);
            if (lightOnTheSideSeen) {
                EXPECT_GT(Sum(images.Color(middle, middle)), 450.0f);
            } else {
                EXPECT_LT(Sum(images.Color(middle, middle)), 30.0f);
            }
        }
    }
}

// The host's camera light on the ground seen straight down from three
// heights: the ground reads the same at each and shows its own colour
// (0.6 grey, 203 sRGB-encoded) with the default material's highlight on
// top; a light not marked as the camera's falls off with distance.
TEST_F(LightingFrameTest, TheCameraLightLightsAlikeAtEveryDistance)
{
    const glm::vec3 target(-1.8f, 0.0f, 2.0f);
    const auto groundAt = [&](float height, bool cameraLight) {
        const glm::vec3 eye = target + glm::vec3(0.0f, height, 0.0f);
        const glm::vec3 up(0, 0, -1);
        SceneLight light;
        light.kind = 3;
        light.planarEmitter = true;
        light.castsShadow = false;
        light.cameraLight = cameraLight;
        // The camera light sized by the distance, as the host sends it.
        light.intensity = cameraLight ? height * height : 1.0f;
        light.transform = glm::inverse(glm::lookAt(eye, target, up));
        LightWith(light);
        const FrameImages images = Look("/plane", eye, target, up);
        EXPECT_EQ(images.Prim(kFrameSize / 2, kFrameSize / 2), kPlanePrim);
        return images.Color(kFrameSize / 2, kFrameSize / 2);
    };
    const glm::vec4 framed = groundAt(1.5f, true);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_GT(framed[channel], 0.95f * 203.0f) << "channel " << channel;
        EXPECT_LT(framed[channel], 1.15f * 203.0f) << "channel " << channel;
    }
    for (const float height : {0.5f, 4.0f, 12.0f}) {
        const glm::vec4 c = groundAt(height, true);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(c[channel], framed[channel], 0.03f * framed[channel])
                << "height " << height << " channel " << channel;
        }
    }
    EXPECT_LT(Sum(groundAt(12.0f, false)), 0.5f * Sum(groundAt(1.5f, false)) + 1.0f);
}

} // namespace
} // namespace vynengine
