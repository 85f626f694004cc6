// The viewport's camera use and input routing: bounds for framing, keys,
// wheel, buttons, cursor moves and the Ego flight of OnTick.

#include "viewport/Viewport.h"

#include "logging/Logger.h"
#include "hydra/TavikHydraEngine.h"
#include "scene/StageSelection.h"
#include "services/Settings.h"
#include "usd/geom/BBoxCache.h"
#include "usd/geom/FramingBounds.h"
#include "usd/geom/Tokens.h"
#include "usd/Error.h"

#include <pxr/gf/bbox3d.h>

#include <cmath>

namespace tavik::ui {

using pxr::GfRange3d;
using pxr::GfVec3d;

namespace {

// Letter keys have no constants; OnKey and OnTick compare them as upper-case character literals.
// Both kinds index _keysDown, so a code must stay below its size to be seen.
constexpr int kKeyEscape = 256;
constexpr int kKeyPeriod = 46;
constexpr int kKeyKeypadDecimal = 330;
constexpr int kKeyHome = 268;
constexpr int kKeyKeypad1 = 321;
constexpr int kKeyKeypad3 = 323;
constexpr int kKeyKeypad5 = 325;
constexpr int kKeyKeypad7 = 327;
constexpr int kKeyKeypadSubtract = 333;
constexpr int kKeyKeypadAdd = 334;
constexpr int kKeyLeftShift = 340;
constexpr int kKeyRightShift = 344;
// Modifiers are bits tested with &, so several can be held at once, while buttons and actions are
// compared whole.
constexpr int kModShift = 1;
constexpr int kModControl = 2;
constexpr int kButtonLeft = 0;
constexpr int kButtonMiddle = 2;
constexpr int kRelease = 0;
constexpr int kPress = 1;

} // namespace

// A panel without a size yet counts as one pixel, which keeps the divisions in the screen mapping
// finite.
ViewportRect Viewport::_Rect() const
{
    return ViewportRect{double(GetX()), double(GetY()), double(GetWidth() ? GetWidth() : 1),
                        double(GetHeight() ? GetHeight() : 1)};
}

// Takes panel-local coordinates, unlike the window pixels of the other input methods; points on
// the edges count as inside.
bool Viewport::_PointerInContent(float localX, float localY) const
{
    return localX >= 0.0f && localY >= GetContentTop() && localX <= GetContentWidth() && localY <= GetContentHeight();
}

bool Viewport::_ProjectWorldToScreen(GfVec3d const& point, GfVec3d* out) const
{
    // Works from the stored matrices, whereas _IntersectPlane reads the camera itself; after a
    // camera move the two differ until the matrices are renewed.
    return ViewportCamera::ProjectWorldToScreen(_viewMatrix, _projectionMatrix, _Rect(), point, out);
}

bool Viewport::_IntersectPlane(double x, double y, GfVec3d const& point, GfVec3d const& normal, GfVec3d* hit) const
{
    return _camera.IntersectPlane(_Rect(), x, y, point, normal, hit);
}

// ---- Bounds -------------------------------------------------------------------

namespace {

// Default and proxy geometry: what the viewport draws.
std::vector<pxr::TfToken> DrawnPurposes() { return {usd::geom::Tokens->default_, usd::geom::Tokens->proxy}; }

} // namespace

// Returns an empty range when there is no stage, the path is empty, the prim is missing or the
// measurement throws, so callers need only test IsEmpty.
GfRange3d Viewport::_MeasurePrim(pxr::SdfPath const& path, bool framing) const
{
    usd::Stage const stage = GetStage();
    if (!stage || path.IsEmpty())
        return GfRange3d();
    try {
        usd::Prim const prim = path == pxr::SdfPath::AbsoluteRootPath() ? stage.GetPseudoRoot()
                                                                         : stage.GetPrimAtPath(path);
        if (!prim)
            return GfRange3d();
        if (framing)
            return usd::geom::ComputeFramingRange(prim, DrawnPurposes());
        // The cache lives for this one call, so edits to the stage cannot leave stale bounds in
        // it; the price is measuring afresh each time.
        usd::geom::BBoxCache cache(usd::TimeCode::Default(), DrawnPurposes(), true, false);
        return cache.ComputeWorldBound(prim).ComputeAlignedRange();
    } catch (usd::Error const& error) {
        // A prim that cannot be measured is logged and counts as empty, so the rest of a selection
        // can still be framed.
        logging::Logger::Log(std::string("Viewport: bounds of ") + path.GetString() + ": " + error.what(),
                             logging::LogLevel::Warning);
        return GfRange3d();
    }
}

GfRange3d Viewport::_MeasurePrims(std::vector<pxr::SdfPath> const& paths, bool framing) const
{
    // Starts empty and stays so if no prim has bounds, which OnKey relies on to fall back to the
    // stage.
    GfRange3d range;
    for (pxr::SdfPath const& path : paths) {
        GfRange3d const prim = _MeasurePrim(path, framing);
        if (!prim.IsEmpty())
            range.UnionWith(prim);
    }
    return range;
}

GfRange3d Viewport::_ComputePrimRange(pxr::SdfPath const& path) const { return _MeasurePrim(path, false); }

GfRange3d Viewport::_ComputeStageRange() const { return _MeasurePrim(pxr::SdfPath::AbsoluteRootPath(), true); }

GfRange3d Viewport::_ComputeSelectionRange(std::vector<pxr::SdfPath> const& paths) const
{
    return _MeasurePrims(paths, false);
}

GfRange3d Viewport::_ComputeFramingRange(std::vector<pxr::SdfPath> const& paths) const
{
    return _MeasurePrims(paths, true);
}

void Viewport::_ResetCameraToStage()
{
    _camera.FrameRange(_ComputeStageRange());
    // Set even if the stage is empty and FrameRange chose its default view.
    _cameraFramed = true;
}

// ---- Modes ----------------------------------------------------------------------

void Viewport::_SetCursorCaptured(bool captured)
{
    if (captured == _cursorCaptured)
        return;
    // The flag changes before the notification, so a listener that asks for the same state again
    // returns at once.
    _cursorCaptured = captured;
    // Makes the next OnCursorPos only record its position; a pointer jump on capture or release
    // would otherwise turn the view.
    _cursorKnown = false;
    NotifyCursorCaptureChanged(captured);
}

// Ends a middle-button drag and, on leaving Ego, frees the cursor. Entering Ego does not capture
// it; that waits for a left press in the content.
void Viewport::_SelectNavigationMode(ViewportNavigationMode mode)
{
    if (mode == _navigationMode)
        return;
    _navigationMode = mode;
    _mouseDragMode = 0;
    if (mode != ViewportNavigationMode::Ego && _cursorCaptured)
        _SetCursorCaptured(false);
    // EgoMouseLook adds to the stored yaw and pitch, so stale angles would make the view jump at
    // the first move.
    _camera.SyncAnglesFromCamera();
}

// ---- Input ------------------------------------------------------------------------

void Viewport::OnTick(double seconds)
{
    if (app::Settings::Get().Generation() != _settingsGeneration) {
        if (_engine)
            _ApplyRendererSettings();
        else if (_engineStartFailed) {
            // Without an engine the new generation is recorded here, so one settings change clears
            // a failed start once and not on each tick.
            _settingsGeneration = app::Settings::Get().Generation();
            _engineStartFailed = false; // the default renderer may have changed
        }
    }
    // Flight needs a captured cursor, so keys held before the click or after Escape do not move
    // the camera.
    if (_navigationMode != ViewportNavigationMode::Ego || !_cursorCaptured || seconds <= 0.0)
        return;
    // Opposite keys cancel: W with S sums to zero, and Fly then leaves the camera where it is.
    GfVec3d v(0.0);
    GfVec3d const forward = _camera.Forward();
    GfVec3d const right = _camera.Right();
    if (_keysDown['W'])
        v += forward;
    if (_keysDown['S'])
        v -= forward;
    if (_keysDown['D'])
        v += right;
    if (_keysDown['A'])
        v -= right;
    // Space and C follow the camera's up, not world Y, so with the view tilted they also drift
    // forward or back.
    if (_keysDown[' '])
        v += _camera.up;
    if (_keysDown['C'])
        v -= _camera.up;
    _camera.Fly(v, _keysDown[kKeyLeftShift] || _keysDown[kKeyRightShift], seconds);
}

void Viewport::OnKey(int key, int action, int mods)
{
    // Guards the array index below against negative and too large key codes.
    if (key < 0 || key >= int(_keysDown.size()))
        return;
    // Releases are recorded in both modes, so a key let go after a mode switch does not stay down.
    if (action == kRelease) {
        _keysDown[key] = false;
        return;
    }
    // An action that is neither press nor release skips this block but reaches the switch, so a
    // repeating plus or minus key keeps zooming.
    if (action == kPress) {
        _keysDown[key] = true;
        // Escape frees the cursor but stays in Ego mode; another left press captures it again.
        if (key == kKeyEscape) {
            if (_cursorCaptured)
                _SetCursorCaptured(false);
            return;
        }
    }
    // In Ego the letters steer the flight; without this return W would also pick the Move tool.
    if (_navigationMode != ViewportNavigationMode::Editor)
        return;
    bool const ctrl = (mods & kModControl) != 0;
    switch (key) {
    case kKeyPeriod:
    case kKeyKeypadDecimal: {
        // Frames the selection; with nothing selected, or nothing measurable in it, the whole
        // stage is framed instead.
        GfRange3d range = _ComputeFramingRange(scene::GetStageSelectedPrimPaths(GetStage()));
        if (range.IsEmpty())
            range = _ComputeStageRange();
        _camera.FrameRange(range);
        _cameraFramed = true;
        break;
    }
    case kKeyHome:
        _ResetCameraToStage();
        break;
    case kKeyKeypad1:
        // The vector points from the pivot to the eye: +Z looks down -Z, and Ctrl gives the view
        // from the opposite side.
        _camera.SetOrbitView(GfVec3d(0.0, 0.0, ctrl ? -1.0 : 1.0), GfVec3d(0.0, 1.0, 0.0));
        break;
    case kKeyKeypad3:
        _camera.SetOrbitView(GfVec3d(ctrl ? -1.0 : 1.0, 0.0, 0.0), GfVec3d(0.0, 1.0, 0.0));
        break;
    case kKeyKeypad7:
        // Y is the view axis here, so the hint must be another one. These hints match the up that
        // Orbit computes at yaw 0 near either pole, so a following drag starts without a roll.
        if (ctrl)
            _camera.SetOrbitView(GfVec3d(0.0, -1.0, 0.0), GfVec3d(0.0, 0.0, 1.0));
        else
            _camera.SetOrbitView(GfVec3d(0.0, 1.0, 0.0), GfVec3d(0.0, 0.0, -1.0));
        break;
    case kKeyKeypad5:
        // Distance and orthoSize are not converted into each other, so each projection keeps its
        // own zoom.
        _camera.orthographic = !_camera.orthographic;
        break;
    case kKeyKeypadAdd:
        _camera.Zoom(1.0);
        break;
    case kKeyKeypadSubtract:
        _camera.Zoom(-1.0);
        break;
    // The tools on the keys other editors use for them.
    case 'Q':
        _SelectTool(ViewportTool::Select);
        break;
    case 'W':
        _SelectTool(ViewportTool::Move);
        break;
    case 'E':
        _SelectTool(ViewportTool::Rotate);
        break;
    case 'R':
        _SelectTool(ViewportTool::Scale);
        break;
    default:
        break;
    }
}

void Viewport::OnScroll(double yoffset)
{
    if (_navigationMode == ViewportNavigationMode::Editor)
        _camera.Zoom(yoffset);
}

bool Viewport::OnMouseButton(int button, int action, int mods)
{
    // The event carries no position, so the one stored by the last OnCursorPos is used.
    double const x = _lastCursorX;
    double const y = _lastCursorY;
    // Releases come before the content and mode tests, so a drag that ends outside the panel, or
    // after a mode switch, is still finished.
    if (button == kButtonLeft && action == kRelease) {
        if (_selectionDragActive) {
            _FinishSelectionDrag(x, y);
            return true;
        }
        if (_transformDragActive) {
            _FinishTransformDragAtRelease();
            return true;
        }
    }
    bool const editor = _navigationMode == ViewportNavigationMode::Editor;
    // Also ahead of the content test; otherwise a release outside would leave the camera orbiting
    // with no button held.
    if (editor && button == kButtonMiddle && action == kRelease) {
        _mouseDragMode = 0;
        return true;
    }
    if (!_PointerInContent(ToLocalX(x), ToLocalY(y)))
        return false;
    if (!editor) {
        if (button == kButtonLeft && action == kPress) {
            _SetCursorCaptured(true);
            return true;
        }
        return false;
    }
    if (button == kButtonMiddle) {
        // Shift is read only at the press, so changing it during the drag does not switch between
        // orbit and pan.
        if (action == kPress)
            _mouseDragMode = (mods & kModShift) ? 2 : 1;
        return true;
    }
    if (button == kButtonLeft && action == kPress) {
        bool const ctrl = (mods & kModControl) != 0;
        if (_activeTool == ViewportTool::Select) {
            _BeginSelectionDrag(x, y, ctrl);
            return true;
        }
        // The gizmo is tested before the prims, so a handle drawn over a prim can still be
        // grabbed.
        if (_gizmoVisible && _gizmoSize > 0.0) {
            TransformAxis const axis = _HitTestTransformGizmo(x, y);
            if (axis != TransformAxis::None) {
                _BeginTransformDrag(axis, x, y);
                return true;
            }
        }
        // One press can both pick a prim and start dragging it freely. The press counts as handled
        // even if nothing is hit.
        if (_PickSelectedPrim(x, y, ctrl))
            _BeginTransformDrag(TransformAxis::Free, x, y);
        return true;
    }
    return false;
}

void Viewport::OnCursorPos(double x, double y)
{
    Panel::OnCursorPos(x, y);
    // Movement needs an earlier position; the first event after a capture change only stores one.
    if (_cursorKnown) {
        if (_transformDragActive) {
            _UpdateTransformDrag(x, y);
        } else if (_selectionDragActive) {
            _selectionCurrent = {x, y};
            // An offset of (3, 2) is 3.6 pixels and stays a click; (3, 3) is 4.2 and starts a box.
            // Moving back does not undo it.
            if (std::hypot(x - _selectionStart[0], y - _selectionStart[1]) > 4.0)
                _selectionBoxActive = true;
        } else {
            double const dx = x - _lastCursorX;
            double const dy = y - _lastCursorY;
            if (_cursorCaptured)
                _camera.EgoMouseLook(dx, dy);
            else if (_mouseDragMode == 1)
                _camera.Orbit(dx, dy);
            else if (_mouseDragMode == 2)
                _camera.Pan(dx, dy);
        }
    }
    _cursorKnown = true;
    // Stored only after the deltas above have used the old position.
    _lastCursorX = x;
    _lastCursorY = y;
    _hoverAxis = _PickTransformAxis(x, y);
}

} // namespace tavik::ui
