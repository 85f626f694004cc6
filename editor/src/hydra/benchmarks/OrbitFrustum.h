#pragma once

#include <pxr/gf/frustum.h>
#include <pxr/gf/matrix4d.h>
#include <pxr/gf/rotation.h>
#include <pxr/gf/vec3d.h>

namespace tavik::hydra::bench {

// The camera of an orbit around `centre` at `degrees` about +Y, `rise` times
// `radius` above it, perspective at 1280 x 720.
inline pxr::GfFrustum OrbitFrustum(double degrees, double radius, const pxr::GfVec3d& centre, double rise,
                                   double nearPlane)
{
    pxr::GfFrustum frustum;
    const pxr::GfRotation turn(pxr::GfVec3d::YAxis(), degrees);
    const pxr::GfVec3d eye = centre + turn.TransformDir(pxr::GfVec3d(0, radius * rise, radius));
    frustum.SetPositionAndRotationFromMatrix(
        pxr::GfMatrix4d().SetLookAt(eye, centre, pxr::GfVec3d::YAxis()).GetInverse());
    frustum.SetPerspective(45.0, 1280.0 / 720.0, nearPlane, radius * 10.0);
    return frustum;
}

} // namespace tavik::hydra::bench
