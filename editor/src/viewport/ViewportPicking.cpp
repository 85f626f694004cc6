// The viewport's click pick, rectangle select and the engine's highlight
// mirror of the stage selection.

#include "viewport/Viewport.h"

#include "hydra/TavikHydraEngine.h"
#include "scene/StageSelection.h"

#include <pxr/gf/frustum.h>
#include <pxr/gf/range2d.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavik::ui {

namespace {

// Turns mouse input over the viewport into changes of the stage selection and copies that
// selection to the engine. A selection drag ends either as a single ray pick or as a rectangle
// pick, depending on whether the box became active before the release. Both picks hide the
// viewport guide around the engine's intersection test and write their result to the stage only.
// The highlight follows when the per-frame render calls _UpdateHydraSelection, which sends the
// paths on if they changed.
pxr::TfToken const kResolveDeep("resolveDeep");

double PickFar(double sceneSize, double distance)
{
    // The floor of 1.0 keeps the far plane at 10 or more, well beyond the 0.001 near plane, even
    // for an empty scene. With size 100 and distance 50 the result is max(850, 1000) = 1000. Once
    // the distance passes twice the size the first term wins: distance 500 gives 1300.
    double const s = std::max(sceneSize, 1.0);
    return std::max(8.0 * s + distance, 10.0 * s);
}

// The fractions of the panel a rectangle side spans, clamped to the panel
// and at least one pixel wide: a purely horizontal or vertical drag would
// otherwise give a pick window of zero width.
std::pair<double, double> BoxPickSpan(double a, double b, double origin, double extent)
{
    double lo = std::clamp((std::min(a, b) - origin) / extent, 0.0, 1.0);
    double hi = std::clamp((std::max(a, b) - origin) / extent, 0.0, 1.0);
    double const pixel = std::min(1.0, 1.0 / extent);
    if (hi - lo < pixel) {
        // Clamping the middle keeps the widened span inside the panel. With origin 100 and extent
        // 400, a drag from 300 to 300 becomes 0.49875 to 0.50125, and one lying on the left edge
        // becomes 0 to 0.0025.
        double const middle = std::clamp(0.5 * (lo + hi), 0.5 * pixel, 1.0 - 0.5 * pixel);
        lo = middle - 0.5 * pixel;
        hi = middle + 0.5 * pixel;
    }
    return {lo, hi};
}

} // namespace

void Viewport::_BeginSelectionDrag(double x, double y, bool additive)
{
    _selectionAdditive = additive;
    _selectionDragActive = true;
    _selectionBoxActive = false;
    _selectionStart = _selectionCurrent = {x, y};
}

void Viewport::_FinishSelectionDrag(double x, double y)
{
    // Read before the flags are reset, because it decides between the rectangle and the click.
    bool const box = _selectionBoxActive;
    _selectionDragActive = false;
    _selectionBoxActive = false;
    if (box)
        _BoxSelectPrims(_selectionStart[0], _selectionStart[1], x, y, _selectionAdditive);
    else
        _PickSelectedPrim(x, y, _selectionAdditive);
}

pxr::GfMatrix4d Viewport::_ComputePickProjectionMatrix() const
{
    double const farPlane = PickFar(_camera.sceneSize, _camera.distance);
    pxr::GfFrustum frustum;
    if (_camera.orthographic) {
        // The pick view looks along the cursor ray, so a tiny window around its axis is enough.
        // The floor keeps the window from collapsing when the orthographic size is near zero.
        double const h = std::max(0.01 * _camera.orthoSize, 0.01);
        frustum.SetOrthographic(-h, h, -h, h, 0.001, farPlane);
    } else {
        frustum.SetPerspective(1.0, 1.0, 0.001, farPlane);
    }
    return frustum.ComputeProjectionMatrix();
}

pxr::GfMatrix4d Viewport::_ComputeBoxPickProjectionMatrix(double x0, double y0, double x1, double y1) const
{
    ViewportRect const rect = _Rect();
    auto [fl, fr] = BoxPickSpan(x0, x1, rect.x, rect.width);
    auto [ft, fb] = BoxPickSpan(y0, y1, rect.y, rect.height);
    double const a = rect.width / rect.height;
    double const farPlane = PickFar(_camera.sceneSize, _camera.distance);
    pxr::GfFrustum frustum;
    if (_camera.orthographic) {
        double const hh = std::max(_camera.orthoSize, 0.01) * 0.5;
        double const hw = a * hh;
        // Fractions run from the left and from the top, while the window's y axis points up, so
        // the lower edge comes from fb and the upper one from ft. With hw = 2, a span of 0 to 0.5
        // covers x from -2 to 0.
        frustum.SetOrthographic(2 * hw * fl - hw, 2 * hw * fr - hw, hh - 2 * hh * fb, hh - 2 * hh * ft, 0.001, farPlane);
    } else {
        double const t = kTanHalfFov;
        // The window at unit distance, scaled to the near plane.
        double const n = 0.001;
        // A rectangle is rarely centred on the view axis, so the window is set directly instead of
        // through the symmetric SetPerspective. The mapping is that of the orthographic case, with
        // the half-angle tangent in place of the half height.
        frustum.SetProjectionType(pxr::GfFrustum::Perspective);
        frustum.SetWindow(pxr::GfRange2d(pxr::GfVec2d(2 * a * t * fl - a * t, t - 2 * t * fb),
                                         pxr::GfVec2d(2 * a * t * fr - a * t, t - 2 * t * ft)));
        frustum.SetNearFar(pxr::GfRange1d(n, farPlane));
        frustum.SetViewDistance(1.0);
    }
    return frustum.ComputeProjectionMatrix();
}

bool Viewport::_PickSelectedPrim(double x, double y, bool toggle)
{
    usd::Stage const stage = GetStage();
    if (!_engine || !stage)
        return false;
    ViewportRect const rect = _Rect();
    pxr::GfVec3d const eye = _camera.PickEye(rect, x, y);
    pxr::GfVec3d const dir = _camera.PickRay(rect, x, y);
    pxr::GfMatrix4d view;
    view.SetLookAt(eye, eye + dir, _camera.up);
    hydra::TavikHydraRenderParams const params; // guides stay out of the pick
    _engine->SetViewportGuideVisible(false);
    pxr::GfVec3d hitPoint(0.0);
    pxr::GfVec3d hitNormal(0.0);
    pxr::SdfPath hitPath;
    bool const hit = _engine->TestIntersection(view, _ComputePickProjectionMatrix(), stage.GetPseudoRoot(), params,
                                               &hitPoint, &hitNormal, &hitPath, nullptr, nullptr, nullptr);
    _engine->SetViewportGuideVisible(true);
    if (hit) {
        if (toggle)
            scene::ToggleStageSelectedPrimPath(stage, hitPath);
        else
            scene::SetStageSelectedPrimPath(stage, hitPath);
    } else if (!toggle) {
        // A plain click on empty space clears the selection, while a miss with toggle leaves it
        // alone.
        scene::ClearStageSelectedPrimPath(stage);
    }
    return hit;
}

void Viewport::_BoxSelectPrims(double x0, double y0, double x1, double y1, bool additive)
{
    usd::Stage const stage = GetStage();
    if (!_engine || !stage)
        return;
    hydra::TavikHydraRenderParams const params;
    hydra::TavikHydraEngine::PickParams pick{kResolveDeep};
    hydra::TavikHydraEngine::IntersectionResultVector results;
    _engine->SetViewportGuideVisible(false);
    // _viewMatrix is the one stored by the latest RenderContent, so the rectangle is tested
    // against the view that was last handed to the engine.
    bool const hit = _engine->TestIntersection(pick, _viewMatrix, _ComputeBoxPickProjectionMatrix(x0, y0, x1, y1),
                                               stage.GetPseudoRoot(), params, &results);
    _engine->SetViewportGuideVisible(true);
    // Without additive the list starts empty, so a rectangle that hits nothing clears the
    // selection. With it, hits are only appended and a prim already selected stays selected.
    std::vector<pxr::SdfPath> selection;
    if (additive)
        selection = scene::GetStageSelectedPrimPaths(stage);
    if (hit) {
        for (auto const& result : results) {
            pxr::SdfPath const& path = result.hitPrimPath;
            // The same prim can be hit more than once, and an additive pick can meet paths already
            // in the list. Each path is kept once, in the order first met.
            if (path.IsEmpty() || std::find(selection.begin(), selection.end(), path) != selection.end())
                continue;
            if (stage.HasPrimAtPath(path))
                selection.push_back(path);
        }
    }
    scene::SetStageSelectedPrimPaths(stage, selection);
}

void Viewport::_UpdateHydraSelection()
{
    if (!_engine)
        return;
    std::vector<pxr::SdfPath> const paths = scene::GetStageSelectedPrimPaths(GetStage());
    // The cached copy saves an engine call on frames where nothing changed. _ActivateRenderer
    // empties it, so a new engine receives the current selection on its first frame.
    if (paths == _hydraSelection)
        return;
    _hydraSelection = paths;
    if (paths.empty())
        _engine->ClearSelected();
    else
        _engine->SetSelected(paths);
}

} // namespace tavik::ui
