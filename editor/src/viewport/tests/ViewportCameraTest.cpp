/*
 * Checks the camera's framing, navigation, projection and picking, partly against worked numbers
 * and partly against each other. The tests frame a range first, because that sets the eye, centre,
 * pivot, scene size and orthographic size which the later motions scale by or turn about. They
 * then apply a motion and compare those fields: panning carries eye, centre and pivot along,
 * orbiting keeps the eye's distance to the pivot, and looking around leaves the eye in place. The
 * picking tests send pixels out as rays and project the points back.
 */
#include "viewport/ViewportCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavik::ui {
namespace {

using pxr::GfRange3d;
using pxr::GfVec3d;

// The tolerance is absolute and applies to each component. Both vectors are printed, since one
// component alone says little about what went wrong.
void ExpectNear(GfVec3d const& actual, GfVec3d const& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual[0], expected[0], tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual[1], expected[1], tolerance) << actual << " vs " << expected;
    EXPECT_NEAR(actual[2], expected[2], tolerance) << actual << " vs " << expected;
}

// Up stays unit and orthogonal to the view direction after every operation.
void ExpectOrthonormalUp(ViewportCamera const& camera)
{
    EXPECT_NEAR(camera.up.GetLength(), 1.0, 1e-9);
    EXPECT_NEAR(pxr::GfDot(camera.up, camera.Forward()), 0.0, 1e-9);
}

TEST(ViewportCamera, FramingTable)
{
    // The diagonal of the unit cube, which the camera takes as its scene size.
    double const r3 = std::sqrt(3.0);
    struct Case {
        char const* name;
        GfRange3d range;
        GfVec3d center;
        GfVec3d eye;
        double sceneSize;
        double orthoSize;
    };
    // The eye sits at centre + (0.2, 0.1, 0.7) x 1.5 x scene size, and the orthographic size is
    // 1.2 x scene size. With the default size of 10 that is an offset of (3, 1.5, 10.5) and 12. An
    // empty range and a range without extent both use that default, the latter about its own
    // point.
    Case const cases[] = {
        {"empty range: default view", GfRange3d(), GfVec3d(0.0), GfVec3d(3.0, 1.5, 10.5), 10.0, 12.0},
        {"point range: default offset about it", GfRange3d(GfVec3d(2.0, 1.0, -1.0), GfVec3d(2.0, 1.0, -1.0)),
         GfVec3d(2.0, 1.0, -1.0), GfVec3d(5.0, 2.5, 9.5), 10.0, 12.0},
        {"unit cube", GfRange3d(GfVec3d(0.0), GfVec3d(1.0)), GfVec3d(0.5),
         GfVec3d(0.5) + GfVec3d(0.2, 0.1, 0.7) * (1.5 * r3), r3, 1.2 * r3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportCamera camera;
        camera.FrameRange(c.range);
        ExpectNear(camera.center, c.center);
        ExpectNear(camera.pivot, c.center);
        ExpectNear(camera.eye, c.eye);
        EXPECT_NEAR(camera.sceneSize, c.sceneSize, 1e-12);
        EXPECT_NEAR(camera.orthoSize, c.orthoSize, 1e-12);
        EXPECT_NEAR(camera.distance, (c.eye - c.center).GetLength(), 1e-9);
        ExpectOrthonormalUp(camera);
    }
    ViewportCamera camera;
    camera.FrameRange(GfRange3d());
    // The default offset's length: 9 + 2.25 + 110.25 = 121.5 under the root.
    EXPECT_NEAR(camera.distance, std::sqrt(121.5), 1e-12);
}

TEST(ViewportCamera, ZoomDolliesInPerspectiveAndScalesOrthographic)
{
    ViewportCamera camera;
    camera.FrameRange(GfRange3d());
    double const before = camera.distance;
    GfVec3d const center = camera.center;
    GfVec3d const forward = camera.Forward();
    camera.Zoom(1.0);
    // One step multiplies the distance by 0.88, here from about 11.02 to 9.70. A step of -1
    // divides by it, so the two cancel.
    EXPECT_NEAR(camera.distance, before * 0.88, 1e-9);
    ExpectNear(camera.center, center);
    ExpectNear(camera.Forward(), forward);
    // The eye moves along the view direction; the centre is the fixed end.
    ExpectNear(camera.eye, center - forward * camera.distance);
    camera.Zoom(-1.0);
    EXPECT_NEAR(camera.distance, before, 1e-9);

    camera.Zoom(200.0); // stops at the smallest distance
    EXPECT_DOUBLE_EQ(camera.distance, 0.01);

    ViewportCamera ortho;
    ortho.FrameRange(GfRange3d());
    ortho.orthographic = true;
    GfVec3d const eye = ortho.eye;
    ortho.Zoom(1.0);
    EXPECT_NEAR(ortho.orthoSize, 12.0 * 0.88, 1e-12);
    ExpectNear(ortho.eye, eye); // only the view volume changes
    // Without limits 500 steps would leave any usable range, so both ends are clamped.
    ortho.Zoom(-500.0);
    EXPECT_DOUBLE_EQ(ortho.orthoSize, 1000.0); // max(100, 100 x scene size 10)
    ortho.Zoom(500.0);
    EXPECT_DOUBLE_EQ(ortho.orthoSize, 0.01);
}

TEST(ViewportCamera, PanMovesEyeCentreAndPivotTogether)
{
    ViewportCamera camera;
    camera.FrameRange(GfRange3d(GfVec3d(-1.0), GfVec3d(1.0)));
    GfVec3d const right = camera.Right();
    GfVec3d const up = camera.up;
    // World units per pixel. It grows with the distance, so a drag shifts the picture by about the
    // same amount near and far; here the distance is about 3.8 and 10 px move the camera by about
    // 0.095.
    double const k = 0.0025 * camera.distance;
    GfVec3d const eye = camera.eye;
    GfVec3d const center = camera.center;
    GfVec3d const pivot = camera.pivot;
    camera.Pan(10.0, 4.0); // right and down: the camera goes left and up
    GfVec3d const delta = right * (-10.0 * k) + up * (4.0 * k);
    ExpectNear(camera.eye, eye + delta);
    ExpectNear(camera.center, center + delta);
    ExpectNear(camera.pivot, pivot + delta);

    // In an orthographic view the distance does not change how large things look, so the pan speed
    // follows orthoSize instead.
    ViewportCamera ortho = camera;
    ortho.orthographic = true;
    GfVec3d const orthoEye = ortho.eye;
    ortho.Pan(-8.0, 0.0);
    ExpectNear(ortho.eye, orthoEye + ortho.Right() * (8.0 * 0.0025 * ortho.orthoSize));
}

TEST(ViewportCamera, OrbitTurnsAboutThePivotAndStopsAtThePole)
{
    ViewportCamera camera;
    camera.FrameRange(GfRange3d(GfVec3d(-1.0), GfVec3d(1.0)));
    double const radius = (camera.eye - camera.pivot).GetLength();
    double const yaw = camera.yaw;
    camera.Orbit(50.0, 0.0);
    // 0.006 radians per pixel: 50 px turn the camera by 0.3, and dragging right lowers the yaw.
    EXPECT_NEAR(camera.yaw, yaw - 50.0 * 0.006, 1e-9);
    EXPECT_NEAR((camera.eye - camera.pivot).GetLength(), radius, 1e-9);
    ExpectNear(camera.center, camera.pivot);
    ExpectOrthonormalUp(camera);

    camera.Orbit(0.0, 100000.0); // far past the pole
    // Unclamped this would be 600 radians, many times over the pole. The limit stops short of
    // straight up, where the view direction would be parallel to the world's up and no up vector
    // could be derived from it.
    EXPECT_NEAR(camera.pitch, kPitchLimit, 1e-12);
    EXPECT_GT(camera.Forward()[1], 0.99);
    ExpectOrthonormalUp(camera);
    EXPECT_GT(camera.up[1], 0.0); // never flipped over
    // Twice the way back, so the motion reaches the opposite limit from the first one.
    camera.Orbit(0.0, -200000.0);
    EXPECT_NEAR(camera.pitch, -kPitchLimit, 1e-12);
    ExpectOrthonormalUp(camera);
}

TEST(ViewportCamera, EgoLookTurnsInPlaceWithOppositeSigns)
{
    ViewportCamera camera;
    camera.FrameRange(GfRange3d());
    GfVec3d const eye = camera.eye;
    GfVec3d const pivot = camera.pivot;
    double const yaw = camera.yaw;
    double const pitch = camera.pitch;
    // 10 px at 0.003 radians each, half the orbit's rate. Yaw rises and pitch falls, where Orbit
    // does the reverse for the same motion.
    camera.EgoMouseLook(10.0, 10.0);
    ExpectNear(camera.eye, eye);
    ExpectNear(camera.pivot, pivot);
    EXPECT_NEAR(camera.yaw, yaw + 0.03, 1e-12);
    EXPECT_NEAR(camera.pitch, pitch - 0.03, 1e-12);
    // The centre now only marks the direction, one unit ahead of the eye; the pivot keeps its
    // place for a later orbit.
    EXPECT_NEAR((camera.center - camera.eye).GetLength(), 1.0, 1e-9);
}

TEST(ViewportCamera, OrbitViewsTable)
{
    struct Case {
        char const* name;
        GfVec3d from;
        GfVec3d upHint;
        GfVec3d forward;
        GfVec3d up;
    };
    // The first vector points from the pivot to the eye, so the expected forward is its opposite.
    // Top and bottom look along the world's Y axis, which therefore cannot serve as the up hint;
    // they pass a Z direction.
    Case const cases[] = {
        {"front", GfVec3d(0, 0, 1), GfVec3d(0, 1, 0), GfVec3d(0, 0, -1), GfVec3d(0, 1, 0)},
        {"back", GfVec3d(0, 0, -1), GfVec3d(0, 1, 0), GfVec3d(0, 0, 1), GfVec3d(0, 1, 0)},
        {"right", GfVec3d(1, 0, 0), GfVec3d(0, 1, 0), GfVec3d(-1, 0, 0), GfVec3d(0, 1, 0)},
        {"top", GfVec3d(0, 1, 0), GfVec3d(0, 0, -1), GfVec3d(0, -1, 0), GfVec3d(0, 0, -1)},
        {"bottom", GfVec3d(0, -1, 0), GfVec3d(0, 0, 1), GfVec3d(0, 1, 0), GfVec3d(0, 0, 1)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportCamera camera;
        camera.FrameRange(GfRange3d(GfVec3d(-1.0), GfVec3d(1.0)));
        // Starts from an oblique view, so that SetOrbitView has to replace both angles while
        // keeping the radius.
        camera.Orbit(37.0, 12.0);
        double const radius = (camera.eye - camera.pivot).GetLength();
        camera.SetOrbitView(c.from, c.upHint);
        ExpectNear(camera.Forward(), c.forward);
        ExpectNear(camera.up, c.up);
        EXPECT_NEAR((camera.eye - camera.pivot).GetLength(), radius, 1e-9);
    }
}

TEST(ViewportCamera, PickRaysAndScreenProjectionAgree)
{
    // The rectangle does not start at zero, so code that forgets its offset fails; its centre is
    // (100 + 400, 50 + 300).
    ViewportRect const rect{100.0, 50.0, 800.0, 600.0};
    for (bool const orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        ViewportCamera camera;
        camera.FrameRange(GfRange3d(GfVec3d(-2.0), GfVec3d(2.0)));
        camera.Orbit(40.0, -25.0);
        camera.orthographic = orthographic;
        pxr::GfMatrix4d const view = camera.ViewMatrix();
        pxr::GfMatrix4d const projection = camera.ProjectionMatrix(800, 600);
        // The centre pixel looks straight ahead.
        ExpectNear(camera.PickRay(rect, 500.0, 350.0), camera.Forward());
        // A point along the ray of any pixel projects back onto that pixel.
        for (auto const& [x, y] : {std::pair{130.0, 80.0}, std::pair{850.0, 610.0}, std::pair{420.0, 300.0}}) {
            // PickEye is where the pixel's ray starts. In orthographic mode that start shifts with
            // the pixel while the direction stays the same, so the eye alone would not do.
            GfVec3d const point = camera.PickEye(rect, x, y) + camera.PickRay(rect, x, y) * camera.distance;
            GfVec3d screen;
            ASSERT_TRUE(ViewportCamera::ProjectWorldToScreen(view, projection, rect, point, &screen));
            EXPECT_NEAR(screen[0], x, 1e-6);
            EXPECT_NEAR(screen[1], y, 1e-6);
        }
        // Behind the camera nothing projects.
        GfVec3d screen;
        // Perspective only: there a point behind the eye gets a w of the wrong sign, while a
        // parallel projection keeps w at 1.
        if (!orthographic)
            EXPECT_FALSE(ViewportCamera::ProjectWorldToScreen(view, projection, rect,
                                                              camera.eye - camera.Forward() * 5.0, &screen));
    }
}

TEST(ViewportCamera, PlaneIntersection)
{
    ViewportRect const rect{0.0, 0.0, 640.0, 480.0};
    ViewportCamera camera;
    camera.FrameRange(GfRange3d(GfVec3d(-1.0), GfVec3d(1.0)));
    GfVec3d hit;
    // The ground plane through the origin, from the centre pixel: the ray
    // hits where it crosses y = 0.
    ASSERT_TRUE(camera.IntersectPlane(rect, 320.0, 240.0, GfVec3d(0.0), GfVec3d(0.0, 2.0, 0.0), &hit));
    // The plane's normal was passed with length 2, so the hit must not depend on its length.
    EXPECT_NEAR(hit[1], 0.0, 1e-9);
    GfVec3d const along = hit - camera.eye;
    EXPECT_NEAR(pxr::GfDot(along.GetNormalized(), camera.Forward()), 1.0, 1e-9);
    // A plane behind the camera, a parallel plane, no output and a zero normal miss.
    EXPECT_FALSE(camera.IntersectPlane(rect, 320.0, 240.0, camera.eye - camera.Forward(), camera.Forward(), &hit));
    // The normal is at right angles to the centre ray, so there is no single crossing point to
    // return.
    EXPECT_FALSE(camera.IntersectPlane(rect, 320.0, 240.0, GfVec3d(0.0), camera.Right(), &hit));
    // A missing output is a miss, not a write through null; the zero normal below fails as it
    // defines no plane.
    EXPECT_FALSE(camera.IntersectPlane(rect, 320.0, 240.0, GfVec3d(0.0), camera.Forward(), nullptr));
    EXPECT_FALSE(camera.IntersectPlane(rect, 320.0, 240.0, GfVec3d(0.0), GfVec3d(0.0), &hit));
}

TEST(ViewportCamera, EgoFlight)
{
    ViewportCamera camera;
    camera.FrameRange(GfRange3d());
    GfVec3d const eye = camera.eye;
    GfVec3d const forward = camera.Forward();
    // A zero direction has no length to normalize by, so it must leave the eye where it is.
    camera.Fly(forward - forward, false, 1.0); // W and S cancel
    ExpectNear(camera.eye, eye);
    camera.Fly(forward, false, 1.0);
    // 0.0175 x scene size 10 x 1 second.
    ExpectNear(camera.eye, eye + forward * 0.175);
    // The direction's length is ignored: three times forward still moves 0.35 x 10 = 3.5, which
    // with the 0.175 before makes 3.675.
    camera.Fly(forward * 3.0, true, 1.0); // Shift: 0.35 x scene size
    ExpectNear(camera.eye, eye + forward * 3.675);
    GfVec3d const diagonal = forward + camera.Right();
    GfVec3d const before = camera.eye;
    camera.Fly(diagonal, false, 1.0);
    EXPECT_NEAR((camera.eye - before).GetLength(), 0.175, 1e-9); // not faster on a diagonal
}

TEST(ViewportCamera, ClipPlanesFollowTheDistance)
{
    ViewportCamera camera;
    camera.FrameRange(GfRange3d(GfVec3d(-1.0), GfVec3d(1.0)));
    pxr::GfMatrix4d const projection = camera.ProjectionMatrix(0, 0); // zero size counts as 1
    // The framed centre lies inside the depth range.
    GfVec3d screen;
    EXPECT_TRUE(ViewportCamera::ProjectWorldToScreen(camera.ViewMatrix(), projection, ViewportRect{}, camera.center,
                                                     &screen));
    // The third component is the depth, from -1 to 1 between the clip planes. Strictly inside
    // means that neither plane cuts off the framed centre.
    EXPECT_GT(screen[2], -1.0);
    EXPECT_LT(screen[2], 1.0);
}

} // namespace
} // namespace tavik::ui
