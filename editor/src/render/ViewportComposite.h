#pragma once

#include <pxr/gf/matrix4d.h>

#include <array>
#include <cstdint>

// What the viewport panel hands to VulkanDevice::RecordViewportComposite each
// frame: the camera as a ray frame (so the composite shader can rebuild the
// view ray of any pixel for the ground grid) and the transform-gizmo state.
namespace tavik::render {

struct CameraRayFrame {
    std::array<float, 3> position{0.0f, 0.0f, 0.0f}; // world space
    std::array<float, 3> forward{0.0f, 0.0f, -1.0f}; // unit viewing direction
    std::array<float, 3> right{1.0f, 0.0f, 0.0f};    // unit camera x / projection x scale
    std::array<float, 3> up{0.0f, 1.0f, 0.0f};       // unit camera y / projection y scale
    float nearDistance = 0.1f;
    float farDistance = 1000.0f;
    bool orthographic = false;
};

struct ViewportCompositeParams {
    CameraRayFrame camera;
    bool hasDepth = true;    // a depth image is bound at binding 1 (else the colour is bound twice)
    float contentScale = 1.0f;
    float param0 = 1.0f;     // passed to the shader unchanged
    float param1 = 1.0f;
    bool grid = true;
    std::int32_t gizmoTool = 0; // 1..3, or 0 for no gizmo
    std::array<float, 3> gizmoCenter{0.0f, 0.0f, 0.0f}; // pivot minus camera position
    float gizmoSize = 0.0f;
    std::int32_t gizmoAxis = -1; // 0..2, or -1
    bool rowsFromBottom = false; // the images' row 0 is the bottom of the view (the renderer's own images)
};

// The 112-byte push-constant block of the composite pipeline, seven float4s.
using CompositePushBlock = std::array<float, 28>;
CompositePushBlock BuildCompositePushBlock(ViewportCompositeParams const& params);

// Camera frame from USD's row-vector view (world-to-camera) and projection
// matrices; near and far are recovered from the projection.
CameraRayFrame BuildCameraRayFrame(pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection);

} // namespace tavik::render
