#pragma once
// The camera block every surface pass reads (binding MVP of the bindless
// sets, surface_vertex.slang's CameraBlock): the camera's matrices and
// position and the frame's surface look (override and wire colours, flat
// shading, lighting, alpha threshold, point size, clip planes). Written
// once per frame.

#include "vynengine/Frame.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace vynengine {

struct CameraBlock {
    glm::mat4 identity{1.0f};
    glm::mat4 view{1.0f};
    glm::mat4 jitteredProjection{1.0f};
    glm::mat4 previousView{1.0f};
    glm::mat4 jitter{1.0f};
    glm::vec4 overrideColor{0.0f};
    glm::vec4 wireframeColor{0.0f};
    // x 1: generated normals shaded flat, y 1: unlit, z alpha threshold,
    // w clip plane count.
    glm::vec4 surfaceStyle{0.0f};
    glm::vec4 pointStyle{1.0f, 0.0f, 0.0f, 0.0f}; // x point size in pixels
    glm::vec4 eye{0.0f, 0.0f, 0.0f, 1.0f};        // camera position in world space
    glm::vec4 clipPlanes[kMaxClipPlanes]{};       // view space
};
static_assert(sizeof(CameraBlock) == 528, "the shaders' camera block is 528 bytes");

// Points are drawn `pointSize` pixels wide (1 where the device has no large points).
CameraBlock MakeCameraBlock(const FrameRequest& request, const glm::mat4& previousView, const glm::mat4& jitter,
                            float pointSize);

} // namespace vynengine
