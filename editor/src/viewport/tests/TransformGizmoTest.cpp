/*
 * Checks the transform gizmo's geometry without a window: pick rays, the gizmo's size, the handle
 * under a pixel and the matrix a drag produces. The hit tests project world points to pixels with
 * the fixture's camera, shift them by a few pixels and ask which handle of a gizmo at the origin
 * is hit, so they depend on no hand-computed screen position. The drag tests need no camera: a
 * fixed drag start is combined with a cursor position, a plane hit and a handle pixel given by
 * each case.
 */
#include "viewport/TransformGizmo.h"
#include "viewport/ViewportCamera.h"

#include <gtest/gtest.h>

#include <pxr/gf/rotation.h>

#include <cmath>

namespace tavik::ui {
namespace {

using pxr::GfMatrix4d;
using pxr::GfVec3d;

// A camera 10 units in front of the origin looking down -Z, 800 x 600.
struct Fixture {
    ViewportRect rect{0.0, 0.0, 800.0, 600.0};
    ViewportCamera camera;
    GfMatrix4d view;
    GfMatrix4d projection;

    // The matrices are computed once, after the camera fields they depend on. A test that changes
    // the camera later must rebuild them, or Screen and Hit go on using the old view.
    explicit Fixture(bool orthographic = false)
    {
        camera.eye = GfVec3d(0.0, 0.0, 10.0);
        camera.center = GfVec3d(0.0);
        camera.distance = 10.0;
        camera.sceneSize = 4.0;
        camera.orthoSize = 8.0;
        camera.orthographic = orthographic;
        view = camera.ViewMatrix();
        // Must be the size of rect, or projected pixels and picked pixels would disagree.
        projection = camera.ProjectionMatrix(800, 600);
    }

    // Pixel position of a world point, in the first two components. A point that does not project
    // fails the test but does not stop it, and the value returned then means nothing.
    GfVec3d Screen(GfVec3d const& world) const
    {
        GfVec3d screen;
        EXPECT_TRUE(ViewportCamera::ProjectWorldToScreen(view, projection, rect, world, &screen));
        return screen;
    }

    // Converts the pixel to device coordinates and tests a gizmo centred on the origin. The size
    // is in world units; the scale is the content scale, which widens the pixel tolerances.
    TransformAxis Hit(ViewportTool tool, double x, double y, double size, double scale = 1.0) const
    {
        double nx = 0.0;
        double ny = 0.0;
        ViewportDevicePoint(rect, x, y, &nx, &ny);
        return HitTestTransformGizmo(tool, view, projection, rect.width, nx, ny, GfVec3d(0.0), size, scale);
    }
};

TEST(TransformGizmo, PickRayMatchesTheCameraRay)
{
    for (bool const orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        Fixture f(orthographic);
        double nx = 0.0;
        double ny = 0.0;
        // Halfway from the centre to the right and top edges, so that a perspective ray differs
        // from the camera's forward direction.
        ViewportDevicePoint(f.rect, 600.0, 150.0, &nx, &ny);
        GizmoPickRay const ray = BuildGizmoPickRay(f.view, f.projection, nx, ny, f.rect.width);
        EXPECT_EQ(ray.orthographic, orthographic);
        // The origin is the eye in both modes; the orthographic ray's shift to its pixel shows
        // only in Start().
        EXPECT_NEAR((ray.origin - f.camera.eye).GetLength(), 0.0, 1e-9);
        GfVec3d const expected = f.camera.PickRay(f.rect, 600.0, 150.0);
        // Normalized first because the perspective direction is longer than 1 away from the
        // centre: it is scaled so that its part along Forward is 1.
        EXPECT_NEAR(pxr::GfDot(ray.direction.GetNormalized(), expected), 1.0, 1e-9);
        if (orthographic) {
            EXPECT_NEAR((ray.Start() - f.camera.PickEye(f.rect, 600.0, 150.0)).GetLength(), 0.0, 1e-9);
            // Parallel rays do not spread, so a pixel covers the same length at any depth; in
            // perspective it grows in proportion to the depth.
            EXPECT_DOUBLE_EQ(ray.PixelSizeAt(50.0), ray.pixelSize);
        } else {
            EXPECT_NEAR(pxr::GfDot(ray.direction, f.camera.Forward()), 1.0, 1e-9); // t is depth
            EXPECT_DOUBLE_EQ(ray.PixelSizeAt(10.0), ray.pixelSize * 10.0);
        }
        // One pixel at the depth of the origin is pixelSize there.
        GfVec3d const a = f.Screen(GfVec3d(0.0));
        GfVec3d const b = f.Screen(GfVec3d(ray.PixelSizeAt(10.0), 0.0, 0.0));
        EXPECT_NEAR(b[0] - a[0], 1.0, 1e-6);
    }
}

TEST(TransformGizmo, SizeIsSixtyPixelsOrTheSelectionFloor)
{
    Fixture f;
    GizmoPickRay const ray = BuildGizmoPickRay(f.view, f.projection, 0.0, 0.0, 800.0);
    pxr::GfRange3d const tiny(GfVec3d(-0.001), GfVec3d(0.001));
    // World length of 60 pixels at the origin, which is 10 units from the eye. The tiny bounds
    // give a floor of only 1.25 x 0.001, so this length wins.
    double const sixty = ray.pixelSize * 60.0 * 10.0;
    EXPECT_NEAR(ComputeTransformGizmoSize(f.view, f.projection, 800.0, tiny, 4.0, 1.0), sixty, 1e-9);
    // A content scale of 2 doubles the pixel length, and so the gizmo.
    EXPECT_NEAR(ComputeTransformGizmoSize(f.view, f.projection, 800.0, tiny, 4.0, 2.0), 2.0 * sixty, 1e-9);
    pxr::GfRange3d const big(GfVec3d(-3.0, -1.0, -1.0), GfVec3d(3.0, 1.0, 1.0));
    // The widest half extent is 3, so the floor is 3.75 units, more than 60 pixels cover here. The
    // gizmo then reaches past the selection.
    EXPECT_NEAR(ComputeTransformGizmoSize(f.view, f.projection, 800.0, big, 4.0, 1.0), 1.25 * 3.0, 1e-12);
    // Bounds without thickness fall back to a share of the scene size.
    pxr::GfRange3d const point(GfVec3d(0.0), GfVec3d(0.0));
    // The expected 50 is a twentieth of the scene size of 1000.
    double const far = ComputeTransformGizmoSize(f.view, f.projection, 800.0, point, 1000.0, 1.0);
    EXPECT_NEAR(far, std::max(sixty, 50.0), 1e-9);
}

TEST(TransformGizmo, HitTestTable)
{
    Fixture f;
    // The handles run from the origin to 2 units, so 1.0 is the middle of a shaft and 0.85 x 2 =
    // 1.7 lies in the arrow head.
    double const size = 2.0;
    GfVec3d const centre = f.Screen(GfVec3d(0.0));
    GfVec3d const xMiddle = f.Screen(GfVec3d(1.0, 0.0, 0.0));
    GfVec3d const xHead = f.Screen(GfVec3d(0.85 * size, 0.0, 0.0));
    GfVec3d const xEnd = f.Screen(GfVec3d(size, 0.0, 0.0));
    GfVec3d const yMiddle = f.Screen(GfVec3d(0.0, 1.0, 0.0));
    struct Case {
        char const* name;
        ViewportTool tool;
        double x, y;
        double scale;
        TransformAxis expected;
    };
    // The X shaft is horizontal on screen, so a vertical offset is the pixel distance to it. At
    // scale 1 the shaft accepts 11 px and refuses 12; the arrow head and the scale square still
    // accept 14. The camera looks along the Z axis, so all three handles pass through the centre
    // pixel and the order of the axes decides.
    Case const cases[] = {
        {"select tool never hits", ViewportTool::Select, xMiddle[0], xMiddle[1], 1.0, TransformAxis::None},
        {"11 px off the X shaft", ViewportTool::Move, xMiddle[0], xMiddle[1] - 11.0, 1.0, TransformAxis::X},
        {"12 px off the X shaft", ViewportTool::Move, xMiddle[0], xMiddle[1] - 12.0, 1.0, TransformAxis::None},
        {"12 px off with content scale 2", ViewportTool::Move, xMiddle[0], xMiddle[1] - 12.0, 2.0, TransformAxis::X},
        {"14 px off the arrow head", ViewportTool::Move, xHead[0], xHead[1] - 14.0, 1.0, TransformAxis::X},
        {"14 px off the rotate ring's tangent", ViewportTool::Rotate, xHead[0], xHead[1] - 14.0, 1.0,
         TransformAxis::None},
        {"the Y shaft", ViewportTool::Move, yMiddle[0] + 3.0, yMiddle[1], 1.0, TransformAxis::Y},
        {"centre: a tie, X wins", ViewportTool::Move, centre[0], centre[1], 1.0, TransformAxis::X},
        {"14 px above the scale square", ViewportTool::Scale, xEnd[0], xEnd[1] - 14.0, 1.0, TransformAxis::X},
        {"17 px above the scale square", ViewportTool::Scale, xEnd[0] + 4.0, xEnd[1] - 17.0, 1.0,
         TransformAxis::None},
        {"far from everything", ViewportTool::Move, 20.0, 20.0, 1.0, TransformAxis::None},
    };
    for (Case const& c : cases)
        EXPECT_EQ(f.Hit(c.tool, c.x, c.y, size, c.scale), c.expected) << c.name;
    EXPECT_EQ(f.Hit(ViewportTool::Move, xMiddle[0], xMiddle[1], 0.0), TransformAxis::None) << "no size, no gizmo";
}

TEST(TransformGizmo, RingsAreHitOnTheirCircle)
{
    Fixture f;
    double const size = 2.0;
    // Seen down -Z, the Z ring is a circle on screen; X and Y rings are edge-on lines.
    GfVec3d const onZ = f.Screen(GfVec3d(size * std::cos(0.7), size * std::sin(0.7), 0.0));
    // At 0.7 radians the point is well away from both edge-on rings, so only the Z ring can be
    // near it.
    EXPECT_EQ(f.Hit(ViewportTool::Rotate, onZ[0] + 2.0, onZ[1], size), TransformAxis::Z);
    GfVec3d const inside = f.Screen(GfVec3d(0.5 * size * std::cos(0.7), 0.5 * size * std::sin(0.7), 0.0));
    // Half the radius: a ring is hit on its line, not on the disc inside it.
    EXPECT_EQ(f.Hit(ViewportTool::Rotate, inside[0], inside[1], size), TransformAxis::None);
    // The X ring (plane x = 0) shows as the vertical line through the centre.
    GfVec3d const onX = f.Screen(GfVec3d(0.0, 0.6 * size, 0.0));
    // The point is 1.2 units up, inside the Z ring's radius of 2 and away from the Y ring's
    // horizontal line, which leaves the X ring.
    EXPECT_EQ(f.Hit(ViewportTool::Rotate, onX[0] + 3.0, onX[1], size), TransformAxis::X);
}

// The drag start the cases share: the plane hit at (1, 1, 1), and the pointer 10 px to the right
// of the gizmo's centre at (100, 100), far enough out for its angle to be used.
TransformDragStart Start(ViewportTool tool, TransformAxis axis)
{
    TransformDragStart start;
    start.tool = tool;
    start.axis = axis;
    start.startHit = GfVec3d(1.0, 1.0, 1.0);
    start.centerScreen = GfVec3d(100.0, 100.0, 0.0);
    start.startPointer = pxr::GfVec2d(110.0, 100.0);
    return start;
}

// The same start with the eye looking along +Z. The Z axis then points away from the viewer, so an
// equal cursor motion must turn the other way.
TransformDragStart Behind(TransformDragStart start)
{
    start.toCenter = GfVec3d(0.0, 0.0, 1.0);
    return start;
}

TEST(TransformGizmo, DragMatrixTable)
{
    auto translation = [](GfVec3d const& t) { return GfMatrix4d(1.0).SetTranslate(t); };
    auto rotation = [](GfVec3d const& axis, double degrees) { return GfMatrix4d(1.0).SetRotate(pxr::GfRotation(axis, degrees)); };
    auto scale = [](GfVec3d const& s) { return GfMatrix4d(1.0).SetScale(s); };
    // Less the start hit of (1, 1, 1) this is an offset of (1, 2, 3), from which an axis move
    // keeps one component.
    GfVec3d const hit(2.0, 3.0, 4.0);
    struct Case {
        char const* name;
        TransformDragStart start;
        double x, y;
        // Empty when the cursor's ray misses the drag plane.
        std::optional<GfVec3d> planeHit;
        // Pixel of the dragged handle; empty when it has none, and scaling then falls back to the
        // plain cursor motion.
        std::optional<GfVec3d> handleScreen;
        GfMatrix4d expected;
    };
    // From (110, 100) the pointer goes to (100, 110), a clockwise quarter turn about the centre,
    // hence -90 about Z. The free rotation moves 20 px right and 10 down: 10 degrees about Y and 5
    // about X. Scaling along X moves 100 px along the handle, and 100 x 0.005 makes 1.5; the case
    // without a handle averages two motions of 40 px and gives 1.2.
    Case const cases[] = {
        {"free move follows the plane", Start(ViewportTool::Move, TransformAxis::Free), 0, 0, hit, {},
         translation(GfVec3d(1.0, 2.0, 3.0))},
        {"move along X keeps only X", Start(ViewportTool::Move, TransformAxis::X), 0, 0, hit, {},
         translation(GfVec3d(1.0, 0.0, 0.0))},
        {"move along Z keeps only Z", Start(ViewportTool::Move, TransformAxis::Z), 0, 0, hit, {},
         translation(GfVec3d(0.0, 0.0, 3.0))},
        {"plane missed: identity", Start(ViewportTool::Move, TransformAxis::Free), 0, 0, {}, {}, GfMatrix4d(1.0)},
        {"no handle: identity", Start(ViewportTool::Move, TransformAxis::None), 0, 0, hit, {}, GfMatrix4d(1.0)},
        // Seen down -Z, clockwise on screen is clockwise about the Z axis facing the eye.
        {"rotate about Z facing the eye, with the cursor", Start(ViewportTool::Rotate, TransformAxis::Z), 100, 110, {},
         {}, rotation(GfVec3d(0, 0, 1), -90.0)},
        {"rotate about Z seen from behind, with the cursor", Behind(Start(ViewportTool::Rotate, TransformAxis::Z)),
         100, 110, {}, {}, rotation(GfVec3d(0, 0, 1), 90.0)},
        {"rotate about Y by the screen angle, backwards", Start(ViewportTool::Rotate, TransformAxis::Y), 100, 90, {},
         {}, rotation(GfVec3d(0, 1, 0), -90.0)},
        {"free rotate: 0.5 degree per pixel", Start(ViewportTool::Rotate, TransformAxis::Free), 130, 110, {}, {},
         rotation(GfVec3d(1, 0, 0), 5.0) * rotation(GfVec3d(0, 1, 0), 10.0)},
        {"free scale grows to the right", Start(ViewportTool::Scale, TransformAxis::Free), 210, 100, {}, {},
         scale(GfVec3d(1.25))},
        {"free scale stops at 0.05", Start(ViewportTool::Scale, TransformAxis::Free), -2000, 3000, {}, {},
         scale(GfVec3d(0.05))},
        {"scale X along its screen handle", Start(ViewportTool::Scale, TransformAxis::X), 210, 100, {},
         GfVec3d(150.0, 100.0, 0.0), scale(GfVec3d(1.5, 1.0, 1.0))},
        {"scale Y without a projected handle", Start(ViewportTool::Scale, TransformAxis::Y), 150, 140, {}, {},
         scale(GfVec3d(1.0, 1.0 + (40.0 + 40.0) * 0.5 * 0.005, 1.0))},
    };
    for (Case const& c : cases) {
        GfMatrix4d const m = ComputeTransformDragMatrix(c.start, c.x, c.y, c.planeHit, c.handleScreen);
        // Comparing all 16 elements also catches stray terms, such as a translation in a rotation.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(m[i][j], c.expected[i][j], 1e-9) << c.name << " [" << i << "][" << j << "]";
    }
}

TEST(TransformGizmo, AxisRotationNearTheCentreFallsBackToPixels)
{
    TransformDragStart start = Start(ViewportTool::Rotate, TransformAxis::X);
    // About 2.2 px from the centre, where a small cursor motion would swing the angle widely.
    start.startPointer = pxr::GfVec2d(102.0, 101.0); // within 4 px of the centre
    GfMatrix4d const m = ComputeTransformDragMatrix(start, 122.0, 121.0, {}, {});
    // The pointer moves 20 px on each screen axis, and the 40 px together at 4 px per degree give
    // 10 degrees.
    GfMatrix4d const expected = GfMatrix4d(1.0).SetRotate(pxr::GfRotation(GfVec3d(1, 0, 0), 40.0 / 4.0));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m[i][j], expected[i][j], 1e-9);
}

} // namespace
} // namespace tavik::ui
