#pragma once
// The demo program's built-in scene: five primitives with constant
// materials on a ground plane, a spot light with a radius (soft shadows)
// and a dome from an in-memory sky image, plus its camera.

#include "vynengine/Frame.h"
#include "vynengine/Scene.h"

#include <cstdint>

namespace vynengine::demo {

Scene MakeDemoScene();
// Decodes the dome's sky (the only texture the scene names).
ImageProvider MakeDemoImageProvider();
// Camera, clear values and mesh list of the scene for a width x height frame.
void SetDemoCamera(FrameRequest& request, const Scene& scene, uint32_t width, uint32_t height);

// A camera at `eye` looking at `target` with reversed depth (far at 0) and
// Vulkan's downward Y, as Record expects.
void SetCamera(FrameRequest& request, const glm::vec3& eye, const glm::vec3& target, float verticalFovRadians,
               float aspect);

} // namespace vynengine::demo
