#pragma once
// The camera part of a frame request: which camera a frame uses and its view
// and projection matrices. Called by the renderer once per frame.
//
// Projections are right-handed, map the near plane to depth 1 and the far
// plane to depth 0 (reversed depth) and keep clip-space y up; the engine
// adapter flips y for Vulkan.

#include "SceneSnapshot.h"

#include <hdTavik/Entry.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <pxr/sdf/path.h>

#include <cstdint>
#include <string>

namespace pxr {

struct HdTavikFrameCamera {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    std::string cameraPath;      // empty: no camera found
    glm::vec3 position{0.0f};
};

// The projection of one camera record for a buffer of width x height.
glm::mat4 HdTavikCameraProjection(HdTavikCameraData const& camera, uint32_t width, uint32_t height);

// The projection of one camera record for an AOV of width x height under
// `framing`: the camera's own window (its apertures) conformed to the
// display window by the framing's policy, the display window placed in the
// AOV's pixels.
glm::mat4 HdTavikFramedProjection(HdTavikCameraData const& camera, HdTavikFraming const& framing, uint32_t width,
                                  uint32_t height);

// Picks the camera: `requested` (the active render-settings record's camera
// replaces it when the snapshot has a record, even an empty one), else the
// snapshot's active camera, else none (identity matrices). `framing` null:
// the unframed projection above.
HdTavikFrameCamera HdTavikSelectFrameCamera(HdTavikSceneSnapshot const& snapshot, SdfPath const& requested,
                                            uint32_t width, uint32_t height,
                                            HdTavikFraming const* framing = nullptr);

} // namespace pxr
