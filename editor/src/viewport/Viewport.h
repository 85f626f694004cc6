#pragma once

// The editor's 3-D view of the open stage (panel type "ViewportPanel"),
// made by the panel registry and placed in a leaf of the workspace's view
// tree. It owns the viewport engine that renders the stage, the orbit
// camera (ViewportCamera.h), the active tool and navigation mode, the
// composite's descriptor set and images, and the frame statistics.
//
// The workspace calls, per frame on the main thread: OnTick, RenderContent
// (engine render, read-back upload), then RecordRenderCommands (composite
// below the panel's own draw lists). Input arrives through the panel
// dispatch. Files: Viewport.cpp (lifecycle, properties, commands),
// ViewportInput.cpp (keys, buttons, cursor, Ego flight),
// ViewportRendering.cpp (renderer choice, frame, composite, statistics),
// ViewportPicking.cpp (pick, rectangle select, engine highlight),
// ViewportTransform.cpp (tools, gizmo, drags and their undo step).

#include "hydra/EngineTypes.h"
#include "ui/panels/Panel.h"
#include "viewport/ViewportCamera.h"
#include "viewport/ViewportTypes.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec2d.h>
#include <pxr/gf/vec3d.h>
#include <pxr/sdf/path.h>
#include <pxr/vt/dictionary.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavik::hydra {
class TavikHydraEngine;
}

namespace tavik::ui {

struct ViewportTokensType {
    // Properties.
    pxr::TfToken showBackground, rendererName, rendererNames, navigationMode, activeTool, showFrameStats, currentFps,
        averageFps, p95Fps, selectionBoxVisible, selectionBoxMin, selectionBoxMax;
    // Commands.
    pxr::TfToken selectTool, selectNavigationMode, toggleFrameStats, selectRenderer;
};
ViewportTokensType const& ViewportTokens();

class Viewport final : public Panel {
public:
    struct FrameSample {
        int64_t time = 0;     // steady-clock nanoseconds of the frame's end
        double seconds = 0.0; // the frame's duration
    };
    // One dragged prim, captured at drag start and never updated.
    struct TransformDragEntry {
        pxr::SdfPath path;
        pxr::GfMatrix4d parentToWorld{1.0};
        pxr::GfMatrix4d localToWorld{1.0};
    };

    Viewport();
    ~Viewport() override;

    pxr::TfToken GetPanelType() const override;
    pxr::VtValue GetProperty(pxr::TfToken const& property) const override;
    void ReleaseRenderResources(render::VulkanDevice& device) override;
    void SetStage(usd::Stage stage) override;
    void OnRenderResourcesReady(render::VulkanDevice& device) override;
    void RenderContent(render::VulkanDevice& device) override;
    void RecordRenderCommands(render::VulkanDevice& device) override;
    void Draw() override;
    void OnCursorPos(double x, double y) override;
    bool OnMouseButton(int button, int action, int mods) override;
    void OnScroll(double yoffset) override;
    void OnKey(int key, int action, int mods) override;
    void OnTick(double seconds) override;
    bool SupportsSearch() const override { return false; }

    // ---- Read-only views for tests and the benchmark ----
    ViewportCamera const& GetCamera() const { return _camera; }
    bool HasEngine() const { return _engine != nullptr; }
    bool IsHydraOutputReady() const { return _hydraOutputReady; }
    // Frames the engine rendered (0 without one); still while nothing changes.
    uint64_t GetRenderedFrameCount() const;
    // The renderer's statistics (its per-pass GPU times among them); empty without an engine.
    pxr::VtDictionary GetRenderStats() const;
    bool IsGizmoVisible() const { return _gizmoVisible; }
    pxr::GfVec3d GetGizmoCenter() const { return _gizmoCenter; }
    double GetGizmoSize() const { return _gizmoSize; }
    pxr::GfMatrix4d const& GetViewMatrix() const { return _viewMatrix; }
    pxr::GfMatrix4d const& GetProjectionMatrix() const { return _projectionMatrix; }
    // The camera light sent on frames without lights of the stage's own.
    hydra::TavikHydraCameraLight GetCameraLight() const;

private:
    // ---- Camera and input (ViewportInput.cpp) ----
    ViewportRect _Rect() const;
    bool _PointerInContent(float localX, float localY) const;
    pxr::GfRange3d _ComputeStageRange() const;
    pxr::GfRange3d _ComputePrimRange(pxr::SdfPath const& path) const;
    pxr::GfRange3d _ComputeSelectionRange(std::vector<pxr::SdfPath> const& paths) const;
    // What framing measures: the drawn geometry without lights, instanced
    // prototypes where their instances are (the stage range is one too).
    pxr::GfRange3d _ComputeFramingRange(std::vector<pxr::SdfPath> const& paths) const;
    pxr::GfRange3d _MeasurePrim(pxr::SdfPath const& path, bool framing) const;
    pxr::GfRange3d _MeasurePrims(std::vector<pxr::SdfPath> const& paths, bool framing) const;
    void _ResetCameraToStage();
    void _SetCursorCaptured(bool captured);
    void _SelectNavigationMode(ViewportNavigationMode mode);
    bool _ProjectWorldToScreen(pxr::GfVec3d const& point, pxr::GfVec3d* out) const;
    bool _IntersectPlane(double x, double y, pxr::GfVec3d const& point, pxr::GfVec3d const& normal,
                         pxr::GfVec3d* hit) const;

    // ---- Rendering (ViewportRendering.cpp) ----
    void _EnsureEngine();
    bool _ActivateRenderer(pxr::TfToken const& id);
    void _PopulateRenderers();
    void _RefreshRendererName();
    void _ApplyRendererSettings();
    void _ClearHydraOutput(render::VulkanDevice* device);
    bool _CompositeRendererImages(render::VulkanDevice& device, bool newFrame);
    void _CompositeViews(render::VulkanDevice& device, VkImageView colorView, VkImageView depthView, bool newFrame);
    bool _StageHasSceneLights() const;
    void _UpdateCameraLight();
    void _SyncCameraLight();
    void _UpdateViewportGuide();
    void _RecordFrameTime();
    void _ResetFrameStats();
    void _SelectRenderer(int index);

    // ---- Picking and selection (ViewportPicking.cpp) ----
    void _BeginSelectionDrag(double x, double y, bool additive);
    void _FinishSelectionDrag(double x, double y);
    bool _PickSelectedPrim(double x, double y, bool toggle);
    void _BoxSelectPrims(double x0, double y0, double x1, double y1, bool additive);
    pxr::GfMatrix4d _ComputePickProjectionMatrix() const;
    pxr::GfMatrix4d _ComputeBoxPickProjectionMatrix(double x0, double y0, double x1, double y1) const;
    void _UpdateHydraSelection();

    // ---- Transform tools (ViewportTransform.cpp) ----
    void _SelectTool(ViewportTool tool);
    void _UpdateTransformGizmo();
    TransformAxis _PickTransformAxis(double x, double y) const;
    TransformAxis _HitTestTransformGizmo(double x, double y) const;
    void _BeginTransformDrag(TransformAxis axis, double x, double y);
    void _UpdateTransformDrag(double x, double y);
    void _ApplyTransformDrag(pxr::GfMatrix4d const& dragMatrix);
    void _ApplyPendingTransformDrag();
    void _AuthorLocalTransform(pxr::SdfPath const& path, pxr::GfMatrix4d const& local);
    void _EndTransformDrag();
    void _FinishTransformDragAtRelease();

    // Member order is destruction order, reversed: the composite images and
    // the engine go before anything they were made from.
    std::vector<std::string> _rendererNames;
    std::string _rendererName = "Renderer";
    bool _showFrameStats = false;
    uint64_t _settingsGeneration = 0;
    std::deque<FrameSample> _frameSamples;
    int64_t _lastFrameTime = 0;
    int64_t _lastStatsUpdate = 0;
    bool _frameStatsStarted = false;
    double _currentFps = 0.0;
    double _averageFps = 0.0;
    double _p95Fps = 0.0;
    std::vector<pxr::TfToken> _rendererIds;
    pxr::TfToken _rendererId;
    std::unique_ptr<hydra::TavikHydraEngine> _engine;
    ViewportTool _activeTool = ViewportTool::Select;
    ViewportNavigationMode _navigationMode = ViewportNavigationMode::Editor;
    int _mouseDragMode = 0; // 0 none, 1 orbit, 2 pan
    TransformAxis _hoverAxis = TransformAxis::None;
    TransformAxis _dragAxis = TransformAxis::None;
    ViewportCamera _camera; // eye, centre, up, pivot, yaw, pitch, distance, scene and ortho size
    pxr::GfMatrix4d _viewMatrix{1.0};
    pxr::GfMatrix4d _projectionMatrix{1.0};
    pxr::GfMatrix4d _pendingDragMatrix{1.0};
    std::vector<pxr::SdfPath> _hydraSelection;
    pxr::GfVec3d _gizmoCenter{0.0};
    pxr::GfVec3d _dragCenter{0.0};
    pxr::GfVec3d _dragPlaneNormal{0.0, 0.0, 1.0};
    pxr::GfVec3d _dragStartHit{0.0};
    pxr::GfVec3d _dragCenterScreen{0.0};
    pxr::GfVec3d _dragStartCursor{0.0};
    pxr::GfVec3d _dragRight{1.0, 0.0, 0.0};
    pxr::GfVec3d _dragUp{0.0, 1.0, 0.0};
    pxr::GfVec3d _dragForward{0.0, 0.0, -1.0};
    pxr::GfVec3d _dragToCenter{0.0, 0.0, -1.0}; // eye to drag centre at drag start
    std::vector<TransformDragEntry> _dragTargets;
    std::array<bool, 349> _keysDown{};
    VkDescriptorSet _compositeDescriptorSet = VK_NULL_HANDLE;
    bool _hydraOutputReady = false;
    bool _hasDepthOutput = false;
    bool _noDepthWarned = false;
    bool _rowsFromBottom = false; // the composite samples the renderer's own images
    std::string _rendererImageRefusal; // why the renderer's images came through the CPU, as last logged
    pxr::GfMatrix4d _compositeViewMatrix{1.0};
    pxr::GfMatrix4d _compositeProjectionMatrix{1.0};
    double _lastCursorX = 0.0;
    double _lastCursorY = 0.0;
    std::array<double, 2> _selectionStart{0.0, 0.0};
    std::array<double, 2> _selectionCurrent{0.0, 0.0};
    pxr::GfVec2d _dragStartPointer{0.0};
    double _gizmoSize = 1.0;
    bool _cameraFramed = false;
    bool _cursorCaptured = false;
    bool _cursorKnown = false;
    bool _selectionDragActive = false;
    bool _selectionBoxActive = false;
    bool _selectionAdditive = false;
    bool _transformDragActive = false;
    bool _gizmoVisible = false;
    bool _pendingDrag = false;
    // The UI renderer's images the read-back colour and depth are uploaded
    // into (0: none yet); they belong to `_device`, freed on release.
    bool _engineStartFailed = false; // every candidate failed; retried on a new stage, device or settings
    std::string _engineMessage; // why the last renderer activation failed; shown while there is no engine
    uint32_t _colorImage = 0;
    uint32_t _depthImage = 0;
    uint64_t _stagedFrame = 0; // the engine's rendered-frame count when the images were staged
    render::VulkanDevice* _device = nullptr; // not owned; the one render resources were made on
};

} // namespace tavik::ui
