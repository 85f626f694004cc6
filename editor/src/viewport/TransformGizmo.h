#pragma once

// The transform gizmo's maths: the pick ray of a device point, the gizmo's
// world size, the hit test of its handles and the drag matrices of the
// three tools. The panel (ViewportTransform.cpp) calls them on cursor moves
// and once per frame; the composite shader draws the same shapes (shafts
// 1.5 k px thick, arrow heads 5 k px over the last 0.18, squares 5 k px,
// rings of radius `size`). No stage, no device: the gizmo tests call them.

#include "viewport/ViewportTypes.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/range3d.h>
#include <pxr/gf/vec2d.h>
#include <pxr/gf/vec3d.h>

#include <optional>

namespace tavik::ui {

struct GizmoPickRay {
    pxr::GfVec3d origin{0.0};       // camera position
    pxr::GfVec3d originOffset{0.0}; // ray start minus origin; zero in perspective
    pxr::GfVec3d direction{0.0, 0.0, -1.0}; // perspective: unit along the view axis, so t is depth
    pxr::GfVec3d right{1.0, 0.0, 0.0};
    pxr::GfVec3d up{0.0, 1.0, 0.0};
    double pixelSize = 0.0;         // world size of a pixel at depth 1, or everywhere (orthographic)
    bool orthographic = false;

    pxr::GfVec3d Start() const { return origin + originOffset; }
    double PixelSizeAt(double t) const { return orthographic ? pixelSize : pixelSize * std::max(t, 1e-6); }
};

GizmoPickRay BuildGizmoPickRay(pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection, double nx, double ny,
                               double width);

// Handle length in world units for a selection range: 60 k pixels on
// screen, at least 1.25 x half the largest extent of the range.
double ComputeTransformGizmoSize(pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection, double width,
                                 pxr::GfRange3d const& range, double sceneSize, double contentScale);

// The handle of `tool`'s gizmo under the device point (nx, ny), None when
// no handle is within 12 k pixels; on a tie X wins over Y over Z.
TransformAxis HitTestTransformGizmo(ViewportTool tool, pxr::GfMatrix4d const& view, pxr::GfMatrix4d const& projection,
                                    double width, double nx, double ny, pxr::GfVec3d const& center, double size,
                                    double contentScale);

// The drag's state frozen at its start, in the units the matrices need.
struct TransformDragStart {
    ViewportTool tool = ViewportTool::Move;
    TransformAxis axis = TransformAxis::None;
    pxr::GfVec3d startHit{0.0};      // start cursor ray on the drag plane
    pxr::GfVec3d centerScreen{0.0};  // drag centre in window pixels
    pxr::GfVec2d startPointer{0.0};  // start cursor, window pixels
    pxr::GfVec3d right{1.0, 0.0, 0.0};
    pxr::GfVec3d up{0.0, 1.0, 0.0};
    pxr::GfVec3d toCenter{0.0, 0.0, -1.0}; // from the eye to the drag centre: which way each ring faces
};

// The drag matrix for the cursor at (x, y), relative to the drag's start.
// `planeHit`: the cursor ray on the drag plane (move; none: a miss, which
// gives the identity). A ring turns the way the cursor sweeps about the
// centre on screen, whichever side of it faces the camera. `handleScreen`: the scale handle's end in window
// pixels (scale along an axis; none when it does not project).
pxr::GfMatrix4d ComputeTransformDragMatrix(TransformDragStart const& start, double x, double y,
                                           std::optional<pxr::GfVec3d> const& planeHit,
                                           std::optional<pxr::GfVec3d> const& handleScreen);

// The unit world axis of X, Y or Z; zero for None and Free.
pxr::GfVec3d AxisVector(TransformAxis axis);

} // namespace tavik::ui
