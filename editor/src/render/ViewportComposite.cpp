/*
 * Converts the viewport's camera matrices into a ray frame and packs that frame, with the grid and
 * gizmo settings, into the float block pushed to the composite shader. The frame is built first
 * and travels inside the composite parameters.
 */
#include "render/ViewportComposite.h"

#include <pxr/gf/vec3d.h>

#include <algorithm>
#include <cmath>

namespace tavik::render {

namespace {

std::array<float, 3> ToFloats(pxr::GfVec3d const& v)
{
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

pxr::GfVec3d Row(pxr::GfMatrix4d const& m, int row)
{
    return pxr::GfVec3d(m[row][0], m[row][1], m[row][2]);
}

pxr::GfVec3d Unit(pxr::GfVec3d const& v)
{
    // The floor keeps a zero-length axis from dividing by zero; it gives a zero vector instead.
    return v / std::max(v.GetLength(), 1e-10);
}

} // namespace

CompositePushBlock BuildCompositePushBlock(ViewportCompositeParams const& p)
{
    CameraRayFrame const& c = p.camera;
    // The order of the values is the shader's layout, four to a row. Flags travel as 0 or 1, and
    // the grid is switched off without depth.
    return {
        c.position[0], c.position[1], c.position[2], c.nearDistance,
        c.forward[0], c.forward[1], c.forward[2], c.farDistance,
        c.right[0], c.right[1], c.right[2], c.orthographic ? 1.0f : 0.0f,
        c.up[0], c.up[1], c.up[2], p.param0,
        p.param1, (p.hasDepth && p.grid) ? 1.0f : 0.0f, p.hasDepth ? 1.0f : 0.0f, p.contentScale,
        p.gizmoCenter[0], p.gizmoCenter[1], p.gizmoCenter[2], p.gizmoSize,
        static_cast<float>(p.gizmoTool), static_cast<float>(p.gizmoAxis), p.rowsFromBottom ? 1.0f : 0.0f, 0.0f,
    };
}

CameraRayFrame BuildCameraRayFrame(pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection)
{
    // Rows of the camera-to-world matrix: x, y, z axes, then the position.
    pxr::GfMatrix4d const cameraToWorld = view.GetInverse();
    CameraRayFrame frame;
    frame.position = ToFloats(Row(cameraToWorld, 3));
    // The camera looks along its negative z axis, hence the sign.
    frame.forward = ToFloats(-Unit(Row(cameraToWorld, 2)));
    // Dividing by the projection scale makes forward + x * right + y * up the perspective ray for
    // x and y in -1..1. A scale of 2 halves the vector.
    frame.right = ToFloats(Unit(Row(cameraToWorld, 0)) / projection[0][0]);
    frame.up = ToFloats(Unit(Row(cameraToWorld, 1)) / projection[1][1]);
    // The last element is 1 in an orthographic matrix and 0 in a perspective one.
    frame.orthographic = std::abs(projection[3][3]) > 0.5;
    double nearDistance = 0.0;
    double farDistance = 0.0;
    if (frame.orthographic) {
        // Solves for the distances whose depth is -1 and +1. Near 1 and far 3 give [2][2] = -1 and
        // [3][2] = -2, so -1 / -1 = 1 and -3 / -1 = 3.
        nearDistance = (projection[3][2] + 1.0) / projection[2][2];
        farDistance = (projection[3][2] - 1.0) / projection[2][2];
    } else {
        // The same planes in perspective give [2][2] = -2 and [3][2] = -3, so -3 / -3 = 1 and -3 /
        // -1 = 3.
        nearDistance = projection[3][2] / (projection[2][2] - 1.0);
        farDistance = projection[3][2] / (projection[2][2] + 1.0);
    }
    frame.nearDistance = static_cast<float>(nearDistance);
    frame.farDistance = static_cast<float>(farDistance);
    return frame;
}

} // namespace tavik::render
