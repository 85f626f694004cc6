/*
 * Hands whole-camera reads and writes to the held Python schema object, exchanging a GfCamera for
 * the given time.
 */
#include "usd/geom/Camera.h"

#include "usd/Conversions.h"

namespace tavik::usd::geom {

pxr::GfCamera Camera::GetCamera(TimeCode time) const { return detail::CallMethod<pxr::GfCamera>(_object, "GetCamera", time); }
void Camera::SetFromCamera(const pxr::GfCamera& camera, TimeCode time) const
{
    detail::CallMethod<void>(_object, "SetFromCamera", camera, time);
}

} // namespace tavik::usd::geom
