/*
 * Moves an orbit camera and derives from it the matrices, screen points and pick rays of a view.
 * Navigation changes the eye, centre, up and pivot vectors, while yaw, pitch and distance record
 * the same pose as numbers: SyncAnglesFromCamera rebuilds them from the vectors, and DirectionOf
 * turns angles back into a direction. Drawing and picking must use the same 45-degree opening and
 * the same orthoSize, or a ray would miss what its pixel shows. EgoMouseLook starts from the
 * stored angles, so they must be in step before it runs.
 */
#include "viewport/ViewportCamera.h"

#include <pxr/gf/frustum.h>

#include <algorithm>
#include <cmath>

namespace tavik::ui {

using pxr::GfVec3d;

namespace {

// Every normalisation divides by at least this, so degenerate vectors stay finite.
GfVec3d Normalized(GfVec3d const& v)
{
    return v / std::max(v.GetLength(), 1e-10);
}

// Up for a new view direction: world Y, unless looking straight along it.
GfVec3d UpRule(GfVec3d const& forward)
{
    GfVec3d right = pxr::GfCross(forward, GfVec3d(0.0, 1.0, 0.0));
    // Looking straight down, (0, -1, 0), the cross with Y vanishes; crossing with Z instead gives
    // up = (0, 0, 1).
    if (right.GetLength() < 1e-8 && std::abs(forward[2]) < 0.9)
        right = pxr::GfCross(forward, GfVec3d(0.0, 0.0, 1.0));
    return Normalized(pxr::GfCross(right, forward));
}

GfVec3d DirectionOf(double yaw, double pitch)
{
    // Inverse of SyncAnglesFromCamera: yaw 0 gives (0, 0, -1) and a quarter turn gives (1, 0, 0).
    GfVec3d const f(std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
    return f.GetLength() < 1e-8 ? GfVec3d(0.0, 0.0, -1.0) : Normalized(f);
}

double Aspect(ViewportRect const& rect)
{
    double const w = rect.width > 0.0 ? rect.width : 1.0;
    double const h = rect.height > 0.0 ? rect.height : 1.0;
    return w / h;
}

} // namespace

void ViewportDevicePoint(ViewportRect const& rect, double x, double y, double* nx, double* ny)
{
    // With x = 100 and width 800, pixel 100 maps to -1, 500 to 0 and 900 to 1; y is flipped, so
    // the top edge is +1.
    double const w = rect.width > 0.0 ? rect.width : 1.0;
    double const h = rect.height > 0.0 ? rect.height : 1.0;
    *nx = 2.0 * (x - rect.x) / w - 1.0;
    *ny = 1.0 - 2.0 * (y - rect.y) / h;
}

GfVec3d ViewportCamera::Forward() const
{
    GfVec3d const f = center - eye;
    return f.GetLength() < 1e-8 ? GfVec3d(0.0, 0.0, -1.0) : Normalized(f);
}

GfVec3d ViewportCamera::Right() const
{
    return Normalized(pxr::GfCross(Forward(), up));
}

pxr::GfMatrix4d ViewportCamera::ViewMatrix() const
{
    pxr::GfMatrix4d view;
    view.SetLookAt(eye, center, up);
    return view;
}

pxr::GfMatrix4d ViewportCamera::ProjectionMatrix(uint32_t width, uint32_t height) const
{
    // The clip range follows the orbit distance, so it is made anew per frame.
    double const s = std::max(1.0, sceneSize);
    // Distance 20 and scene size 2 give near 12 and far max(36, 112) = 112. The floors keep near
    // positive and far beyond it when the eye is inside the scene.
    double const nearPlane = std::max(distance - 4.0 * s, 0.001);
    double const farPlane = std::max(distance + 8.0 * s, nearPlane + 100.0);
    double const aspect = double(width ? width : 1) / double(height ? height : 1);
    pxr::GfFrustum frustum;
    if (orthographic) {
        double const h = std::max(orthoSize, 0.01) / 2.0;
        frustum.SetOrthographic(-aspect * h, aspect * h, -h, h, nearPlane, farPlane);
    } else {
        // The angle is the vertical one; PickRay's kTanHalfFov is the tangent of its half, so the
        // two must change together.
        frustum.SetPerspective(45.0, aspect, nearPlane, farPlane);
    }
    return frustum.ComputeProjectionMatrix();
}

bool ViewportCamera::ProjectWorldToScreen(pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection,
                                          ViewportRect const& rect, GfVec3d const& point, GfVec3d* out)
{
    pxr::GfVec4d const clip = pxr::GfVec4d(point[0], point[1], point[2], 1.0) * view * projection;
    double const w = clip[3];
    if (std::abs(w) < 1e-8)
        return false;
    // A point behind a perspective eye has negative w and comes out with depth above 1, so this
    // test drops it too. Points left or right of the rectangle still succeed, with pixels outside
    // it.
    double const depth = clip[2] / w;
    if (depth < -1.0 || depth > 1.0)
        return false;
    double const width = rect.width > 0.0 ? rect.width : 1.0;
    double const height = rect.height > 0.0 ? rect.height : 1.0;
    *out = GfVec3d(rect.x + (clip[0] / w * 0.5 + 0.5) * width, rect.y + (1.0 - (clip[1] / w * 0.5 + 0.5)) * height,
                   depth);
    return true;
}

GfVec3d ViewportCamera::PickRay(ViewportRect const& rect, double x, double y) const
{
    GfVec3d const forward = Forward();
    if (orthographic)
        return forward;
    double nx = 0.0;
    double ny = 0.0;
    ViewportDevicePoint(rect, x, y, &nx, &ny);
    // At the top edge ny is 1, which tilts the ray by tan 22.5 degrees along up; the offsets
    // assume unit vectors.
    GfVec3d const d = forward + Right() * (nx * kTanHalfFov * Aspect(rect)) + up * (ny * kTanHalfFov);
    return d.GetLength() < 1e-8 ? forward : Normalized(d);
}

GfVec3d ViewportCamera::PickEye(ViewportRect const& rect, double x, double y) const
{
    if (!orthographic)
        return eye;
    double nx = 0.0;
    double ny = 0.0;
    ViewportDevicePoint(rect, x, y, &nx, &ny);
    GfVec3d const r = Normalized(pxr::GfCross(Forward(), up));
    // Orthographic rays are parallel, so the start moves across the view plane instead: the top
    // edge lies orthoSize / 2 above the eye.
    return eye + r * (nx * orthoSize * Aspect(rect) / 2.0) + up * (ny * orthoSize / 2.0);
}

bool ViewportCamera::IntersectPlane(ViewportRect const& rect, double x, double y, GfVec3d const& point,
                                    GfVec3d const& normal, GfVec3d* hit) const
{
    if (!hit || normal.GetLength() < 1e-8)
        return false;
    GfVec3d const o = PickEye(rect, x, y);
    GfVec3d const d = PickRay(rect, x, y);
    double const den = pxr::GfDot(d, normal);
    if (std::abs(den) < 1e-8)
        return false;
    // The normal's length cancels in this quotient, and d is unit, so t is a world distance.
    double const t = pxr::GfDot(point - o, normal) / den;
    if (t < 0.0)
        return false;
    *hit = o + d * t;
    return true;
}

void ViewportCamera::Zoom(double steps)
{
    // One step in takes a distance of 10 to 8.8; one step out takes it to about 11.36.
    double const f = std::pow(0.88, steps);
    if (orthographic) {
        orthoSize = std::min(std::max(orthoSize * f, 0.01), std::max(100.0, 100.0 * sceneSize));
        return;
    }
    GfVec3d const forward = Forward();
    distance = std::max(distance * f, 0.01);
    eye = center - forward * distance;
}

void ViewportCamera::Pan(double dx, double dy)
{
    // At distance 10 a pixel is worth 0.025 units. Eye, centre and pivot shift by the same delta,
    // so direction and orbit radius hold.
    double const k = 0.0025 * (orthographic ? orthoSize : distance);
    GfVec3d const r = Normalized(pxr::GfCross(Forward(), up));
    GfVec3d const delta = r * (-dx * k) + up * (dy * k);
    eye += delta;
    center += delta;
    pivot += delta;
}

void ViewportCamera::SyncAnglesFromCamera()
{
    GfVec3d const f = Forward();
    // Rounding can push a unit component just past 1, where asin would return NaN. The outer clamp
    // keeps a straight-down view at -89 degrees.
    pitch = std::clamp(std::asin(std::clamp(f[1], -1.0, 1.0)), -kPitchLimit, kPitchLimit);
    yaw = std::atan2(f[0], -f[2]);
    distance = std::max((eye - pivot).GetLength(), 0.1);
}

void ViewportCamera::Orbit(double dx, double dy)
{
    SyncAnglesFromCamera();
    yaw -= dx * 0.006;
    pitch = std::clamp(pitch + dy * 0.006, -kPitchLimit, kPitchLimit);
    double const r = std::max((eye - pivot).GetLength(), 0.1);
    distance = r;
    GfVec3d const f = DirectionOf(yaw, pitch);
    // After a mouse look the centre is not the pivot; aiming at the pivot again keeps the
    // direction and moves the eye.
    center = pivot;
    eye = pivot - f * r;
    up = UpRule(f);
}

void ViewportCamera::EgoMouseLook(double dx, double dy)
{
    // Signs are opposite to Orbit's and the rate is half: here the eye stays put and the view
    // turns. Pivot and distance are left alone.
    yaw += dx * 0.003;
    pitch = std::clamp(pitch - dy * 0.003, -kPitchLimit, kPitchLimit);
    GfVec3d const f = DirectionOf(yaw, pitch);
    center = eye + f;
    up = UpRule(f);
}

void ViewportCamera::SetOrbitView(GfVec3d const& fromPivot, GfVec3d const& upHint)
{
    double const r = std::max((eye - pivot).GetLength(), 0.1);
    distance = r;
    GfVec3d const n = fromPivot.GetLength() < 1e-8 ? GfVec3d(0.0, 0.0, 1.0) : Normalized(fromPivot);
    center = pivot;
    eye = pivot + n * r;
    GfVec3d const f = -n;
    GfVec3d right = pxr::GfCross(f, upHint);
    // A hint parallel to the view gives no right vector, so Z stands in, or Y when the view itself
    // runs along Z.
    if (right.GetLength() < 1e-8)
        right = std::abs(f[2]) < 0.9 ? pxr::GfCross(f, GfVec3d(0.0, 0.0, 1.0)) : pxr::GfCross(f, GfVec3d(0.0, 1.0, 0.0));
    up = Normalized(pxr::GfCross(right, f));
    SyncAnglesFromCamera();
}

void ViewportCamera::FrameRange(pxr::GfRange3d const& range)
{
    // Equals the offset used below for a diagonal of 10, as the default size 12 equals 1.2 * 10.
    static GfVec3d const kFallbackOffset(3.0, 1.5, 10.5);
    double d = 10.0;
    GfVec3d c(0.0);
    GfVec3d newEye = kFallbackOffset;
    double size = 12.0;
    if (!range.IsEmpty()) {
        d = (range.GetMax() - range.GetMin()).GetLength();
        c = (range.GetMin() + range.GetMax()) / 2.0;
        if (d < 1e-6) {
            d = 10.0;
            newEye = c + kFallbackOffset;
        } else {
            // A cube of side 2 has d = 3.46, which puts the eye about 3.8 from its centre and
            // makes orthoSize about 4.16.
            newEye = c + GfVec3d(0.2, 0.1, 0.7) * (1.5 * d);
            size = 1.2 * d;
        }
    }
    sceneSize = d;
    pivot = center = c;
    eye = newEye;
    orthoSize = size;
    // Up depends on the new eye and centre, and the angles and distance on the new pivot, so both
    // come last.
    up = UpRule(Forward());
    SyncAnglesFromCamera();
}

void ViewportCamera::Fly(GfVec3d const& direction, bool fast, double seconds)
{
    if (seconds <= 0.0 || direction.GetLength() < 1e-8)
        return;
    // For scene size 10 this is 3.5 units a second, or 0.175 without `fast`. Normalising the
    // direction keeps diagonals no quicker.
    double speed = std::max(0.35 * sceneSize, 1.0);
    if (!fast)
        speed *= 0.05;
    GfVec3d const delta = Normalized(direction) * (speed * seconds);
    eye += delta;
    center += delta;
    pivot += delta;
}

} // namespace tavik::ui
