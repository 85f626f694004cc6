// Camera choice and projection maths of a frame.

#include "FrameCamera.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <memory>

using namespace pxr;

TEST(FrameCamera, PerspectiveFollowsVerticalApertureAndBufferAspect)
{
    HdTavikCameraData camera;
    camera.verticalAperture = 24.0f;
    camera.focalLength = 50.0f;
    camera.clippingRange = {1.0f, 101.0f};
    glm::mat4 const m = HdTavikCameraProjection(camera, 1000, 500);
    // Focal length over half the vertical aperture: 50 / 12 = 4.1667. The buffer is twice as wide
    // as high, so the horizontal scale is half of that, 2.0833.
    EXPECT_FLOAT_EQ(m[1][1], 50.0f / 12.0f);
    EXPECT_FLOAT_EQ(m[0][0], m[1][1] / 2.0f);
    // glm indexes the column first: m[2][3] = -1 puts -z into w, which gives the perspective
    // divide.
    EXPECT_FLOAT_EQ(m[2][3], -1.0f);
    EXPECT_EQ(m[3][3], 0.0f);
    // Reversed depth: the near plane maps to 1, the far plane to 0.
    for (auto [z, depth] : {std::pair{-1.0f, 1.0f}, std::pair{-101.0f, 0.0f}}) {
        glm::vec4 const clip = m * glm::vec4(0.0f, 0.0f, z, 1.0f);
        EXPECT_NEAR(clip.z / clip.w, depth, 1e-5f) << z;
    }
}

TEST(FrameCamera, ClippingAndApertureFallbacks)
{
    struct Case {
        float nearIn, farIn;
        double nearOut, farOut;
    };
    float const inf = std::numeric_limits<float>::infinity();
    // A near value of zero or less becomes 0.1. A far value that is infinite or not beyond the
    // near one becomes 1e6, and the near fallback comes first: -1 and 0.05 give 0.1 and then 1e6.
    for (Case const& c : {Case{0.0f, 10.0f, 0.1, 10.0}, Case{2.0f, 2.0f, 2.0, 1e6}, Case{0.1f, inf, 0.1, 1e6},
                          Case{-1.0f, 0.05f, 0.1, 1e6}}) {
        HdTavikCameraData camera;
        camera.clippingRange = {c.nearIn, c.farIn};
        glm::mat4 const m = HdTavikCameraProjection(camera, 100, 100);
        double const n = c.nearOut;
        double const f = c.farOut;
        // For 0.1 and 10 the terms are 0.1 / 9.9 = 0.0101 and 1 / 9.9 = 0.101; at z = -0.1 they
        // make clip z equal to w, so depth 1.
        EXPECT_NEAR(m[2][2], n / (f - n), 1e-6) << c.nearIn << " " << c.farIn;
        EXPECT_NEAR(m[3][2], f * n / (f - n), 1e-4 * n) << c.nearIn << " " << c.farIn;
    }
    HdTavikCameraData ortho;
    ortho.projection = TfToken("orthographic");
    ortho.horizontalAperture = 0.0f;
    ortho.verticalAperture = 0.0f;
    glm::mat4 const m = HdTavikCameraProjection(ortho, 100, 100);
    // Zero apertures must not become a division by zero: a scale of 1000 corresponds to a view
    // 0.002 units wide.
    EXPECT_FLOAT_EQ(m[0][0], 1000.0f);
    EXPECT_FLOAT_EQ(m[1][1], 1000.0f);
    EXPECT_FLOAT_EQ(m[3][3], 1.0f);
    EXPECT_EQ(m[2][3], 0.0f);
}

TEST(FrameCamera, SelectionPrefersTheRenderSettingsCamera)
{
    HdTavikSceneSnapshot snapshot;
    HdTavikCameraData task;
    task.transform = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    HdTavikCameraData active;
    active.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 9.0f));
    snapshot.cameras[SdfPath("/Task")] = task;
    snapshot.cameras[SdfPath("/Active")] = active;
    snapshot.activeCamera = SdfPath("/Active");

    // Without a render-settings record the task's camera is used, although an active camera is
    // set.
    HdTavikFrameCamera const direct = HdTavikSelectFrameCamera(snapshot, SdfPath("/Task"), 64, 64);
    EXPECT_EQ(direct.cameraPath, "/Task");
    EXPECT_EQ(direct.position, glm::vec3(1.0f, 2.0f, 3.0f));
    // The view matrix inverts the camera's transform, so the camera's own position lands on the
    // origin.
    glm::vec4 const origin = direct.view * glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
    EXPECT_NEAR(glm::length(glm::vec3(origin)), 0.0f, 1e-6f);

    // A render-settings record without a camera: the active camera, even
    // though the task names another one.
    auto record = std::make_shared<HdTavikRenderSettingsData>();
    snapshot.renderSettings = record;
    EXPECT_EQ(HdTavikSelectFrameCamera(snapshot, SdfPath("/Task"), 64, 64).cameraPath, "/Active");

    snapshot.renderSettings = nullptr;
    HdTavikFrameCamera const none = HdTavikSelectFrameCamera(HdTavikSceneSnapshot{}, SdfPath("/Task"), 64, 64);
    EXPECT_TRUE(none.cameraPath.empty());
    EXPECT_EQ(none.view, glm::mat4(1.0f));
    EXPECT_EQ(none.projection, glm::mat4(1.0f));
}
