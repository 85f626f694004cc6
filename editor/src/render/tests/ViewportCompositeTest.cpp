/*
 * Checks how camera matrices become the ray frame used by the viewport composite, and how the
 * composite's parameters are packed into a block of floats. The frames are built from a
 * world-to-camera matrix and a projection computed by GfFrustum, and the expected vectors are
 * worked out by hand. The block is checked by index, because its order has to agree with the
 * shader.
 */
#include "render/ViewportComposite.h"

#include <pxr/gf/frustum.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/rotation.h>

#include <gtest/gtest.h>

namespace tavik::render {
namespace {

void ExpectVec(std::array<float, 3> const& actual, float x, float y, float z, char const* what)
{
    EXPECT_NEAR(actual[0], x, 1e-5f) << what;
    EXPECT_NEAR(actual[1], y, 1e-5f) << what;
    EXPECT_NEAR(actual[2], z, 1e-5f) << what;
}

TEST(CameraRayFrame, IdentityViewLooksDownMinusZ)
{
    pxr::GfFrustum frustum;
    frustum.SetPerspective(90.0, 1.0, 0.5, 200.0);
    CameraRayFrame const frame = BuildCameraRayFrame(pxr::GfMatrix4d(1.0), frustum.ComputeProjectionMatrix());
    ExpectVec(frame.position, 0, 0, 0, "position");
    ExpectVec(frame.forward, 0, 0, -1, "forward");
    // 90 degrees and aspect 1: the projection scales are 1.
    ExpectVec(frame.right, 1, 0, 0, "right");
    ExpectVec(frame.up, 0, 1, 0, "up");
    EXPECT_FALSE(frame.orthographic);
    // Near and far have to be recovered from the projection matrix, as nothing else passed in
    // carries them. The far value gets a wider tolerance.
    EXPECT_NEAR(frame.nearDistance, 0.5f, 1e-4f);
    EXPECT_NEAR(frame.farDistance, 200.0f, 1e-2f);
}

TEST(CameraRayFrame, MovedRotatedCameraAndOrthographicClipping)
{
    // Camera at (1, 2, 3) turned 90 degrees about y: it looks down -x.
    pxr::GfMatrix4d cameraToWorld;
    // The order matters: SetRotate replaces the whole matrix and clears the translation, while
    // SetTranslateOnly keeps the rotation.
    cameraToWorld.SetRotate(pxr::GfRotation(pxr::GfVec3d(0, 1, 0), 90.0));
    cameraToWorld.SetTranslateOnly(pxr::GfVec3d(1, 2, 3));
    pxr::GfFrustum frustum;
    frustum.SetProjectionType(pxr::GfFrustum::Orthographic);
    frustum.SetWindow(pxr::GfRange2d(pxr::GfVec2d(-4, -2), pxr::GfVec2d(4, 2)));
    frustum.SetNearFar(pxr::GfRange1d(1.0, 50.0));
    // The function takes the world-to-camera matrix, so the camera's placement is inverted first.
    CameraRayFrame const frame = BuildCameraRayFrame(cameraToWorld.GetInverse(), frustum.ComputeProjectionMatrix());
    ExpectVec(frame.position, 1, 2, 3, "position");
    ExpectVec(frame.forward, -1, 0, 0, "forward");
    // Orthographic x scale is 2 / width = 1/4: right spans half the window width.
    ExpectVec(frame.right, 0, 0, -4, "right");
    // Half the window height of 4, along the y axis that the turn leaves alone.
    ExpectVec(frame.up, 0, 2, 0, "up");
    EXPECT_TRUE(frame.orthographic);
    EXPECT_NEAR(frame.nearDistance, 1.0f, 1e-4f);
    EXPECT_NEAR(frame.farDistance, 50.0f, 1e-3f);
}

TEST(CompositePushBlock, FollowsTheShaderLayout)
{
    ViewportCompositeParams params;
    params.camera.position = {1, 2, 3};
    params.camera.orthographic = true;
    params.contentScale = 2.0f;
    params.gizmoTool = 2;
    params.gizmoAxis = 1;
    params.gizmoCenter = {4, 5, 6};
    params.gizmoSize = 7.0f;
    CompositePushBlock block = BuildCompositePushBlock(params);
    EXPECT_FLOAT_EQ(block[0], 1.0f);
    // Near, forward and far were not set above, so these are the defaults of the camera frame.
    EXPECT_FLOAT_EQ(block[3], 0.1f);   // near
    EXPECT_FLOAT_EQ(block[6], -1.0f);  // forward z
    EXPECT_FLOAT_EQ(block[7], 1000.0f); // far
    EXPECT_FLOAT_EQ(block[11], 1.0f);  // orthographic
    EXPECT_FLOAT_EQ(block[15], 1.0f);  // first further parameter
    EXPECT_FLOAT_EQ(block[16], 1.0f);  // second further parameter
    EXPECT_FLOAT_EQ(block[17], 1.0f);  // depth and grid
    EXPECT_FLOAT_EQ(block[18], 1.0f);  // depth
    EXPECT_FLOAT_EQ(block[19], 2.0f);  // content scale
    EXPECT_FLOAT_EQ(block[20], 4.0f);
    EXPECT_FLOAT_EQ(block[23], 7.0f);
    EXPECT_FLOAT_EQ(block[24], 2.0f);
    EXPECT_FLOAT_EQ(block[25], 1.0f);

    params.hasDepth = false; // the grid needs the depth
    block = BuildCompositePushBlock(params);
    EXPECT_FLOAT_EQ(block[17], 0.0f);
    EXPECT_FLOAT_EQ(block[18], 0.0f);
    params.hasDepth = true;
    params.grid = false;
    block = BuildCompositePushBlock(params);
    // Slot 17 needs both the grid and the depth, while slot 18 follows the depth alone, so turning
    // the grid off leaves slot 18 at 1.
    EXPECT_FLOAT_EQ(block[17], 0.0f);
    EXPECT_FLOAT_EQ(block[18], 1.0f);
}

} // namespace
} // namespace tavik::render
