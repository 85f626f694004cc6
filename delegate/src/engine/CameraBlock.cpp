/*
 * Packs one frame's request, the previous view and the jitter into the block the surface shaders
 * read, limiting the clip planes to the slots available.
 */
#include "CameraBlock.h"

#include <glm/matrix.hpp>

#include <algorithm>

namespace vynengine {

CameraBlock MakeCameraBlock(const FrameRequest& request, const glm::mat4& previousView, const glm::mat4& jitter,
                            float pointSize)
{
    CameraBlock block;
    block.view = request.view;
    block.jitteredProjection = jitter * request.projection;
    block.previousView = previousView;
    block.jitter = jitter;
    // The inverse view's last column is the camera position: a view translating by (0, 0, -5)
    // gives (0, 0, 5, 1).
    block.eye = glm::inverse(request.view)[3];
    const SurfaceLook& look = request.look;
    block.overrideColor = look.overrideColor;
    block.wireframeColor = look.wireframeColor;
    // Extra planes are dropped; the count goes into surfaceStyle.w and unused slots stay zero.
    const size_t planes = std::min(request.clipPlanes.size(), kMaxClipPlanes);
    block.surfaceStyle = glm::vec4(look.flatGeneratedNormals ? 1.0f : 0.0f, look.lighting ? 0.0f : 1.0f,
                                   look.alphaThreshold, static_cast<float>(planes));
    block.pointStyle.x = pointSize;
    std::copy_n(request.clipPlanes.begin(), planes, block.clipPlanes);
    return block;
}

} // namespace vynengine
