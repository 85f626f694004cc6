#pragma once

// The viewport's orbit camera as plain data with the maths that move it:
// projection, screen mapping, pick rays, zoom, pan, orbit, mouse look,
// orbit views and framing. The panel (Viewport.h) owns one and calls these
// on input and once per rendered frame; the functions touch no stage, so the
// camera tests run without one. Main thread, like the panel.

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/range3d.h>
#include <pxr/gf/vec3d.h>

#include <cstdint>

namespace tavik::ui {

// The panel rectangle in window pixels; a zero width or height counts as 1.
struct ViewportRect {
    double x = 0.0;
    double y = 0.0;
    double width = 1.0;
    double height = 1.0;
};

struct ViewportCamera {
    pxr::GfVec3d eye{0.0, 0.0, 0.0};
    pxr::GfVec3d center{0.0, 0.0, -1.0};
    pxr::GfVec3d up{0.0, 1.0, 0.0};     // unit, orthogonal to the view direction
    pxr::GfVec3d pivot{0.0, 0.0, 0.0};
    double yaw = 0.0;                   // radians about +Y; 0 looks down -Z
    double pitch = 0.0;                 // radians, within +-kPitchLimit
    double distance = 10.0;             // eye to pivot
    double sceneSize = 10.0;            // diagonal of the last framed range
    double orthoSize = 10.0;            // height of the orthographic volume
    bool orthographic = false;

    // ---- Directions ----
    pxr::GfVec3d Forward() const;        // (0, 0, -1) when eye and centre meet
    pxr::GfVec3d Right() const;

    // ---- Projection and screen mapping ----
    pxr::GfMatrix4d ViewMatrix() const;
    pxr::GfMatrix4d ProjectionMatrix(uint32_t width, uint32_t height) const;
    // Window pixel (x, y) and device depth of a world point; false behind
    // or beside the camera. `view` and `projection` are the frame's.
    static bool ProjectWorldToScreen(pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection,
                                     ViewportRect const& rect, pxr::GfVec3d const& point, pxr::GfVec3d* out);
    pxr::GfVec3d PickRay(ViewportRect const& rect, double x, double y) const; // unit
    pxr::GfVec3d PickEye(ViewportRect const& rect, double x, double y) const;
    // Cursor ray against a plane (normal need not be unit); false when
    // parallel, behind the ray start, or `hit` is null.
    bool IntersectPlane(ViewportRect const& rect, double x, double y, pxr::GfVec3d const& point,
                        pxr::GfVec3d const& normal, pxr::GfVec3d* hit) const;

    // ---- Navigation ----
    void Zoom(double steps);              // positive zooms in
    void Pan(double dx, double dy);       // pixels; the scene follows the cursor
    void Orbit(double dx, double dy);     // pixels; about the pivot
    void EgoMouseLook(double dx, double dy);
    void SyncAnglesFromCamera();
    void SetOrbitView(pxr::GfVec3d const& fromPivot, pxr::GfVec3d const& upHint);
    // Frames a world range; an empty or point range frames the default view.
    void FrameRange(pxr::GfRange3d const& range);
    // Moves eye, centre and pivot for one tick of Ego flight; `direction`
    // is the sum of the held keys' axes, `fast` whether Shift is held.
    void Fly(pxr::GfVec3d const& direction, bool fast, double seconds);
};

// Normalised device point of a window pixel (y up).
void ViewportDevicePoint(ViewportRect const& rect, double x, double y, double* nx, double* ny);

inline constexpr double kPitchLimit = 1.5533430342749532; // 89 degrees
inline constexpr double kTanHalfFov = 0.41421356237309503; // tan 22.5 degrees

} // namespace tavik::ui
