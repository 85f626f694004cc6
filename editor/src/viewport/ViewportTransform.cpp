// The viewport's transform tools: tool changes, the gizmo's placement and
// hit test, and drags from their start to their undo step.

#include "viewport/Viewport.h"

#include "logging/Logger.h"
#include "scene/StageSelection.h"
#include "scene/UndoHistory.h"
#include "usd/Error.h"
#include "usd/geom/XformCache.h"
#include "usd/geom/XformOp.h"
#include "usd/geom/Xformable.h"
#include "viewport/TransformGizmo.h"

namespace tavik::ui {

using pxr::GfMatrix4d;
using pxr::GfVec3d;

namespace {

// Drives the transform tools, from the choice of tool through the gizmo to a drag that edits the
// selected prims. The start of a drag freezes its reference: the centre, the camera axes and each
// prim's world matrices. Cursor moves only compute a pending matrix from that start, which is
// authored when a frame is rendered or at the release. Each step begins from the frozen matrices
// and not from the last result, so skipped or repeated steps do not add up to drift. With a
// clipboard present, the whole drag becomes one undo change.
void WarnSkipped(pxr::SdfPath const& path)
{
    logging::Logger::Log("Skipping non-transformable selection: " + path.GetString(), logging::LogLevel::Warning);
}

} // namespace

void Viewport::_SelectTool(ViewportTool tool)
{
    if (tool == _activeTool)
        return;
    _activeTool = tool;
    _selectionDragActive = false;
    _selectionBoxActive = false;
    // Changing tools in the middle of a drag closes its undo step with what has been authored so
    // far. A pending matrix that no frame has applied yet is discarded below.
    if (_transformDragActive && GetClipboard())
        GetClipboard()->CommitChange();
    _transformDragActive = false;
    _pendingDrag = false;
    _dragAxis = TransformAxis::None;
    _dragTargets.clear();
    _UpdateTransformGizmo();
}

void Viewport::_UpdateTransformGizmo()
{
    if (!_engine)
        return;
    std::vector<pxr::SdfPath> const paths = scene::GetStageSelectedPrimPaths(GetStage());
    if (paths.empty() || _activeTool == ViewportTool::Select) {
        _gizmoVisible = false;
        return;
    }
    pxr::GfRange3d const range = _ComputeSelectionRange(paths);
    if (range.IsEmpty()) {
        _gizmoVisible = false;
        return;
    }
    // The centre follows the selection as it moves, but the size is held during a drag.
    // _UpdateTransformDrag measures the scale handle by it, so a change would shift the result
    // under a still cursor.
    _gizmoCenter = range.GetMidpoint();
    if (!_transformDragActive)
        _gizmoSize = ComputeTransformGizmoSize(_viewMatrix, _projectionMatrix, _Rect().width, range,
                                               _camera.sceneSize, GetContentScale());
    _gizmoVisible = true;
}

TransformAxis Viewport::_PickTransformAxis(double x, double y) const
{
    if (_activeTool == ViewportTool::Select || !_gizmoVisible || _gizmoSize <= 0.0)
        return TransformAxis::None;
    return _HitTestTransformGizmo(x, y);
}

TransformAxis Viewport::_HitTestTransformGizmo(double x, double y) const
{
    double nx = 0.0;
    double ny = 0.0;
    ViewportRect const rect = _Rect();
    ViewportDevicePoint(rect, x, y, &nx, &ny);
    return HitTestTransformGizmo(_activeTool, _viewMatrix, _projectionMatrix, rect.width, nx, ny, _gizmoCenter,
                                 _gizmoSize, GetContentScale());
}

void Viewport::_BeginTransformDrag(TransformAxis axis, double x, double y)
{
    usd::Stage const stage = GetStage();
    if (!stage || axis == TransformAxis::None)
        return;
    std::vector<pxr::SdfPath> const paths = scene::GetStageSelectedPrimPaths(stage);
    if (paths.empty())
        return;
    pxr::GfRange3d const range = _ComputeSelectionRange(paths);
    if (range.IsEmpty())
        return;
    // _dragCenter stays fixed for the whole drag as the pivot, while _gizmoCenter is moved on by
    // each _UpdateTransformGizmo.
    _gizmoCenter = _dragCenter = range.GetMidpoint();
    if (!_gizmoVisible)
        _gizmoSize = ComputeTransformGizmoSize(_viewMatrix, _projectionMatrix, _Rect().width, range,
                                               _camera.sceneSize, GetContentScale());
    _dragPlaneNormal = _camera.Forward();
    // The plane passes through the centre and faces the camera. If the cursor's ray misses it, the
    // drag counts as starting at the centre itself.
    if (!_IntersectPlane(x, y, _dragCenter, _dragPlaneNormal, &_dragStartHit))
        _dragStartHit = _dragCenter;
    if (!_ProjectWorldToScreen(_dragCenter, &_dragCenterScreen))
        _dragCenterScreen = GfVec3d(x, y, 0.0);
    _dragStartCursor = GfVec3d(x, y, 0.0);
    _dragRight = _camera.Right();
    _dragUp = _camera.up;
    _dragForward = _camera.Forward();
    // Orthographic rays are parallel, so the view direction serves for any centre. In perspective
    // the direction depends on where the centre lies as seen from the eye.
    _dragToCenter = _camera.orthographic ? _dragForward : _dragCenter - _camera.eye;

    _dragTargets.clear();
    try {
        // Read at the default time, the same time at which _AuthorLocalTransform writes.
        usd::geom::XformCache cache(usd::TimeCode::Default());
        for (pxr::SdfPath const& path : paths) {
            usd::Prim const prim = stage.GetPrimAtPath(path);
            if (!prim) {
                WarnSkipped(path);
                continue;
            }
            _dragTargets.push_back({path, cache.GetParentToWorldTransform(prim), cache.GetLocalToWorldTransform(prim)});
        }
    } catch (usd::Error const& error) {
        logging::Logger::Log(std::string("Viewport: cannot start the drag: ") + error.what(),
                             logging::LogLevel::Warning);
        // An error partway through drops the targets gathered so far, so a drag never moves just
        // part of the selection because of it.
        _dragTargets.clear();
    }
    // The drag is not yet active and no undo change is open, so leaving here needs no cleanup.
    if (_dragTargets.empty())
        return;
    _dragAxis = axis;
    _dragStartPointer = pxr::GfVec2d(x, y);
    _pendingDragMatrix.SetIdentity();
    _pendingDrag = false;
    _transformDragActive = true;
    if (GetClipboard())
        GetClipboard()->BeginChange(_activeTool == ViewportTool::Rotate  ? "Rotate"
                                    : _activeTool == ViewportTool::Scale ? "Scale"
                                                                         : "Move");
}

void Viewport::_UpdateTransformDrag(double x, double y)
{
    if (!_transformDragActive || _dragAxis == TransformAxis::None)
        return;
    TransformDragStart start;
    start.tool = _activeTool;
    start.axis = _dragAxis;
    start.startHit = _dragStartHit;
    start.centerScreen = _dragCenterScreen;
    start.startPointer = _dragStartPointer;
    start.right = _dragRight;
    start.up = _dragUp;
    start.toCenter = _dragToCenter;
    // Left empty when the ray misses the plane, the projection fails or the tool does not use the
    // value, so the matrix computation can tell a missing point from a real one.
    std::optional<GfVec3d> planeHit;
    std::optional<GfVec3d> handleScreen;
    if (_activeTool == ViewportTool::Move) {
        GfVec3d hit;
        if (_IntersectPlane(x, y, _dragCenter, _dragPlaneNormal, &hit))
            planeHit = hit;
    } else if (_activeTool == ViewportTool::Scale && _dragAxis != TransformAxis::Free) {
        // This is the screen position of the handle's tip. The minimum length keeps the tip apart
        // from the centre, so that the axis has a direction.
        GfVec3d screen;
        if (_ProjectWorldToScreen(_dragCenter + AxisVector(_dragAxis) * std::max(0.001, _gizmoSize), &screen))
            handleScreen = screen;
    }
    // Only stored here. Several moves between two frames overwrite each other, and the stage is
    // edited once with the latest.
    _pendingDragMatrix = ComputeTransformDragMatrix(start, x, y, planeHit, handleScreen);
    _pendingDrag = true;
}

void Viewport::_ApplyTransformDrag(GfMatrix4d const& dragMatrix)
{
    if (!GetStage() || _dragAxis == TransformAxis::None || _activeTool == ViewportTool::Select)
        return;
    GfMatrix4d toCenter(1.0);
    GfMatrix4d fromCenter(1.0);
    toCenter.SetTranslate(-_dragCenter);
    fromCenter.SetTranslate(_dragCenter);
    for (TransformDragEntry const& target : _dragTargets) {
        // Row vectors read left to right. Rotate and Scale shift the centre to the origin, apply
        // the drag and shift back: scaling by 2 about x = 10 takes a point at 12 to 2, then 4,
        // then 14. A move needs no pivot.
        GfMatrix4d const world = _activeTool == ViewportTool::Move
                                     ? target.localToWorld * dragMatrix
                                     : target.localToWorld * toCenter * dragMatrix * fromCenter;
        // Taking the parent's transform off the world result leaves the local one: under a parent
        // moved by 5, a world x of 12 is authored as 7.
        _AuthorLocalTransform(target.path, world * target.parentToWorld.GetInverse());
    }
}

void Viewport::_ApplyPendingTransformDrag()
{
    if (!_transformDragActive || !_pendingDrag)
        return;
    _ApplyTransformDrag(_pendingDragMatrix);
    // Cleared so that frames without a new cursor move do not author the same edit again.
    _pendingDrag = false;
}

void Viewport::_AuthorLocalTransform(pxr::SdfPath const& path, GfMatrix4d const& local)
{
    usd::Stage const stage = GetStage();
    if (!stage || path.IsEmpty())
        return;
    try {
        usd::Prim const prim = stage.GetPrimAtPath(path);
        if (!prim) {
            WarnSkipped(path);
            return;
        }
        // MakeMatrixXform replaces the prim's transform ops with a single matrix op, so separate
        // translate, rotate or scale ops no longer take part after a drag.
        usd::geom::Xformable(prim).MakeMatrixXform().Set(local, usd::TimeCode::Default());
        NotifyStageEdited();
    } catch (usd::Error const& error) {
        // OpenUSD's own diagnostic says why the edit target refused it.
        logging::Logger::Log(std::string("Viewport: ") + error.what(), logging::LogLevel::Warning);
    }
}

void Viewport::_EndTransformDrag()
{
    // Committed only while a drag is active, so a second call has no undo change to close.
    if (_transformDragActive && GetClipboard())
        GetClipboard()->CommitChange();
    _pendingDrag = false;
    _transformDragActive = false;
    _dragAxis = TransformAxis::None;
    _pendingDragMatrix.SetIdentity();
    _dragTargets.clear();
}

void Viewport::_FinishTransformDragAtRelease()
{
    // The last cursor move may not have reached a frame yet. It is applied before
    // _EndTransformDrag commits, so that the final position belongs to the same undo step.
    if (_pendingDrag && GetStage() && _dragAxis != TransformAxis::None && _activeTool != ViewportTool::Select)
        _ApplyTransformDrag(_pendingDragMatrix);
    _pendingDrag = false;
    _EndTransformDrag();
}

} // namespace tavik::ui
