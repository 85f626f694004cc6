/*
 * Runs one renderer plug-in through its entry table: chooses and creates it, sends it the stage,
 * camera, framing and display options, draws, and hands the AOVs back. A frame is PrepareBatch,
 * which brings the scene up to date through the stage feed, then RenderBatch, which draws unless
 * the last image still holds. Setters either store a value for the next batch or send it at once,
 * and those that change the picture call _frames.Invalidate. Members holding what was last sent
 * keep unchanged values from going out again, so they are reset when the renderer is replaced. AOV
 * pixels are read on demand and cached until the next drawn frame.
 */
#include "hydra/TavikHydraEngine.h"

#include "hydra/EntrySceneInput.h"
#include "hydra/FeedRecords.h"
#include "hydra/FrameParams.h"
#include "hydra/RendererPlugins.h"
#include "hydra/RenderScenePaths.h"
#include "hydra/StageFeed.h"
#include "usd/Error.h"
#include "usd/Stage.h"

#include <pxr/gf/camera.h>
#include <pxr/tf/diagnostic.h>
#include <pxr/tf/getenv.h>
#include <pxr/tf/stringUtils.h>

#include <algorithm>
#include <cmath>

namespace tavik::hydra {

using namespace pxr;

namespace {

// These two get special treatment: color is listed without asking the renderer, and depth is read
// back even when nobody selected it.
const TfToken kColorAov("color");
const TfToken kDepthAov("depth");

} // namespace

// ---- Construction ------------------------------------------------------------------

TavikHydraEngine::TavikHydraEngine(const SdfPath& rootPath, const SdfPathVector& excludedPaths,
                                   const SdfPathVector& invisedPaths, const TfToken& rendererPluginId,
                                   bool gpuEnabled, bool displayUnloadedPrimsWithBounds,
                                   bool allowAsynchronousSceneProcessing, bool enableUsdDrawModes,
                                   const TavikHydraDriver* driver)
    : _gpuEnabled(gpuEnabled), _displayUnloadedPrimsWithBounds(displayUnloadedPrimsWithBounds),
      _allowAsynchronousSceneProcessing(allowAsynchronousSceneProcessing), _enableUsdDrawModes(enableUsdDrawModes),
      _rootPath(rootPath), _excludedPrimPaths(excludedPaths), _invisedPrimPaths(invisedPaths)
{
    // The struct is copied, so the pointer may die after the constructor. The handles in it go to
    // each renderer created later as well, so they have to stay valid for as long as this engine
    // may switch renderers.
    if (driver != nullptr) {
        _driver = *driver;
        _hasDriver = true;
    }
    // A driver outranks the flag: with both a driver and gpuEnabled false, the engine warns and
    // runs with the GPU on.
    if (!_gpuEnabled && _hasDriver) {
        TF_WARN("Trying to share GPU resources while disabling the GPU.");
        _gpuEnabled = true;
    }
    // The environment names the default only for a new engine; later
    // SetRendererPlugin calls with an empty id take the registry's default.
    static const std::string environmentDefault = TfGetenv("HD_DEFAULT_RENDERER", "");
    TfToken id = rendererPluginId;
    if (id.IsEmpty() && !environmentDefault.empty()) {
        // The variable may hold a display name or an id, and the first match wins. Without a match
        // the id stays empty, so the engine warns and SetRendererPlugin falls back on the
        // registry's default.
        for (const RendererPluginDesc& desc : GetRendererPluginDescs()) {
            if (desc.displayName == environmentDefault || desc.id == environmentDefault) {
                id = desc.id;
                break;
            }
        }
        if (id.IsEmpty()) {
            TF_WARN("Failed to find default renderer with display name '%s'.", environmentDefault.c_str());
        }
    }
    // Failure does not abort construction. The engine then exists without a renderer, most calls
    // return early, and a later SetRendererPlugin can still give it one.
    if (!SetRendererPlugin(id)) {
        TF_CODING_ERROR("No renderer plugins found!");
    }
}

TavikHydraEngine::TavikHydraEngine(const Parameters& p)
    : TavikHydraEngine(p.rootPath, p.excludedPaths, p.invisedPaths, p.rendererPluginId, p.gpuEnabled,
                       p.displayUnloadedPrimsWithBounds, p.allowAsynchronousSceneProcessing, p.enableUsdDrawModes,
                       p.driver)
{
}

TavikHydraEngine::TavikHydraEngine(const TfToken& rendererPluginId, bool gpuEnabled)
    : TavikHydraEngine(rendererPluginId, nullptr, gpuEnabled)
{
}

// Covers the whole stage with nothing excluded or invised. The three literals after gpuEnabled
// turn off bounds for unloaded prims and asynchronous processing, and turn on draw modes.
TavikHydraEngine::TavikHydraEngine(const TfToken& rendererPluginId, const TavikHydraDriver* driver, bool gpuEnabled)
    : TavikHydraEngine(SdfPath::AbsoluteRootPath(), {}, {}, rendererPluginId, gpuEnabled, false, false, true, driver)
{
}

TavikHydraEngine::~TavikHydraEngine() { _DestroyRenderer(); }

// The pointer is to the engine's own copy of the driver, not to the struct the caller passed in,
// so it must not be kept beyond the engine.
const TavikHydraDriver* TavikHydraEngine::GetHgi() const
{
    return _HasRenderer() && _hasDriver ? &_driver : nullptr;
}

// ---- Renderer plug-ins ---------------------------------------------------------------

TfTokenVector TavikHydraEngine::GetRendererPlugins()
{
    TfTokenVector ids;
    for (const RendererPluginDesc& desc : GetRendererPluginDescs()) {
        ids.push_back(desc.id);
    }
    return ids;
}

std::string TavikHydraEngine::GetRendererDisplayName(const TfToken& id)
{
    RendererPluginDesc desc;
    if (!FindRendererPluginDesc(id, &desc)) {
        return std::string();
    }
    // Storm's name is fixed here, whatever its description says; other plug-ins show the display
    // name from theirs, and an unknown id gives an empty string.
    return id == "HdStormRendererPlugin" ? std::string("Storm") : desc.displayName;
}

// The new plug-in is found, loaded and asked for support before the old renderer is destroyed, so
// a rejected id leaves the current renderer drawing. Past that point there is no way back: if
// creation itself fails, the engine has no renderer. Asking for the renderer already in use
// succeeds without restarting it.
bool TavikHydraEngine::SetRendererPlugin(const TfToken& requested)
{
    const TfToken id = requested.IsEmpty() ? GetDefaultRendererPluginId() : requested;
    if (_HasRenderer() && _rendererId == id) {
        return true;
    }
    RendererPluginDesc desc;
    const HdTavikEntryTable* table = nullptr;
    // The order of these tests matters: the entry is loaded from desc, which is filled in only
    // once the lookup has succeeded.
    if (id.IsEmpty() || !FindRendererPluginDesc(id, &desc) || (table = LoadRendererEntry(desc)) == nullptr) {
        TF_CODING_ERROR("Invalid plugin id %s", id.GetText());
        return false;
    }
    const HdTavikRendererCreateInfo info = _CreateInfo();
    std::string reason;
    if (!table->IsSupported(&info, &reason)) {
        TF_CODING_ERROR("Plugin %s is unsupported: %s", id.GetText(), reason.c_str());
        return false;
    }
    _DestroyRenderer();
    return _CreateRenderer(desc, table);
}

// Expects _DestroyRenderer to have run, because it overwrites the handle without releasing an
// earlier one. The members are set only after creation succeeds, so a failure leaves the engine in
// its empty state.
bool TavikHydraEngine::_CreateRenderer(const RendererPluginDesc& desc, const HdTavikEntryTable* table)
{
    const HdTavikRendererCreateInfo info = _CreateInfo();
    HdTavikRendererHandle* renderer = table->CreateRenderer(&info);
    if (renderer == nullptr) {
        return false; // the plug-in reported why
    }
    _table = table;
    _renderer = renderer;
    _rendererId = desc.id;
    _frames.Invalidate();
    _framing.Forget();
    _domeLightCameraVisibility = true; // the plug-in's own default
    _input = std::make_unique<EntrySceneInput>(table, renderer, &_frames);
    // Makes the next PrepareBatch build a new feed, whose first Update sends the whole stage to
    // this renderer.
    _isPopulated = false;
    // A new renderer is told at once that the host draws with OpenGL.
    _openGLAttached = _presentationApi == "OpenGL" && table->AttachOpenGL(renderer);
    // The overlays outlive renderer switches: what was shown is sent again.
    _overlays.Attach(_input.get());
    return true;
}

// Users go before what they use: the overlays and the feed both point at the scene input, and the
// input was built on the renderer handle, so the handle is destroyed last. Safe to call without a
// renderer, as the first SetRendererPlugin does.
void TavikHydraEngine::_DestroyRenderer()
{
    _overlays.Attach(nullptr);
    _feed.reset();
    _input.reset();
    if (_renderer != nullptr) {
        _table->DestroyRenderer(_renderer);
    }
    _renderer = nullptr;
    _table = nullptr;
    _rendererId = TfToken();
    _isPopulated = false;
    // From here on the engine forgets what the old renderer was told. With the camera path and AOV
    // size cleared, the comparisons in _SetCamera and _SendAovSize fail and the next renderer gets
    // both. The size goes out at the next SetRenderViewport or SetRenderBufferSize call, not by
    // itself.
    _cameraSent = false;
    _sentCameraPath.reset();
    _sentAovSize = GfVec2i(0, 0);
    _hasFrame = false;
    _aovsRead = false;
    _aovImages.clear();
    _renderBuffers.clear();
    _openGLAttached = false;
}

// Used for the support check and again for the creation, so the plug-in judges the same driver it
// is later given.
HdTavikRendererCreateInfo TavikHydraEngine::_CreateInfo() const
{
    // With the driver's features the renderer draws on the driver's device
    // itself; without them every AOV comes back through ReadAov.
    HdTavikRendererCreateInfo info;
    info.gpuEnabled = _gpuEnabled;
    info.instance = _driver.instance;
    info.physicalDevice = _driver.physicalDevice;
    info.device = _driver.device;
    info.queueFamilyIndex = _driver.queueFamilyIndex;
    info.queue = _driver.queue;
    info.getInstanceProcAddr = _driver.getInstanceProcAddr;
    info.enabledDeviceExtensions = _driver.enabledExtensions;
    info.enabledDeviceFeatures = _driver.enabledFeatures;
    return info;
}

TfToken TavikHydraEngine::GetCurrentRendererId() const { return _HasRenderer() ? _rendererId : TfToken(); }

// ---- Frames --------------------------------------------------------------------------

void TavikHydraEngine::Render(const usd::Prim& root, const TavikHydraRenderParams& params)
{
    if (!_HasRenderer()) {
        return;
    }
    PrepareBatch(root, params);
    // GetPath is asked only of a valid prim; PrepareBatch has already reported an invalid one.
    RenderBatch({root ? root.GetPath() : SdfPath()}, params);
}

bool TavikHydraEngine::_CanPrepare(const usd::Prim& root) const
{
    if (!root) {
        TF_VERIFY(false, "Attempting to draw an invalid/null prim\n");
        return false;
    }
    const SdfPath path = root.GetPath();
    // Prefixes are compared by whole path elements: an engine rooted at /World accepts /World and
    // /World/Set but refuses /WorldB. Rooted at the absolute root, it accepts any absolute path.
    if (!path.HasPrefix(_rootPath)) {
        TF_CODING_ERROR("Attempting to draw path <%s>, but engine is rootedat <%s>\n", path.GetText(),
                        _rootPath.GetText());
        return false;
    }
    return true;
}

void TavikHydraEngine::PrepareBatch(const usd::Prim& root, const TavikHydraRenderParams& params)
{
    if (!_HasRenderer() || !_CanPrepare(root)) {
        return;
    }
    _viewParams.SendRefineLevel(*_table, _renderer, params);
    const int cullStyle = static_cast<int>(params.cullStyle);
    // An unknown value is reported, but the frame goes on with it.
    if (cullStyle < 0 || cullStyle > 4) {
        TF_CODING_ERROR("TavikHydraEngine: Unrecognzied enum value %i", cullStyle);
    }
    if (!_isPopulated) {
        try {
            // If listening fails, _isPopulated stays false, so the next PrepareBatch tries again
            // instead of leaving the view empty for good.
            _feed = std::make_unique<StageFeed>(root.GetStage(), _input.get());
        } catch (const usd::Error& error) {
            TF_WARN("Viewport: cannot listen to the stage: %s", error.what());
            return;
        }
        // The material options and draw modes must reach the feed before its first Update, so this
        // whole block runs ahead of the Update below. The values come from members that outlive a
        // renderer switch, so a new feed starts with the same overrides, exclusions and chosen
        // settings prim.
        _ApplyDescription();
        _feed->SetDrawModesEnabled(_enableUsdDrawModes);
        _feed->SetRootOverrides(_rootTransform, _rootVisible);
        _feed->SetExcludedPaths(_excludedPrimPaths);
        _feed->ChooseRenderSettings(_activeRenderSettingsPath);
        // A new feed knows no selection. Clearing the optional makes the comparison below fail
        // once, so even an unchanged selection is sent to it.
        _highlighted.reset();
        _isPopulated = true;
    }
    // The highlight draws only in frames that ask for it.
    const SdfPathVector highlighted = params.highlightSelection ? _selection : SdfPathVector();
    if (!_highlighted || *_highlighted != highlighted) {
        _feed->SetSelection(highlighted);
        _highlighted = highlighted;
    }
    // Passed on every frame; the feed marks prims only when a value differs from the one it holds.
    // They come before Update so that a change shows in this frame and not the next.
    _feed->SetRenderPass(_activeRenderPassPath);
    _feed->SetSceneLightsEnabled(params.enableSceneLights);
    _feed->SetSceneMaterialsEnabled(params.enableSceneMaterials);
    // The viewport camera goes ahead of the stage's cameras: the renderer
    // falls back on the first camera it stored when a render-settings prim
    // names none, and that is the viewport's own.
    _SendCamera();
    // Failed reads do not throw here: they become warnings, and the prims concerned keep their
    // last records.
    _feed->Update(params.frame);
}

void TavikHydraEngine::RenderBatch(const SdfPathVector& roots, const TavikHydraRenderParams& params)
{
    if (!_HasRenderer()) {
        return;
    }
    // Everything that can make the last image stale is sent before NeedsFrame is asked. A step
    // that invalidates after that test would show only one frame later.
    _UpdateRenderRequest(roots, params);
    SetColorCorrectionSettings(params.colorCorrectionMode, params.ocioDisplay, params.ocioView, params.ocioColorSpace,
                               params.ocioLook);
    _UpdateDomeLightCameraVisibility();
    // Sent again because the camera may have been set since PrepareBatch, or RenderBatch called
    // without it. When nothing moved, the comparisons inside send nothing.
    _SendCamera();
    if (_framing.Send(*_table, _renderer)) {
        _frames.Invalidate();
    }
    // Otherwise the last frame's AOVs still show this.
    if (!_hasFrame || _frames.NeedsFrame(params, _framing.GetFraming())) {
        // Frame and draw parameters go out only for frames that are really drawn; when drawing is
        // skipped, the renderer keeps the earlier ones.
        _SendFrameParams(params);
        if (!_table->Render(_renderer, &_renderRequest)) {
            return; // the plug-in reported why
        }
        _hasFrame = true;
        // Read back only when asked (GetAovTexture): the renderer keeps what a
        // frame still running uses, and a panel sampling the renderer's own
        // images never asks.
        _aovsRead = false;
        // Pointers handed out by GetAovRenderBuffer end here, so callers may hold them only until
        // the next drawn frame. The images in _aovImages keep their memory and are refilled by the
        // next GetAovTexture.
        _renderBuffers.clear();
        _frames.Rendered(params, _framing.GetFraming(), _table->IsConverged(_renderer));
    }
    // Also reached when drawing was skipped, so the kept image is still put into the host's
    // framebuffer on that call.
    _Present();
}

// The tags come in a fixed order, which lets _UpdateRenderRequest compare the lists directly. With
// only showProxy set the result is geometry, proxy; geometry is there whatever the flags say.
HdTavikRenderTags TavikHydraEngine::_ComputeRenderTags(const TavikHydraRenderParams& params)
{
    HdTavikRenderTags tags;
    tags.reserve(4);
    tags.emplace_back("geometry");
    if (params.showGuides) {
        tags.emplace_back("guide");
    }
    if (params.showProxy) {
        tags.emplace_back("proxy");
    }
    if (params.showRender) {
        tags.emplace_back("render");
    }
    return tags;
}

void TavikHydraEngine::_UpdateRenderRequest(const SdfPathVector& roots, const TavikHydraRenderParams& params)
{
    HdTavikRenderRequest request;
    request.collection.rootPaths = roots;
    // Roots in another order cover the same prims.
    std::sort(request.collection.rootPaths.begin(), request.collection.rootPaths.end());
    request.collection.excludePaths = _excludedPrimPaths;
    request.renderTags = _ComputeRenderTags(params);
    // The stored request is replaced only when it differs, so repeating the same roots and tags
    // does not force a new frame.
    if (request.collection.rootPaths != _renderRequest.collection.rootPaths ||
        request.collection.excludePaths != _renderRequest.collection.excludePaths ||
        request.renderTags != _renderRequest.renderTags) {
        _renderRequest = std::move(request);
        _frames.Invalidate();
    }
}

void TavikHydraEngine::_Present()
{
    if (!_presentationEnabled || !_openGLAttached || !_hasFrame) {
        return;
    }
    HdTavikGLPresentInput input;
    // Hosts may pass the framebuffer name as uint32_t or int. A negative int becomes 0, OpenGL's
    // default framebuffer, instead of wrapping to a huge name; a value of another type leaves the
    // input at its default.
    if (_presentationOutput.IsHolding<uint32_t>()) {
        input.framebuffer = _presentationOutput.UncheckedGet<uint32_t>();
    } else if (_presentationOutput.IsHolding<int>()) {
        input.framebuffer = static_cast<uint32_t>(std::max(0, _presentationOutput.UncheckedGet<int>()));
    }
    _table->PresentOpenGL(_renderer, &input);
}

void TavikHydraEngine::_ApplyDescription()
{
    // The renderer says which material contexts and binding purpose it
    // consumes; without a description the feed keeps its defaults.
    VtDictionary description;
    if (!_table->GetDescription(&description)) {
        return;
    }
    // Used when the renderer has a description but a key is absent or holds another type. A listed
    // array replaces mtlx altogether: contexts "a", "b" give just those two, in that order of
    // preference.
    std::vector<TfToken> contexts{TfToken("mtlx")};
    TfToken purpose;
    auto found = description.find("materialRenderContexts");
    if (found != description.end() && found->second.IsHolding<VtTokenArray>()) {
        const VtTokenArray& listed = found->second.UncheckedGet<VtTokenArray>();
        contexts.assign(listed.begin(), listed.end());
    }
    found = description.find("materialBindingPurpose");
    if (found != description.end() && found->second.IsHolding<TfToken>()) {
        purpose = found->second.UncheckedGet<TfToken>();
    }
    _feed->SetMaterialOptions(std::move(contexts), std::move(purpose));
}

void TavikHydraEngine::_SendFrameParams(const TavikHydraRenderParams& params)
{
    const HdTavikFrameParams frame = MakeFrameParams(params);
    _table->SetFrameParams(_renderer, &frame);
    const HdTavikDrawParams draw = MakeDrawParams(params);
    _table->SetDrawParams(_renderer, &draw);
}

// Without a renderer the answer is true, so a host that redraws until convergence stops.
bool TavikHydraEngine::IsConverged() const { return !_HasRenderer() || _table->IsConverged(_renderer); }

bool TavikHydraEngine::PollForAsynchronousUpdates() const
{
    // The feed applies every change synchronously in PrepareBatch.
    return false;
}

// ---- Render settings prims -------------------------------------------------------------

SdfPathVector TavikHydraEngine::GetAvailableRenderSettingsPrimPaths(const usd::Prim& prim)
{
    static const SdfPath renderRoot("/Render");
    SdfPathVector paths;
    if (!prim) {
        return paths;
    }
    try {
        const usd::Prim render = prim.GetStage().GetPrimAtPath(renderRoot);
        if (!render) {
            return paths;
        }
        // Looks at the direct children of /Render and no deeper, so a settings prim nested in a
        // scope below it is not listed. If a read throws, the paths found so far are still
        // returned, after a warning.
        for (const usd::Prim& child : render.GetChildren()) {
            if (child.IsA(TfToken("RenderSettings"))) {
                paths.push_back(child.GetPath());
            }
        }
    } catch (const usd::Error& error) {
        TF_WARN("Viewport: %s", error.what());
    }
    return paths;
}

SdfPath TavikHydraEngine::GetActiveRenderSettingsPrimPath() const
{
    if (!_HasRenderer()) {
        return SdfPath::EmptyPath();
    }
    // What the renderer uses: the engine's choice, else the stage's own.
    return _feed ? _feed->GetActiveRenderSettingsPath() : _activeRenderSettingsPath;
}

void TavikHydraEngine::SetActiveRenderSettingsPrimPath(const SdfPath& path)
{
    if (!_HasRenderer()) {
        return;
    }
    // Stored before it is sent, so that a feed built later, after a renderer switch for example,
    // gets the same choice. With a feed, the feed passes the choice on; without one the renderer
    // is told directly.
    _activeRenderSettingsPath = path;
    if (_feed) {
        _feed->ChooseRenderSettings(path);
    } else {
        _frames.Invalidate();
        _table->SetActiveRenderSettings(_renderer, &path);
    }
}

SdfPath TavikHydraEngine::GetActiveRenderPassPrimPath() const
{
    return _HasRenderer() ? _activeRenderPassPath : SdfPath::EmptyPath();
}

void TavikHydraEngine::SetActiveRenderPassPrimPath(const SdfPath& path)
{
    // The pass prunes from the next PrepareBatch on: the feed sends its
    // collection's members invisible.
    if (_HasRenderer()) {
        _activeRenderPassPath = path;
    }
}

// ---- Camera, framing and AOVs -------------------------------------------------------------

void TavikHydraEngine::SetRenderViewport(const GfVec4d& viewport)
{
    // The vector is x, y, width, height. An empty viewport, as from a minimised window, is ignored
    // and the last good one stays in force.
    if (_HasRenderer() && viewport[2] > 0.0 && viewport[3] > 0.0) {
        _renderViewport = viewport;
        _SendAovSize();
    }
}

void TavikHydraEngine::SetFraming(const TavikHydraFraming& framing)
{
    if (_HasRenderer()) {
        _framing.SetFraming(framing);
    }
}

void TavikHydraEngine::SetOverrideWindowPolicy(const std::optional<TavikHydraWindowPolicy>& policy)
{
    if (_HasRenderer()) {
        _framing.SetOverrideWindowPolicy(policy);
    }
}

// The policy of the viewport camera (and of scene cameras) unless an
// override is set.
void TavikHydraEngine::SetWindowPolicy(TavikHydraWindowPolicy policy)
{
    if (_HasRenderer()) {
        _framing.SetWindowPolicy(policy);
    }
}

void TavikHydraEngine::SetRenderBufferSize(const GfVec2i& size)
{
    if (!_HasRenderer() || size[0] <= 0 || size[1] <= 0) {
        return;
    }
    _renderBufferSize = size;
    _SendAovSize();
}

void TavikHydraEngine::_SendAovSize()
{
    // Without a buffer size of its own the buffer reaches the viewport's far
    // corner, so that the viewport keeps its offset inside it.
    GfVec2i size = _renderBufferSize;
    // A viewport at (100, 50) of 800 by 600 gives a buffer of 900 by 650.
    if ((size[0] <= 0 || size[1] <= 0) && _renderViewport) {
        const GfVec4d& v = *_renderViewport;
        size = GfVec2i(static_cast<int>(v[0] + v[2]), static_cast<int>(v[1] + v[3]));
    }
    // Done before the early return below, because the viewport can move while the buffer size
    // stays the same. The framing itself goes to the renderer in RenderBatch.
    if (_renderViewport) {
        _framing.SetViewportFraming(ViewportFraming(*_renderViewport, size[1]));
    }
    if (size == _sentAovSize || size[0] <= 0 || size[1] <= 0) {
        return;
    }
    _frames.Invalidate();
    // The size is remembered only when the renderer took it, so a refused size is tried again at
    // the next call.
    if (_table->SetAovSize(_renderer, static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1]))) {
        _sentAovSize = size;
    }
}

void TavikHydraEngine::SetCameraPath(const SdfPath& path)
{
    if (_HasRenderer()) {
        _cameraPath = path;
    }
}

void TavikHydraEngine::SetCameraState(const GfMatrix4d& viewMatrix, const GfMatrix4d& projectionMatrix)
{
    if (!_HasRenderer()) {
        return;
    }
    _viewMatrix = viewMatrix;
    _projectionMatrix = projectionMatrix;
    _hasCameraState = true;
}

void TavikHydraEngine::_SendCamera()
{
    // A scene camera's path wins over the free camera. With neither a path nor a camera state, the
    // empty path is sent.
    if (!_cameraPath.IsEmpty() || !_hasCameraState) {
        _SetCamera(_cameraPath);
        return;
    }
    // The free camera travels as a camera prim of the render scene.
    GfCamera camera;
    // A projection matrix fixes only the ratio of aperture to focal length, so GfCamera assumes a
    // focal length of 50 and derives the apertures from it. In perspective, a first diagonal
    // element of 2 gives a horizontal aperture of 2 * 50 / 2 = 50.
    camera.SetFromViewAndProjectionMatrix(_viewMatrix, _projectionMatrix);
    usd::imaging::CameraRead lens;
    lens.transform = camera.GetTransform();
    lens.projection = TfToken(camera.GetProjection() == GfCamera::Orthographic ? "orthographic" : "perspective");
    lens.horizontalAperture = camera.GetHorizontalAperture();
    lens.verticalAperture = camera.GetVerticalAperture();
    lens.focalLength = camera.GetFocalLength();
    lens.clippingRange = GfVec2f(camera.GetClippingRange().GetMin(), camera.GetClippingRange().GetMax());
    const HdTavikPrimInput record(ToCameraInput(lens));
    static const HdTavikLocatorSet changed{TfToken(HdTavikLocators::CameraParams),
                                           TfToken(HdTavikLocators::Transform)};
    // The first send to a renderer has no dirty set, which marks a new prim; later ones name the
    // lens and the transform. The matrices are compared exactly, so any change in them sends the
    // camera again and calls for a new frame.
    if (!_cameraSent || _sentView != _viewMatrix || _sentProjection != _projectionMatrix) {
        _frames.Invalidate();
        _table->SetPrim(_renderer, &kViewportCameraPath, &record, _cameraSent ? &changed : nullptr);
        _sentView = _viewMatrix;
        _sentProjection = _projectionMatrix;
        _cameraSent = true;
    }
    _SetCamera(kViewportCameraPath);
}

void TavikHydraEngine::_SetCamera(const SdfPath& path)
{
    if (_sentCameraPath != path) {
        _frames.Invalidate();
        _table->SetCamera(_renderer, &path);
        _sentCameraPath = path;
    }
}

bool TavikHydraEngine::SetRendererAov(const TfToken& name) { return SetRendererAovs({name}); }

bool TavikHydraEngine::SetRendererAovs(const TfTokenVector& names)
{
    if (!_HasRenderer()) {
        return false;
    }
    // The order of names counts as a difference. If the current frame has already been read back,
    // an added AOV is not read until the next frame is drawn.
    if (names != _aovNames) {
        _aovNames = names;
        _frames.Invalidate(); // the next frame reads the new set back
    }
    return true;
}

TfTokenVector TavikHydraEngine::GetRendererAovs() const
{
    if (!_HasRenderer()) {
        return {};
    }
    static const TfToken candidates[] = {TfToken("primId"), kDepthAov, TfToken("normal"), TfToken("Neye"),
                                         TfToken("primvars:st")};
    TfTokenVector aovs{kColorAov};
    for (const TfToken& candidate : candidates) {
        VkFormat format = VK_FORMAT_UNDEFINED;
        // Both tests are needed: the call has to succeed and also name a real format before the
        // AOV is offered.
        if (_table->GetDefaultAovFormat(_renderer, &candidate, &format) && format != VK_FORMAT_UNDEFINED) {
            aovs.push_back(candidate);
        }
    }
    return aovs;
}

bool TavikHydraEngine::_ReadAov(const TfToken& name, std::vector<uint8_t>* pixels, HdTavikAovInfo* info) const
{
    // A call without memory only describes the image; the caller's buffer
    // is reused from frame to frame while the size stays.
    if (!_table->ReadAov(_renderer, &name, nullptr, 0, info)) {
        return false;
    }
    // Rows may be padded, so the size comes from rowBytes and not from width and format: rows of
    // 7680 bytes and a height of 1080 need 8,294,400 bytes. An image of no bytes counts as a
    // failure.
    const size_t bytes = info->rowBytes * info->height;
    pixels->resize(bytes);
    return bytes != 0 && _table->ReadAov(_renderer, &name, pixels->data(), bytes, info);
}

void TavikHydraEngine::_ReadAovs() const
{
    // Set before reading, so an AOV that fails is not asked for again by every GetAovTexture call
    // in this frame.
    _aovsRead = true;
    TfTokenVector names = _aovNames;
    if (std::find(names.begin(), names.end(), kDepthAov) == names.end()) {
        names.push_back(kDepthAov); // the panel's ground grid reads it
    }
    for (const TfToken& name : names) {
        TavikHydraAovImage& image = _aovImages[name];
        HdTavikAovInfo info;
        if (!_ReadAov(name, &image.pixels, &info)) {
            // Replaces the whole image, so that a failed read cannot leave last frame's pixels or
            // size on show.
            image = TavikHydraAovImage();
            continue;
        }
        image.width = info.width;
        image.height = info.height;
        image.format = info.format;
        image.rowBytes = info.rowBytes;
        // Has to follow the assignments above, since the flip works from the image's height and
        // rowBytes.
        _FlipRows(image);
    }
}

void TavikHydraEngine::_FlipRows(TavikHydraAovImage& image)
{
    // The plug-in's rows run from the bottom of the view up; the UI's
    // uploads and picks take row 0 as the top.
    uint8_t* const pixels = image.pixels.data();
    // Swaps rows from both ends inwards: with 5 rows, 0 and 4, then 1 and 3, and row 2 stays.
    // Testing top + 1 < bottom, without subtracting from the unsigned height, also makes an image
    // of no rows end at once.
    for (size_t top = 0, bottom = image.height; top + 1 < bottom; ++top) {
        --bottom;
        std::swap_ranges(pixels + top * image.rowBytes, pixels + (top + 1) * image.rowBytes,
                         pixels + bottom * image.rowBytes);
    }
}

// The first call after a drawn frame reads the selected AOVs and depth together; later calls
// return the cached images. A name that was not selected gives an empty image. The reference is to
// the cache, so its contents change with a later read, and it must not be held across a renderer
// switch.
const TavikHydraAovImage& TavikHydraEngine::GetAovTexture(const TfToken& name) const
{
    static const TavikHydraAovImage none;
    if (!_HasRenderer() || !_hasFrame) {
        return none;
    }
    if (!_aovsRead) {
        _ReadAovs();
    }
    auto found = _aovImages.find(name);
    return found == _aovImages.end() ? none : found->second;
}

const TavikHydraRenderBuffer* TavikHydraEngine::GetAovRenderBuffer(const TfToken& name) const
{
    if (!_HasRenderer() || !_hasFrame) {
        return nullptr;
    }
    // The empty slot goes in before the read, so an AOV that fails or is not written is remembered
    // as null and not tried again until a new frame clears the map. Unlike GetAovTexture, this
    // works for names not selected and leaves the rows in the plug-in's order, bottom row first.
    auto [found, added] = _renderBuffers.try_emplace(name);
    VkFormat format = VK_FORMAT_UNDEFINED;
    // An AOV the renderer does not write is not asked for (the read-back
    // would report it as an error).
    if (added && _table->GetDefaultAovFormat(_renderer, &name, &format) && format != VK_FORMAT_UNDEFINED) {
        TavikHydraRenderBuffer buffer;
        HdTavikAovInfo info;
        if (_ReadAov(name, &buffer.data, &info)) {
            buffer.width = info.width;
            buffer.height = info.height;
            buffer.format = info.format;
            buffer.rowBytes = info.rowBytes;
            found->second = std::move(buffer);
        }
    }
    return found->second ? &*found->second : nullptr;
}

bool TavikHydraEngine::GetAovDeviceImage(const TfToken& name, HdTavikAovImageInfo* image) const
{
    *image = HdTavikAovImageInfo();
    if (!_HasRenderer() || !_hasFrame) {
        image->reason = "no frame has been rendered";
        return false;
    }
    // Gives the renderer's own image instead of a copy made here. The description is cleared
    // first, so a refusal leaves no details of an earlier image in it.
    return _table->GetAovImage(_renderer, &name, image);
}

void TavikHydraEngine::SetEnablePresentation(bool enabled)
{
    if (_HasRenderer()) {
        _presentationEnabled = enabled;
    }
}

void TavikHydraEngine::SetPresentationOutput(const TfToken& api, const VtValue& framebuffer)
{
    if (!_HasRenderer()) {
        return;
    }
    // Both values are kept even when nothing can be attached yet: _CreateRenderer reads the API to
    // attach the next renderer, and _Present reads the framebuffer on each call. One successful
    // attachment serves until the renderer is destroyed.
    _presentationOutput = framebuffer;
    _presentationApi = api;
    if (api == "OpenGL" && !_openGLAttached) {
        _openGLAttached = _table->AttachOpenGL(_renderer);
        if (_openGLAttached && _hasFrame) {
            // The renderer drops its frame to render again for OpenGL's
            // GPU: the next Render draws and presents a new one.
            _hasFrame = false;
            _aovsRead = false;
            _aovImages.clear();
            _renderBuffers.clear();
            _frames.Invalidate();
        }
    }
}

void TavikHydraEngine::SetColorCorrectionSettings(const TfToken& mode, const TfToken& display, const TfToken& view,
                                                  const TfToken& colorSpace, const TfToken& look)
{
    // RenderBatch calls this on every frame, so the image is invalidated only when the settings
    // were actually sent.
    if (_HasRenderer() &&
        _viewParams.SendColorCorrection(*_table, _renderer, MakeColorCorrection(mode, display, view, colorSpace, look))) {
        _frames.Invalidate();
    }
}

void TavikHydraEngine::SetLightingState(const std::weak_ptr<const TavikHydraLightingContext>& context)
{
    if (!_HasRenderer()) {
        return;
    }
    const std::shared_ptr<const TavikHydraLightingContext> held = context.lock();
    if (!held) {
        TF_CODING_ERROR("Null lighting context");
        return;
    }
    // The lights are converted now and the context is not kept, so a caller who changes it later
    // has to call this again.
    _overlays.SetContextLights(ToLightInputs(*held));
}

void TavikHydraEngine::SetLightingState(const TavikHydraSimpleLightVector& lights,
                                        const TavikHydraSimpleMaterial& material, const GfVec4f& sceneAmbient)
{
    if (!_HasRenderer()) {
        return;
    }
    // One context is made on first use and refilled afterwards. It must be filled before it is
    // passed on, because the other overload converts it at once. An empty light list turns
    // lighting off.
    if (!_lightingContext) {
        _lightingContext = TavikHydraLightingContext::New();
    }
    _lightingContext->SetLights(lights);
    _lightingContext->SetMaterial(material);
    _lightingContext->SetSceneAmbient(sceneAmbient);
    _lightingContext->SetUseLighting(!lights.empty());
    SetLightingState(std::weak_ptr<const TavikHydraLightingContext>(_lightingContext));
}

// ---- Renderer control --------------------------------------------------------------

std::vector<TavikHydraCommandDescriptor> TavikHydraEngine::GetRendererCommandDescriptors() const { return {}; }
// Commands, pausing, stopping and restarting are refused here without asking the renderer.
bool TavikHydraEngine::InvokeRendererCommand(const TfToken&, const VtDictionary&) const { return false; }
bool TavikHydraEngine::IsPauseRendererSupported() const { return false; }
bool TavikHydraEngine::PauseRenderer() { return false; }
bool TavikHydraEngine::ResumeRenderer() { return false; }
bool TavikHydraEngine::IsStopRendererSupported() const { return false; }

bool TavikHydraEngine::StopRenderer()
{
    if (_HasRenderer()) {
        TF_WARN("Stop renderer not supported by HdRenderer");
    }
    return false;
}

bool TavikHydraEngine::RestartRenderer() { return false; }

VtDictionary TavikHydraEngine::GetRenderStats() const
{
    VtDictionary stats;
    if (_HasRenderer()) {
        _table->GetStatistics(_renderer, &stats);
    }
    return stats;
}

// ---- Renderer settings ---------------------------------------------------------------

TavikHydraRendererSettingsList TavikHydraEngine::GetRendererSettingsList() const
{
    TavikHydraRendererSettingsList list;
    std::vector<HdTavikSettingDescriptor> descriptors;
    if (!_HasRenderer() || !_table->GetSettingDescriptors(_renderer, &descriptors)) {
        return list;
    }
    using Kind = TavikHydraRendererSetting::Kind;
    // The type held by the default value decides the kind: true gives Flag, 16 gives Integer, 0.5f
    // gives Float. Other types, double among them, are left out of the list with a warning.
    for (const HdTavikSettingDescriptor& descriptor : descriptors) {
        TavikHydraRendererSetting setting{descriptor.name, descriptor.key, descriptor.defaultValue, Kind::Flag};
        // Refers into setting, so it must not be used after the move at the end of the loop.
        const VtValue& value = setting.defaultValue;
        if (value.IsHolding<bool>()) {
            setting.kind = Kind::Flag;
        } else if (value.IsHolding<int>() || value.IsHolding<unsigned int>()) {
            setting.kind = Kind::Integer;
        } else if (value.IsHolding<float>()) {
            setting.kind = Kind::Float;
        } else if (value.IsHolding<std::string>()) {
            setting.kind = Kind::String;
        } else {
            TF_WARN("Setting '%s' with type '%s' doesn't have a UI implementation...", setting.name.c_str(),
                    value.GetTypeName().c_str());
            continue;
        }
        list.push_back(std::move(setting));
    }
    return list;
}

VtValue TavikHydraEngine::GetRendererSetting(const TfToken& key) const
{
    VtValue value;
    if (_HasRenderer()) {
        _table->GetRenderSetting(_renderer, &key, &value);
    }
    return value;
}

void TavikHydraEngine::SetRendererSetting(const TfToken& key, const VtValue& value)
{
    if (_HasRenderer()) {
        // Invalidates without comparing, so setting the same value again still costs a new frame.
        _frames.Invalidate();
        _table->SetRenderSetting(_renderer, &key, &value);
    }
}

void TavikHydraEngine::_UpdateDomeLightCameraVisibility()
{
    const VtValue value = GetRendererSetting(TfToken("domeLightCameraVisibility"));
    // A missing setting or one that is not a bool counts as visible, which agrees with the value
    // _CreateRenderer starts from; a renderer without the setting is therefore sent nothing.
    const bool wanted = value.IsHolding<bool>() ? value.UncheckedGet<bool>() : true;
    if (wanted != _domeLightCameraVisibility &&
        _table->SetDomeLightCameraVisibility(_renderer, wanted)) {
        // Recorded only once the renderer accepts it, so a refused change is tried again on the
        // next RenderBatch.
        _domeLightCameraVisibility = wanted;
        _frames.Invalidate();
    }
}

// False until PrepareBatch has made a feed and its Update has listed a light.
bool TavikHydraEngine::HasSceneLights() const { return _feed && _feed->HasSceneLights(); }

} // namespace tavik::hydra
