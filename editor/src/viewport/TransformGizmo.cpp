/*
 * Does the geometry behind the transform gizmo. BuildGizmoPickRay turns a device point into a
 * world ray that also knows the size of a pixel at a given depth, and both the sizing and the hit
 * test build on it. The hit test measures the distance from that ray to each axis handle in pixels
 * and keeps the nearest. ComputeTransformDragMatrix needs no ray: it works from the state frozen
 * at the start of the drag and the current cursor. Nothing is kept between calls, and the rotate
 * and scale matrices act about the origin, not the drag centre.
 */
#include "viewport/TransformGizmo.h"

#include <pxr/gf/rotation.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavik::ui {

using pxr::GfVec3d;

namespace {

// The lower bound on the length keeps a zero vector at zero instead of dividing by zero.
GfVec3d Normalized(GfVec3d const& v)
{
    return v / std::max(v.GetLength(), 1e-10);
}

// Pixel distance of the ray to the shaft C..C+q; `along` receives the
// position on the shaft (0..1).
double SegmentDistance(GizmoPickRay const& ray, GfVec3d const& c, GfVec3d const& q, double* along)
{
    GfVec3d const o = ray.Start();
    GfVec3d const& d = ray.direction;
    GfVec3d const p = o - c;
    double const dd = pxr::GfDot(d, d);
    double const i = pxr::GfDot(p, d);
    double const j = pxr::GfDot(p, q);
    double const dq = pxr::GfDot(d, q);
    double const e = std::max(pxr::GfDot(q, q), 1e-20);
    // This is dd * e times the squared sine of the angle between ray and shaft, so the test below
    // is relative and does not depend on their lengths. For a nearly parallel pair it skips the
    // division and starts from t = 0.
    double const den = dd * e - dq * dq;
    double const t0 = den > 1e-12 * dd * e ? (dq * j - i * e) / den : 0.0;
    double const s0 = std::clamp((t0 * dq + j) / e, 0.0, 1.0);
    // Clamping s0 to the shaft moves the nearest point, so t is solved again for the clamped
    // position and kept in front of the ray start. The shaft position is then solved once more for
    // that final t.
    double const t = std::max(0.0, (s0 * dq - i) / dd);
    double const s = std::clamp((j + dq * t) / e, 0.0, 1.0);
    *along = s;
    return (o + d * t - (c + q * s)).GetLength() / ray.PixelSizeAt(t);
}

// Nearest point of the ray to a world point, as a ray parameter.
double NearestT(GizmoPickRay const& ray, GfVec3d const& point)
{
    GfVec3d const& d = ray.direction;
    return std::max(0.0, pxr::GfDot(point - ray.Start(), d) / pxr::GfDot(d, d));
}

// Tests one candidate ray parameter: the point at t is dropped onto the ring's plane and pushed
// out to radius r, and the ray's distance to that ring point is returned in pixels.
double RingDistanceAt(GizmoPickRay const& ray, GfVec3d const& c, GfVec3d const& a, double r, TransformAxis axis,
                      double t)
{
    GfVec3d const o = ray.Start();
    GfVec3d w = o + ray.direction * std::max(t, 0.0) - c;
    w -= a * pxr::GfDot(w, a);
    // A point that lands on the centre has no direction to push along, so a fixed vector
    // perpendicular to the ring's axis is used: Y for the X ring, X for the others.
    GfVec3d const u = w.GetLength() > 1e-12 * r ? w / w.GetLength()
                      : axis == TransformAxis::X ? GfVec3d(0.0, 1.0, 0.0)
                                                 : GfVec3d(1.0, 0.0, 0.0);
    GfVec3d const k = c + u * r;
    double const tk = NearestT(ray, k);
    return (o + ray.direction * tk - k).GetLength() / ray.PixelSizeAt(tk);
}

// Takes the smallest result over a few candidates. The crossing with the ring's plane serves rings
// seen from the front, but does not exist for a ring seen edge-on. There the crossings with the
// cylinder of radius r around the axis are used.
double RingDistance(GizmoPickRay const& ray, GfVec3d const& c, GfVec3d const& a, double r, TransformAxis axis)
{
    GfVec3d const& d = ray.direction;
    GfVec3d const p = ray.Start() - c;
    double best = std::numeric_limits<double>::max();
    double const da = pxr::GfDot(d, a);
    if (std::abs(da) > 1e-6 * d.GetLength())
        best = std::min(best, RingDistanceAt(ray, c, a, r, axis, pxr::GfDot(c - ray.Start(), a) / da));
    GfVec3d const dp = d - a * da;
    double const dp2 = pxr::GfDot(dp, dp);
    if (dp2 > 1e-12 * pxr::GfDot(d, d)) {
        GfVec3d const pp = p - a * pxr::GfDot(p, a);
        double const f = pxr::GfDot(dp, pp);
        // Quarter discriminant of the quadratic for the cylinder crossing. For r = 1 and a unit
        // ray in the ring's plane that starts 3 away and points at the centre, f = -3 and disc = 9
        // - 8 = 1, so t is 4 and 2, the far and near sides.
        double const disc = f * f - (pxr::GfDot(pp, pp) - r * r) * dp2;
        if (disc >= 0.0) {
            double const root = std::sqrt(disc);
            best = std::min(best, RingDistanceAt(ray, c, a, r, axis, (-f + root) / dp2));
            best = std::min(best, RingDistanceAt(ray, c, a, r, axis, (-f - root) / dp2));
        } else {
            // The ray misses the cylinder, so its closest approach to the axis is the candidate.
            best = std::min(best, RingDistanceAt(ray, c, a, r, axis, -f / dp2));
        }
    }
    return best;
}

constexpr double kHeadFraction = 0.18;

} // namespace

GfVec3d AxisVector(TransformAxis axis)
{
    switch (axis) {
    case TransformAxis::X:
        return GfVec3d(1.0, 0.0, 0.0);
    case TransformAxis::Y:
        return GfVec3d(0.0, 1.0, 0.0);
    case TransformAxis::Z:
        return GfVec3d(0.0, 0.0, 1.0);
    default:
        return GfVec3d(0.0);
    }
}

GizmoPickRay BuildGizmoPickRay(pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection, double nx, double ny,
                               double width)
{
    // Gf matrices act on row vectors, so the rows of the inverse view are the camera's right, up
    // and backward axes and its position.
    pxr::GfMatrix4d const cameraToWorld = view.GetInverse();
    GizmoPickRay ray;
    ray.right = Normalized(GfVec3d(cameraToWorld[0][0], cameraToWorld[0][1], cameraToWorld[0][2]));
    ray.up = Normalized(GfVec3d(cameraToWorld[1][0], cameraToWorld[1][1], cameraToWorld[1][2]));
    GfVec3d const back = Normalized(GfVec3d(cameraToWorld[2][0], cameraToWorld[2][1], cameraToWorld[2][2]));
    ray.origin = GfVec3d(cameraToWorld[3][0], cameraToWorld[3][1], cameraToWorld[3][2]);
    // This element is 0 in a perspective projection and 1 in an orthographic one.
    ray.orthographic = std::abs(projection[3][3]) > 0.5;
    GfVec3d const offset = ray.right * (nx / projection[0][0]) + ray.up * (ny / projection[1][1]);
    if (ray.orthographic) {
        ray.originOffset = offset;
        ray.direction = -back;
    } else {
        ray.originOffset = GfVec3d(0.0);
        // Left unnormalised on purpose: the part along the view axis is 1, which PixelSizeAt needs
        // to treat t as depth.
        ray.direction = offset - back;
    }
    // The view is 2 / projection[0][0] wide at depth 1. With projection[0][0] = 2 and 1000 pixels,
    // one pixel is 0.001 units.
    ray.pixelSize = 2.0 / (std::abs(projection[0][0]) * std::max(1.0, width));
    return ray;
}

double ComputeTransformGizmoSize(pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection, double width,
                                 pxr::GfRange3d const& range, double sceneSize, double contentScale)
{
    double const k = std::max(1.0, contentScale);
    GizmoPickRay const ray = BuildGizmoPickRay(view, projection, 0.0, 0.0, width);
    double size = ray.pixelSize * 60.0 * k;
    if (!ray.orthographic) {
        GfVec3d const centre = range.IsEmpty() ? GfVec3d(0.0) : range.GetMidpoint();
        // The ray through the view centre is a unit vector along the view axis, so the dot product
        // is the depth of the range's midpoint. A pixel size of 0.001 at depth 10 gives 0.6 for k
        // = 1. The lower bound keeps the size positive when the midpoint is behind the camera.
        size *= std::max(1e-6, pxr::GfDot(centre - ray.origin, ray.direction));
    }
    double floor = std::max(0.001, 0.05 * sceneSize);
    if (!range.IsEmpty()) {
        GfVec3d const extent = range.GetSize();
        // An extent of (2, 4, 1) gives h = 2 and a floor of 2.5. A range with no extent, such as a
        // single point, keeps the floor taken from the scene size.
        double const h = 0.5 * std::max({extent[0], extent[1], extent[2]});
        if (h > 1e-9)
            floor = 1.25 * h;
    }
    return std::max(size, floor);
}

TransformAxis HitTestTransformGizmo(ViewportTool tool, pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection,
                                    double width, double nx, double ny, GfVec3d const& center, double size,
                                    double contentScale)
{
    if (tool == ViewportTool::Select || size <= 0.0)
        return TransformAxis::None;
    double const k = std::max(1.0, contentScale);
    GizmoPickRay const ray = BuildGizmoPickRay(view, projection, nx, ny, width);
    double best = 12.0 * k;
    TransformAxis result = TransformAxis::None;
    for (TransformAxis const axis : {TransformAxis::X, TransformAxis::Y, TransformAxis::Z}) {
        GfVec3d const a = AxisVector(axis);
        double distance = std::numeric_limits<double>::max();
        if (tool == ViewportTool::Rotate) {
            distance = RingDistance(ray, center, a, size, axis);
        } else {
            double s = 0.0;
            double const segment = SegmentDistance(ray, center, a * size, &s);
            distance = segment;
            if (tool == ViewportTool::Move && s > 1.0 - kHeadFraction) {
                // The arrow head's half width falls from 5 k at its base to 0 at the tip, less 1.5
                // k. For k = 1 a cursor 14 px from the shaft just past s = 0.82 counts as 10.5 px
                // away and still hits.
                double const head = 5.0 * k * (1.0 - (s - (1.0 - kHeadFraction)) / kHeadFraction) - 1.5 * k;
                distance -= std::max(0.0, head);
            } else if (tool == ViewportTool::Scale) {
                GfVec3d const q = center + a * size;
                double const tq = NearestT(ray, q);
                GfVec3d const v = q - (ray.Start() + ray.direction * tq);
                // The larger of the two screen-axis offsets makes the pick area a square. For k =
                // 1, a cursor 10 px across and 4 px up from the end scores 10 - 3.5 = 6.5.
                double const box = std::max(std::abs(pxr::GfDot(v, ray.up)), std::abs(pxr::GfDot(v, ray.right)))
                                       / ray.PixelSizeAt(tq)
                                   - (5.0 * k - 1.5 * k);
                distance = std::min(box, segment);
            }
        }
        // The strict comparison lets the earlier axis win a tie, and a distance of exactly 12 k is
        // a miss.
        if (distance < best) {
            best = distance;
            result = axis;
        }
    }
    return result;
}

pxr::GfMatrix4d ComputeTransformDragMatrix(TransformDragStart const& start, double x, double y,
                                           std::optional<GfVec3d> const& planeHit,
                                           std::optional<GfVec3d> const& handleScreen)
{
    pxr::GfMatrix4d m(1.0);
    if (start.axis == TransformAxis::None)
        return m;
    double const dx = x - start.startPointer[0];
    double const dy = y - start.startPointer[1];
    bool const free = start.axis == TransformAxis::Free;
    GfVec3d const a = AxisVector(start.axis);
    switch (start.tool) {
    case ViewportTool::Move: {
        if (!planeHit)
            return m;
        GfVec3d const delta = *planeHit - start.startHit;
        // An axis drag keeps only the part of the movement along that axis: (3, 4, 0) on X becomes
        // (3, 0, 0).
        m.SetTranslate(free ? delta : a * pxr::GfDot(delta, a));
        return m;
    }
    case ViewportTool::Rotate: {
        if (free) {
            pxr::GfMatrix4d tilt(1.0);
            pxr::GfMatrix4d turn(1.0);
            tilt.SetRotate(pxr::GfRotation(start.right, dy * 0.5));
            turn.SetRotate(pxr::GfRotation(start.up, dx * 0.5));
            // With row vectors the left factor acts first, so the tilt about the view's right
            // comes before the turn about its up. Each pixel is half a degree.
            return tilt * turn;
        }
        double const c0x = start.startPointer[0] - start.centerScreen[0];
        double const c0y = start.startPointer[1] - start.centerScreen[1];
        double const c1x = x - start.centerScreen[0];
        double const c1y = y - start.centerScreen[1];
        double const l0 = std::hypot(c0x, c0y);
        double const l1 = std::hypot(c1x, c1y);
        // Used when either cursor position is within 4 px of the centre, where the direction from
        // it is too unsteady. It gives a quarter degree per pixel, so dx + dy = 40 is 10 degrees.
        double angle = (dx + dy) * 0.5 * 0.5;
        if (l0 > 4.0 && l1 > 4.0) {
            double const e0x = c0x / l0, e0y = c0y / l0, e1x = c1x / l1, e1y = c1y / l1;
            // The signed angle from the start direction to the current one, in degrees. From right
            // of the centre to below it gives +90. A sweep of 200 comes out as -160, which is the
            // same rotation.
            double const swept = std::atan2(e0x * e1y - e1x * e0y, std::clamp(e0x * e1x + e0y * e1y, -1.0, 1.0))
                                 / 0.017453292519943295;
            // Clockwise on screen (y down) is a positive turn about an axis
            // pointing away from the eye, a negative one about an axis
            // pointing at it.
            angle = pxr::GfDot(a, start.toCenter) < 0.0 ? -swept : swept;
        }
        m.SetRotate(pxr::GfRotation(a, angle));
        return m;
    }
    case ViewportTool::Scale: {
        if (free) {
            // Right and up enlarge: 100 px of each gives 1.5. The floor of 0.05 prevents a zero or
            // mirrored scale.
            double const f = std::max(1.0 + (dx - dy) * 0.5 * 0.005, 0.05);
            m.SetScale(f);
            return m;
        }
        double sx = 0.0;
        double sy = 0.0;
        if (handleScreen) {
            sx = (*handleScreen)[0] - start.centerScreen[0];
            sy = (*handleScreen)[1] - start.centerScreen[1];
        }
        double const ls = std::hypot(sx, sy);
        // Only movement along the handle's screen direction counts, at 0.005 per pixel, so 100 px
        // outwards scales by 1.5. A handle that does not project, or is at most 4 px long on
        // screen, has no usable direction and falls back to dx + dy at half that rate.
        double const v = ls > 4.0 ? ((sx * dx + sy * dy) / ls) * 0.005 : (dx + dy) * 0.5 * 0.005;
        GfVec3d scale(1.0);
        // Relies on X, Y and Z being consecutive enum values, so that the difference is the
        // component index 0 to 2.
        scale[static_cast<int>(start.axis) - static_cast<int>(TransformAxis::X)] = std::max(1.0 + v, 0.05);
        m.SetScale(scale);
        return m;
    }
    case ViewportTool::Select:
        break;
    }
    return m;
}

} // namespace tavik::ui
