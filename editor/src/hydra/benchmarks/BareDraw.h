#pragma once

// What the device does with a set of triangles at the least: one pipeline
// with positions only, one colour and one depth target, back faces culled
// as the viewport engine culls one-sided meshes, one draw per frame on a
// device of its own (render::CreateStandaloneDeviceProvider). For the
// textured set benchmark's ratio.

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec3f.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavik::hydra::bench {

class BareDraw {
public:
    // `triangles`: three world-space corners each, counter-clockwise front
    // faces. Throws std::runtime_error when the device or a Vulkan object
    // cannot be made.
    BareDraw(const std::vector<pxr::GfVec3f>& triangles, uint32_t width, uint32_t height);
    ~BareDraw();
    BareDraw(const BareDraw&) = delete;
    BareDraw& operator=(const BareDraw&) = delete;

    // Records, submits and waits for one frame seen through `viewProjection`
    // (OpenGL clip space, row vectors, as GfFrustum gives it).
    void Frame(const pxr::GfMatrix4d& viewProjection);
    // Pixels the last frame covered, read back from the colour target.
    uint64_t CoveredPixels();

private:
    struct Objects;
    std::unique_ptr<Objects> _vk;
};

} // namespace tavik::hydra::bench
