#pragma once

// The viewport's engine: turns one stage into images through a renderer
// plug-in that OpenUSD's plug-in registry knows ("HdTavikPlugin" in
// libhdTavik). In place of Hydra's scene-index chain and task controller it
// owns the stage feed (StageFeed.h), the renderer made through the
// plug-in's entry table, and the prims it adds itself: the viewport guide,
// the camera light and the viewport camera.
//
// The viewport panel holds one engine per stage and renderer, creates it on
// its first frame, and each frame calls SetRenderBufferSize, SetFraming,
// SetWindowPolicy, SetViewportGuide, SetCameraState, SetSelected or
// ClearSelected, SetCameraLight or SetCameraLightVisible, then Render and
// GetAovDeviceImage or GetAovTexture for "color" and "depth". Main thread only. Nothing throws:
// problems are OpenUSD diagnostics (collect them with a TfErrorMark), and
// every operation does nothing (or answers empty) when the engine has no
// renderer.

#include "hydra/EngineFraming.h"
#include "hydra/EngineOverlays.h"
#include "hydra/EngineViewParams.h"
#include "hydra/EngineTypes.h"
#include "hydra/FrameInvalidation.h"
#include "hydra/LightingContext.h"
#include "hydra/RendererSetting.h"
#include "usd/Prim.h"

#include <hdTavik/Entry.h>

#include <pxr/gf/vec2i.h>
#include <pxr/gf/vec3d.h>
#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/value.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavik::hydra {

class EntrySceneInput;
class StageFeed;

class TavikHydraEngine final {
public:
    struct Parameters {
        pxr::SdfPath rootPath = pxr::SdfPath::AbsoluteRootPath();
        pxr::SdfPathVector excludedPaths;
        pxr::SdfPathVector invisedPaths;
        pxr::TfToken rendererPluginId;
        bool gpuEnabled = true;
        bool displayUnloadedPrimsWithBounds = false;
        bool allowAsynchronousSceneProcessing = false;
        bool enableUsdDrawModes = true;
        const TavikHydraDriver* driver = nullptr; // not owned
    };
    struct PickParams {
        pxr::TfToken resolveMode;
    };
    struct IntersectionResult {
        pxr::GfVec3d hitPoint;
        pxr::GfVec3d hitNormal;
        pxr::SdfPath hitPrimPath;
        pxr::SdfPath hitInstancerPath;
        int hitInstanceIndex = -1;
        std::vector<std::pair<pxr::SdfPath, int>> instancerContext;
    };
    using IntersectionResultVector = std::vector<IntersectionResult>;
    using BBoxVector = std::vector<pxr::GfBBox3d>;

    // ---- Construction (the panel's constructor is the third) ----
    TavikHydraEngine(const pxr::SdfPath& rootPath, const pxr::SdfPathVector& excludedPaths,
                     const pxr::SdfPathVector& invisedPaths, const pxr::TfToken& rendererPluginId, bool gpuEnabled,
                     bool displayUnloadedPrimsWithBounds, bool allowAsynchronousSceneProcessing,
                     bool enableUsdDrawModes, const TavikHydraDriver* driver);
    explicit TavikHydraEngine(const Parameters& parameters);
    TavikHydraEngine(const pxr::TfToken& rendererPluginId, bool gpuEnabled);
    TavikHydraEngine(const pxr::TfToken& rendererPluginId, const TavikHydraDriver* driver, bool gpuEnabled);
    ~TavikHydraEngine();
    TavikHydraEngine(const TavikHydraEngine&) = delete;
    TavikHydraEngine& operator=(const TavikHydraEngine&) = delete;

    // The driver the renderer shares; null without a renderer or driver.
    const TavikHydraDriver* GetHgi() const;

    // ---- Renderer plug-ins ----
    static pxr::TfTokenVector GetRendererPlugins();
    // "Storm" for "HdStormRendererPlugin", empty for an unregistered id.
    static std::string GetRendererDisplayName(const pxr::TfToken& id);
    // Rebuilds the renderer for `id` (empty: the registry's default); true
    // when the engine now renders with it.
    bool SetRendererPlugin(const pxr::TfToken& id);
    pxr::TfToken GetCurrentRendererId() const;
    // The engine never makes a device of its own for an Hgi: always empty.
    std::string GetRendererHgiDisplayName() const { return std::string(); }
    bool GetGPUEnabled() const { return _gpuEnabled; }

    // ---- Frames ----
    void Render(const usd::Prim& root, const TavikHydraRenderParams& params);
    void PrepareBatch(const usd::Prim& root, const TavikHydraRenderParams& params);
    void RenderBatch(const pxr::SdfPathVector& roots, const TavikHydraRenderParams& params);
    bool IsConverged() const;
    bool PollForAsynchronousUpdates() const;

    // ---- Render settings prims ----
    static pxr::SdfPathVector GetAvailableRenderSettingsPrimPaths(const usd::Prim& prim);
    pxr::SdfPath GetActiveRenderSettingsPrimPath() const;
    void SetActiveRenderSettingsPrimPath(const pxr::SdfPath& path);
    pxr::SdfPath GetActiveRenderPassPrimPath() const;
    // A render pass prim's "prune" collection leaves its members out of
    // frames and picks from the next PrepareBatch on.
    void SetActiveRenderPassPrimPath(const pxr::SdfPath& path);

    // ---- Camera, framing and AOVs ----
    void SetRenderViewport(const pxr::GfVec4d& viewport);
    void SetFraming(const TavikHydraFraming& framing);
    void SetOverrideWindowPolicy(const std::optional<TavikHydraWindowPolicy>& policy);
    void SetWindowPolicy(TavikHydraWindowPolicy policy);
    void SetRenderBufferSize(const pxr::GfVec2i& size);
    void SetCameraPath(const pxr::SdfPath& path);
    void SetCameraState(const pxr::GfMatrix4d& viewMatrix, const pxr::GfMatrix4d& projectionMatrix);
    // The context's lights reach the renderer as light prims of the render
    // scene (none while it does not use lighting); its material and ambient
    // have no counterpart there. An expired context is a coding error.
    void SetLightingState(const std::weak_ptr<const TavikHydraLightingContext>& context);
    // Fills the engine's own context (lighting used exactly when `lights` is
    // not empty) and hands it on as above.
    void SetLightingState(const TavikHydraSimpleLightVector& lights, const TavikHydraSimpleMaterial& material,
                          const pxr::GfVec4f& sceneAmbient);
    bool SetRendererAov(const pxr::TfToken& name);
    bool SetRendererAovs(const pxr::TfTokenVector& names);
    // "color", then those of primId, depth, normal, Neye and primvars:st the
    // renderer has a default format for.
    pxr::TfTokenVector GetRendererAovs() const;
    // The AOV of the last frame, read back on the first call after a frame;
    // empty before the first frame or for an AOV the renderer does not
    // produce. Valid until the next frame. Render draws a new frame only when
    // something it depends on changed; otherwise the AOVs of the last one stay.
    const TavikHydraAovImage& GetAovTexture(const pxr::TfToken& name) const;
    // The AOV of the last frame as the renderer's own image on the driver's
    // device, when the renderer draws on that device (rows bottom first);
    // false with `image->reason` otherwise (GetAovTexture then has it).
    bool GetAovDeviceImage(const pxr::TfToken& name, pxr::HdTavikAovImageInfo* image) const;
    // The AOV of the last frame as the renderer's buffer holds it (rows from
    // the bottom up), read on the first call after a frame; null before the
    // first frame or for an AOV the renderer does not produce. Valid until
    // the next frame.
    const TavikHydraRenderBuffer* GetAovRenderBuffer(const pxr::TfToken& name) const;
    // Frames the renderer drew for this engine; unchanged while Render
    // re-uses the last frame.
    uint64_t GetRenderedFrameCount() const { return _frames.RenderedFrames(); }
    // Presentation composites each frame's colour and depth into the
    // framebuffer of the presentation output; on by default, but only an
    // "OpenGL" output (a framebuffer name, 0 the default one, with its
    // context current) can be presented into. The editor turns it off.
    void SetEnablePresentation(bool enabled);
    void SetPresentationOutput(const pxr::TfToken& api, const pxr::VtValue& framebuffer);
    static bool IsColorCorrectionCapable() { return true; }
    void SetColorCorrectionSettings(const pxr::TfToken& mode, const pxr::TfToken& display, const pxr::TfToken& view,
                                    const pxr::TfToken& colorSpace, const pxr::TfToken& look);

    // ---- Renderer control ----
    std::vector<TavikHydraCommandDescriptor> GetRendererCommandDescriptors() const;
    bool InvokeRendererCommand(const pxr::TfToken& command, const pxr::VtDictionary& args = {}) const;
    bool IsPauseRendererSupported() const;
    bool PauseRenderer();
    bool ResumeRenderer();
    bool IsStopRendererSupported() const;
    bool StopRenderer();
    bool RestartRenderer();
    pxr::VtDictionary GetRenderStats() const;

    // ---- Renderer settings ----
    TavikHydraRendererSettingsList GetRendererSettingsList() const;
    pxr::VtValue GetRendererSetting(const pxr::TfToken& key) const;
    void SetRendererSetting(const pxr::TfToken& key, const pxr::VtValue& value);

    // ---- Selection and picking ----
    void SetSelected(const pxr::SdfPathVector& paths);
    void ClearSelected();
    void AddSelected(const pxr::SdfPath& path, int instanceIndex);
    void SetSelectionColor(const pxr::GfVec4f& color);
    bool TestIntersection(const PickParams& params, const pxr::GfMatrix4d& viewMatrix,
                          const pxr::GfMatrix4d& projectionMatrix, const usd::Prim& root,
                          const TavikHydraRenderParams& renderParams, IntersectionResultVector* results);
    bool TestIntersection(const pxr::GfMatrix4d& viewMatrix, const pxr::GfMatrix4d& projectionMatrix,
                          const usd::Prim& root, const TavikHydraRenderParams& renderParams, pxr::GfVec3d* hitPoint,
                          pxr::GfVec3d* hitNormal, pxr::SdfPath* hitPrimPath, pxr::SdfPath* hitInstancerPath,
                          int* hitInstanceIndex, std::vector<std::pair<pxr::SdfPath, int>>* instancerContext);
    bool DecodeIntersection(int primIndex, int instanceIndex, pxr::SdfPath* primPath, pxr::SdfPath* instancerPath,
                            int* outInstanceIndex, std::vector<std::pair<pxr::SdfPath, int>>* instancerContext);
    bool DecodeIntersection(const unsigned char primIdColor[4], const unsigned char instanceIdColor[4],
                            pxr::SdfPath* primPath, pxr::SdfPath* instancerPath, int* outInstanceIndex,
                            std::vector<std::pair<pxr::SdfPath, int>>* instancerContext);

    // ---- Viewport guide, camera light, root overrides ----
    void SetViewportGuide(double size, bool visible);
    void SetViewportGuideVisible(bool visible);
    void SetCameraLight(const TavikHydraCameraLight& light, bool visible);
    void SetCameraLightVisible(bool visible);
    void SetRootTransform(const pxr::GfMatrix4d& transform);
    void SetRootVisibility(bool visible);

    // Whether the stage, as the last PrepareBatch fed it, has a prim with
    // UsdLux's light API, built in or applied (mesh lights too): the panel
    // then hides the camera light, deciding between PrepareBatch and
    // RenderBatch so that the frame it prepares is the one it decides for.
    bool HasSceneLights() const;

private:
    bool _HasRenderer() const { return _renderer != nullptr; }
    pxr::HdTavikRendererCreateInfo _CreateInfo() const;
    bool _CreateRenderer(const struct RendererPluginDesc& desc, const pxr::HdTavikEntryTable* table);
    void _DestroyRenderer();
    bool _CanPrepare(const usd::Prim& root) const;
    void _ApplyDescription();
    void _SendCamera();
    // The frame's clear colour and cull style, before a frame or a pick.
    void _SendFrameParams(const TavikHydraRenderParams& params);
    void _SetCamera(const pxr::SdfPath& path);
    void _ReadAovs() const;
    // The AOV of the last frame into `pixels` (rows bottom first); false when
    // the renderer has none.
    bool _ReadAov(const pxr::TfToken& name, std::vector<uint8_t>* pixels, pxr::HdTavikAovInfo* info) const;
    static void _FlipRows(TavikHydraAovImage& image);
    static pxr::HdTavikRenderTags _ComputeRenderTags(const TavikHydraRenderParams& params);
    // The collection and render tags of the next frame; a change makes the
    // last frame stale.
    void _UpdateRenderRequest(const pxr::SdfPathVector& roots, const TavikHydraRenderParams& params);
    void _SendAovSize();
    void _Present();
    void _UpdateDomeLightCameraVisibility();
    bool _Pick(const pxr::HdTavikPickRequest& request, std::vector<pxr::HdTavikPickHit>* hits);

    // Member order is destruction order, reversed: the renderer's scene
    // input and the feed go before the renderer they write to.
    TavikHydraDriver _driver;
    bool _hasDriver = false;
    bool _gpuEnabled = true;
    bool _displayUnloadedPrimsWithBounds = false;
    bool _allowAsynchronousSceneProcessing = false;
    bool _enableUsdDrawModes = true;
    pxr::SdfPath _rootPath;
    pxr::SdfPathVector _excludedPrimPaths;
    pxr::SdfPathVector _invisedPrimPaths;

    const pxr::HdTavikEntryTable* _table = nullptr;
    pxr::TfToken _rendererId;
    pxr::HdTavikRendererHandle* _renderer = nullptr;
    std::unique_ptr<EntrySceneInput> _input;
    std::unique_ptr<StageFeed> _feed;        // made by the first PrepareBatch
    EngineViewParams _viewParams;
    bool _isPopulated = false;

    pxr::SdfPathVector _selection;
    std::optional<pxr::SdfPathVector> _highlighted; // what the feed draws selected; none: not told yet
    bool _domeLightCameraVisibility = true;
    pxr::SdfPath _activeRenderSettingsPath;
    pxr::SdfPath _activeRenderPassPath;
    pxr::SdfPath _cameraPath;                // a scene camera; empty: the free camera
    pxr::GfMatrix4d _viewMatrix{1.0};
    pxr::GfMatrix4d _projectionMatrix{1.0};
    bool _hasCameraState = false;
    bool _cameraSent = false;                // the viewport camera prim is in the render scene
    std::optional<pxr::SdfPath> _sentCameraPath; // what SetCamera was last given
    pxr::GfMatrix4d _sentView{1.0};
    pxr::GfMatrix4d _sentProjection{1.0};
    pxr::GfVec2i _renderBufferSize{0, 0};    // as set; 0 x 0: the viewport's
    std::optional<pxr::GfVec4d> _renderViewport;
    pxr::GfVec2i _sentAovSize{0, 0};
    EngineFraming _framing;                  // framing, window policies, highlight colour
    pxr::HdTavikRenderRequest _renderRequest; // what the last frame covered
    pxr::TfTokenVector _aovNames{pxr::TfToken("color")};
    mutable std::map<pxr::TfToken, TavikHydraAovImage> _aovImages;
    mutable bool _aovsRead = false;          // _aovImages hold the last frame
    mutable std::map<pxr::TfToken, std::optional<TavikHydraRenderBuffer>> _renderBuffers; // of the last frame
    bool _hasFrame = false;
    FrameInvalidation _frames;

    bool _presentationEnabled = true;
    pxr::TfToken _presentationApi;
    pxr::VtValue _presentationOutput;
    bool _openGLAttached = false;            // the renderer composites into OpenGL framebuffers
    std::shared_ptr<TavikHydraLightingContext> _lightingContext; // made by SetLightingState's second form

    EngineOverlays _overlays;                // guide, camera light, context lights; attached to _input
    pxr::GfMatrix4d _rootTransform{1.0};
    bool _rootVisible = true;
};

} // namespace tavik::hydra
