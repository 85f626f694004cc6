// The viewport's renderer choice, per-frame render, read-back upload,
// composite, camera light, viewport guide and frame statistics.

#include "viewport/Viewport.h"

#include "hydra/RendererSettings.h"
#include "hydra/TavikHydraEngine.h"
#include "logging/Logger.h"
#include "render/VulkanDevice.h"
#include "scene/PlaybackState.h"
#include "scene/StageSelection.h"
#include "services/Settings.h"

#include <pxr/tf/errorMark.h>

#include <volk.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavik::ui {

using logging::LogLevel;
using logging::Logger;

namespace {

// Runs the viewport's frame from engine start to composite. RenderContent ensures an engine, gives
// it the size, camera and selection, renders, and then either samples the renderer's own images or
// uploads read-back copies. _CompositeViews puts the chosen views into a descriptor set, and
// RecordRenderCommands draws them with the grid and gizmo, using the matrices saved with that
// frame. _hydraOutputReady joins the two halves: nothing is composited until a frame has set it. A
// successful renderer change drops the old output, the statistics and the cached highlight, so
// none of them outlives its engine.
pxr::TfToken const kPreferredRenderer("HdTavikPlugin");
pxr::TfToken const kFallbackRenderer("HdStormRendererPlugin");
pxr::TfToken const kColorAov("color");
pxr::TfToken const kDepthAov("depth");
constexpr char const* kDefaultRendererKey = "viewport.defaultRenderer";
constexpr double kViewportGuideSize = 500.0;
// Nanoseconds, like the SteadyNow timestamps it is compared with: five seconds of samples are
// kept.
constexpr int64_t kFrameWindowNs = 5'000'000'000;
constexpr int64_t kStatsRefreshNs = 250'000'000;

// Process-wide: each message is logged once until the missing thing returns.
bool gEngineMissingLogged = false;
bool gStageMissingLogged = false;

int64_t SteadyNow()
{
    // The steady clock never runs backwards, so a change of the system time cannot distort the
    // frame durations.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Uploads one read-back image; 0 when there is none or it cannot be used.
uint32_t Upload(render::VulkanDevice& device, uint32_t handle, hydra::TavikHydraAovImage const& image)
{
    if (!image) {
        // The staged image behind the old handle is given up here, so the caller must store the
        // returned 0 in its place.
        device.ReleaseStagedImage(handle);
        return 0;
    }
    return device.UploadStagedImage(handle, image.width, image.height, image.format, image.rowBytes,
                                    image.pixels.data());
}

} // namespace

// ---- Renderer choice ------------------------------------------------------------------

void Viewport::_PopulateRenderers()
{
    // _rendererIds and _rendererNames run in parallel, and _SelectRenderer takes an index into the
    // ids. A plugin without a display name is therefore listed by its id rather than left out.
    _rendererIds = hydra::TavikHydraEngine::GetRendererPlugins();
    _rendererNames.clear();
    for (pxr::TfToken const& id : _rendererIds) {
        std::string name = hydra::TavikHydraEngine::GetRendererDisplayName(id);
        _rendererNames.push_back(name.empty() ? id.GetString() : name);
    }
    _RefreshRendererName();
}

void Viewport::_RefreshRendererName()
{
    // The label falls back in steps: display name, then plugin id, then this generic word when
    // there is no engine or it reports neither.
    _rendererName = "Renderer";
    if (!_engine)
        return;
    pxr::TfToken const id = _engine->GetCurrentRendererId();
    std::string const name = hydra::TavikHydraEngine::GetRendererDisplayName(id);
    if (!name.empty())
        _rendererName = name;
    else if (!id.IsEmpty())
        _rendererName = id.GetString();
}

void Viewport::_ApplyRendererSettings()
{
    _settingsGeneration = app::Settings::Get().Generation();
    if (_engine)
        app::renderer_settings::ApplyToEngine(*_engine, _rendererId);
}

void Viewport::_EnsureEngine()
{
    // The UI renderer has no Hgi to lend: its started device stands for it
    // and is lent to the renderer (TavikHydraDriver), which draws on it.
    if (_engine || _engineStartFailed || !_device || !_device->GetProvidedDevice())
        return;
    // Cleared once per start, so that the failures of the candidates below add up to one message
    // with a line for each.
    _engineMessage.clear();
    _PopulateRenderers();
    // Tried in order: the renderer that was active before, the one from the settings if it is
    // installed, then the built-in preference. The first that starts ends the search, and the
    // fallback comes after them all.
    std::vector<pxr::TfToken> candidates;
    if (!_rendererId.IsEmpty())
        candidates.push_back(_rendererId);
    std::string const preferred = app::Settings::Get().GetString(kDefaultRendererKey, "");
    if (!preferred.empty()) {
        pxr::TfToken const id(preferred);
        if (std::find(_rendererIds.begin(), _rendererIds.end(), id) != _rendererIds.end())
            candidates.push_back(id);
        else
            Logger::Log("Default renderer " + preferred + " is not installed; using the fallback", LogLevel::Warning);
    }
    candidates.push_back(kPreferredRenderer);
    for (pxr::TfToken const& id : candidates)
        if (_ActivateRenderer(id))
            return;
    // If the fallback is not in the plugin list, an empty id goes to the engine. The start then
    // counts as a success only if the engine reports a renderer of its own choosing.
    bool const haveFallback = std::find(_rendererIds.begin(), _rendererIds.end(), kFallbackRenderer) != _rendererIds.end();
    // A failed start is not retried every frame (each try would log its
    // errors again and flood the log); a new stage, new render resources or
    // a settings change try again.
    _engineStartFailed = !_ActivateRenderer(haveFallback ? kFallbackRenderer : pxr::TfToken());
}

bool Viewport::_ActivateRenderer(pxr::TfToken const& id)
{
    // Errors raised from here on are collected by the mark, so a failed start can give the
    // renderer's own reasons. It has to exist before the engine is built.
    pxr::TfErrorMark mark;
    render::ProvidedDevice const* provided = _device ? _device->GetProvidedDevice() : nullptr;
    hydra::TavikHydraDriver driver;
    if (provided) {
        driver.instance = provided->instance;
        driver.physicalDevice = provided->physicalDevice;
        driver.device = provided->device;
        driver.queueFamilyIndex = provided->graphicsFamily;
        driver.queue = provided->graphicsQueue;
        driver.getInstanceProcAddr = vkGetInstanceProcAddr;
        driver.enabledExtensions = provided->enabledExtensions;
        driver.enabledFeatures = provided->enabledFeatures;
    }
    // The new engine is built in a local variable. If it fails, the engine already running keeps
    // its output, id and settings, and the viewport goes on with it.
    auto engine = std::make_unique<hydra::TavikHydraEngine>(id, provided ? &driver : nullptr, true);
    if (engine->GetCurrentRendererId().IsEmpty()) {
        std::string reason = "Renderer creation failed";
        for (auto it = mark.GetBegin(); it != mark.GetEnd(); ++it)
            reason += "\n" + it->GetCommentary();
        // Errors still pending when the mark goes away would be reported again by Tf. They are
        // already in the reason text, so they are cleared.
        mark.Clear();
        std::string const line = "Cannot activate Hydra renderer " + id.GetString() + ": " + reason;
        Logger::Log(line, LogLevel::Error);
        // One line per failure, joined by line breaks, which Draw splits again. Draw shows the
        // text only while there is no engine.
        _engineMessage += (_engineMessage.empty() ? "" : "\n") + line;
        return false;
    }
    engine->SetEnablePresentation(false);
    engine->SetRendererAov(kColorAov);
    // The composite's descriptor set can refer to images of the old engine, so it is dropped
    // before the assignment below destroys that engine.
    _ClearHydraOutput(_device);
    _engine = std::move(engine);
    _engineMessage.clear();
    // Read back from the engine, because the requested id may have been empty. The settings calls
    // below need the real one.
    _rendererId = _engine->GetCurrentRendererId();
    _ResetFrameStats();
    app::renderer_settings::PublishDescriptors(_rendererId, _engine->GetRendererSettingsList());
    _ApplyRendererSettings();
    // Forgets what the old engine was told, so that _UpdateHydraSelection sends a non-empty
    // selection to the new one.
    _hydraSelection.clear();
    _RefreshRendererName();
    Logger::Log("Active Hydra renderer: " + _rendererId.GetString(), LogLevel::Info);
    return true;
}

void Viewport::_SelectRenderer(int index)
{
    if (!_device || index < 0 || index >= int(_rendererIds.size()))
        return;
    // Choosing the active renderer again does nothing while its engine runs. Without an engine the
    // same choice is a new attempt to start it.
    if (_engine && _rendererIds[index] == _rendererId)
        return;
    _ActivateRenderer(_rendererIds[index]);
}

void Viewport::_ClearHydraOutput(render::VulkanDevice* device)
{
    // The set can only be freed through a device, but the handle is reset either way.
    // _CompositeViews allocates a new set when it finds the handle null.
    if (device && _compositeDescriptorSet)
        device->FreeDescriptorSet(_compositeDescriptorSet);
    _compositeDescriptorSet = VK_NULL_HANDLE;
    _hydraOutputReady = false;
}

// ---- Scene prims of the engine ---------------------------------------------------------

bool Viewport::_StageHasSceneLights() const
{
    // The feed lists the stage with instance proxies and notes every prim
    // with the light API; asking it costs nothing per frame, where a walk
    // here would visit every prim. Asked after the frame's PrepareBatch.
    return GetStage() && _engine && _engine->HasSceneLights();
}

void Viewport::_UpdateCameraLight()
{
    // Needs an engine, since both branches call it. RenderContent has checked for one before it
    // gets here.
    if (_StageHasSceneLights())
        _engine->SetCameraLightVisible(false);
    else
        _SyncCameraLight();
}

hydra::TavikHydraCameraLight Viewport::GetCameraLight() const
{
    // Sized by the orbit distance, not the framed range: the light at the
    // pivot stays the same as the camera zooms.
    double const s = _camera.distance;
    hydra::TavikHydraCameraLight light;
    pxr::GfMatrix4d offset(1.0);
    offset.SetTranslate(pxr::GfVec3d(0.0, 0.03 * s, 0.0));
    // Gf matrices act on row vectors, so the offset applies first, in camera space, and the
    // inverse view then takes it to the world. The light thus sits slightly above the eye and
    // turns with the camera.
    light.transform = offset * _viewMatrix.GetInverse();
    light.radius = float(0.005 * s);
    // Light falls off with the square of the distance, so the intensity grows with the square to
    // cancel it at the pivot. A distance of 10 gives intensity 100, radius 0.05 and an offset of
    // 0.3.
    light.intensity = float(s * s);
    light.coneAngle = 45.0f;
    light.coneSoftness = 0.25f;
    return light;
}

void Viewport::_SyncCameraLight() { _engine->SetCameraLight(GetCameraLight(), true); }

void Viewport::_UpdateViewportGuide() { _engine->SetViewportGuide(kViewportGuideSize, true); }

// ---- Frame -----------------------------------------------------------------------------

void Viewport::RenderContent(render::VulkanDevice& device)
{
    // Stored first, because _EnsureEngine and _ActivateRenderer take the device from this member.
    _device = &device;
    _EnsureEngine();
    if (!_engine) {
        if (!gEngineMissingLogged)
            Logger::Log("RenderContent: hydra engine is null", LogLevel::Error);
        gEngineMissingLogged = true;
        return;
    }
    gEngineMissingLogged = false;
    usd::Stage const stage = GetStage();
    if (!stage) {
        if (!gStageMissingLogged)
            Logger::Log("RenderContent: no stage loaded", LogLevel::Info);
        gStageMissingLogged = true;
        return;
    }
    gStageMissingLogged = false;

    // A collapsed panel reports zero. At least one pixel keeps the buffer size, the framing and
    // the projection's aspect ratio valid.
    uint32_t const width = std::max(1u, GetWidth());
    uint32_t const height = std::max(1u, GetHeight());
    _engine->SetRenderBufferSize(pxr::GfVec2i(int(width), int(height)));
    hydra::TavikHydraFraming framing;
    framing.displayWindow = pxr::GfRange2f(pxr::GfVec2f(0.0f), pxr::GfVec2f(float(width), float(height)));
    framing.dataWindow = pxr::GfRect2i(pxr::GfVec2i(0), int(width), int(height));
    _engine->SetFraming(framing);
    _engine->SetWindowPolicy(hydra::TavikHydraWindowPolicy::MatchVertically);
    if (!_cameraFramed)
        _ResetCameraToStage();
    _UpdateViewportGuide();
    // Set before the drag and gizmo steps below, since the gizmo's size is computed from both
    // matrices. Picks and hit tests between frames also read the values stored here.
    _viewMatrix = _camera.ViewMatrix();
    _projectionMatrix = _camera.ProjectionMatrix(width, height);
    _engine->SetCameraState(_viewMatrix, _projectionMatrix);
    // The pending drag is authored first, so that the gizmo is placed on the moved prims and
    // PrepareBatch feeds the edited stage in the same frame.
    _ApplyPendingTransformDrag();
    _UpdateHydraSelection();
    _UpdateTransformGizmo();

    hydra::TavikHydraRenderParams params;
    params.showGuides = true;
    params.highlightSelection = !scene::GetStageSelectedPrimPaths(stage).empty();
    params.colorCorrectionMode = pxr::TfToken("sRGB");
    if (GetPlaybackState())
        params.frame = usd::TimeCode(GetPlaybackState()->currentFrame);
    // The stage is fed first, so that whether it has lights of its own is
    // this frame's answer.
    usd::Prim const root = stage.GetPseudoRoot();
    _engine->PrepareBatch(root, params);
    _UpdateCameraLight();
    _engine->RenderBatch({root.GetPath()}, params);
    uint64_t const frame = _engine->GetRenderedFrameCount();
    // An unchanged count means the engine drew nothing new. The ready flag is tested as well
    // because a new engine's count could happen to equal the stored one, and after a renderer
    // change there is no output to keep.
    bool const newFrame = !_hydraOutputReady || frame != _stagedFrame;
    _stagedFrame = frame;
    // On the UI renderer's device the renderer's own images are sampled;
    // their layout is handed back after every UI frame, so they are taken
    // again each time.
    if (_CompositeRendererImages(device, newFrame)) {
        if (newFrame && _showFrameStats)
            _RecordFrameTime();
        return;
    }
    // Nothing the frame depends on changed: the staged images still hold it.
    if (!newFrame)
        return;

    // The renderer's frame comes back in memory; it is staged into the UI
    // renderer's own images, which the composite samples.
    _hydraOutputReady = false;
    // Read-back images and the renderer's own images have opposite row orders.
    // _CompositeRendererImages sets this to true, and the composite gets the flag with its
    // parameters.
    _rowsFromBottom = false;
    _colorImage = Upload(device, _colorImage, _engine->GetAovTexture(kColorAov));
    VkImageView const colorView = device.GetStagedImageView(_colorImage);
    if (!colorView) {
        // Without colour there is nothing to show, so the whole output is dropped. A missing depth
        // image costs only the depth-based part of the composite, so depth is uploaded after
        // colour has succeeded.
        _ClearHydraOutput(&device);
    } else {
        _depthImage = Upload(device, _depthImage, _engine->GetAovTexture(kDepthAov));
        _CompositeViews(device, colorView, device.GetStagedImageView(_depthImage), true);
    }
    if (_showFrameStats)
        _RecordFrameTime();
}

bool Viewport::_CompositeRendererImages(render::VulkanDevice& device, bool newFrame)
{
    pxr::HdTavikAovImageInfo color;
    if (!_engine->GetAovDeviceImage(kColorAov, &color)) {
        // This runs on each frame, so a refusal is logged only when its reason differs from the
        // last one. A success empties the stored reason, and a later refusal is then logged anew.
        if (color.reason != _rendererImageRefusal) {
            Logger::Log("Viewport: the renderer's frames come through the CPU: " + color.reason, LogLevel::Info);
            _rendererImageRefusal = color.reason;
        }
        return false;
    }
    _rendererImageRefusal.clear();
    VkImageView const colorView = device.PrepareExternalImage(color.image, color.layout, color.view, color.aspect);
    // A false return, here as above, sends RenderContent on to the read-back path.
    if (!colorView)
        return false;
    pxr::HdTavikAovImageInfo depth;
    // Depth is optional: a null view is passed on, and _CompositeViews deals with it.
    VkImageView depthView = VK_NULL_HANDLE;
    if (_engine->GetAovDeviceImage(kDepthAov, &depth))
        depthView = device.PrepareExternalImage(depth.image, depth.layout, depth.view, depth.aspect);
    // Images staged by an earlier read-back are no longer shown.
    device.ReleaseStagedImage(_colorImage);
    device.ReleaseStagedImage(_depthImage);
    // The handles were just released. Zeroing them keeps a later read-back from passing them to
    // the device again.
    _colorImage = 0;
    _depthImage = 0;
    _rowsFromBottom = true;
    _CompositeViews(device, colorView, depthView, newFrame);
    return true;
}

void Viewport::_CompositeViews(render::VulkanDevice& device, VkImageView colorView, VkImageView depthView,
                               bool newFrame)
{
    _hasDepthOutput = depthView != VK_NULL_HANDLE;
    if (!_hasDepthOutput) {
        if (!_noDepthWarned)
            Logger::Log("Viewport: renderer provides no depth AOV; ground grid disabled", LogLevel::Warning);
        _noDepthWarned = true;
        // The descriptor set takes two views, so colour fills the depth slot. _hasDepthOutput is
        // already false and tells the composite that the slot holds no depth.
        depthView = colorView;
    }
    if (!_compositeDescriptorSet)
        _compositeDescriptorSet = device.AllocateViewportDescriptorSet();
    device.UpdateViewportDescriptor(_compositeDescriptorSet, colorView, depthView);
    if (newFrame) {
        // The composite's grid and gizmo follow the camera the frame was drawn with.
        _compositeViewMatrix = _viewMatrix;
        _compositeProjectionMatrix = _projectionMatrix;
    }
    _hydraOutputReady = true;
}

uint64_t Viewport::GetRenderedFrameCount() const { return _engine ? _engine->GetRenderedFrameCount() : 0; }

pxr::VtDictionary Viewport::GetRenderStats() const { return _engine ? _engine->GetRenderStats() : pxr::VtDictionary(); }

void Viewport::RecordRenderCommands(render::VulkanDevice& device)
{
    if (_hydraOutputReady && _compositeDescriptorSet) {
        VkCommandBuffer const buffer = GetCommandBuffer();
        VkViewport const viewport = GetViewport();
        VkRect2D const scissor = GetScissor();
        vkCmdSetViewport(buffer, 0, 1, &viewport);
        vkCmdSetScissor(buffer, 0, 1, &scissor);
        render::ViewportCompositeParams params;
        params.camera = render::BuildCameraRayFrame(_compositeViewMatrix, _compositeProjectionMatrix);
        params.hasDepth = _hasDepthOutput;
        params.contentScale = std::max(1.0f, GetContentScale());
        params.param0 = 1.0f;
        params.param1 = 1.0f;
        params.grid = true;
        params.rowsFromBottom = _rowsFromBottom;
        if (_gizmoVisible && _gizmoSize > 0.0) {
            params.gizmoTool = _activeTool == ViewportTool::Select ? 0 : int(_activeTool);
            // The gizmo is passed relative to the camera, and the subtraction is done in double
            // before narrowing. A centre at 100000000.25 and a camera at 100000000 differ by 0.25,
            // which float coordinates of that size could not express.
            pxr::GfVec3d const cameraPosition = _compositeViewMatrix.GetInverse().ExtractTranslation();
            pxr::GfVec3d const offset = _gizmoCenter - cameraPosition;
            params.gizmoCenter = {float(offset[0]), float(offset[1]), float(offset[2])};
            params.gizmoSize = float(_gizmoSize);
            // During a drag the dragged axis stays highlighted, even when the cursor passes over
            // another handle.
            TransformAxis const axis = _transformDragActive ? _dragAxis : _hoverAxis;
            // -1 stands for no single axis, which covers both None and Free.
            params.gizmoAxis = axis == TransformAxis::X ? 0 : axis == TransformAxis::Y ? 1 : axis == TransformAxis::Z ? 2 : -1;
        }
        device.RecordViewportComposite(buffer, _compositeDescriptorSet, params);
    }
    // Recorded after the composite, so what the panel draws lands on top of the image.
    Panel::RecordRenderCommands(device);
}

void Viewport::Draw()
{
    Panel::Draw();
    // Without an engine the reason stands where the image would be.
    if (!_engine && !_engineMessage.empty()) {
        float const top = GetContentTop() + 12.0f;
        std::string_view text = _engineMessage;
        float y = top;
        while (!text.empty()) {
            // For the last line find returns npos: substr then takes the whole rest, and the text
            // becomes empty, which ends the loop.
            size_t const end = text.find('\n');
            DrawText(text.substr(0, end), 12.0f, y, 13.0f, render::Color{0.95f, 0.55f, 0.45f, 1.0f},
                     render::Font::Ui);
            y += 18.0f;
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
    }
}

// ---- Frame statistics -------------------------------------------------------------------

void Viewport::_ResetFrameStats()
{
    _frameSamples.clear();
    _frameStatsStarted = false;
    _lastStatsUpdate = 0;
    // A current rate of zero also lets the next sample past the refresh limit in _RecordFrameTime,
    // so new figures appear at once.
    _currentFps = _averageFps = _p95Fps = 0.0;
}

void Viewport::_RecordFrameTime()
{
    int64_t const now = SteadyNow();
    // A duration needs two timestamps, so the first call only sets the starting point and adds no
    // sample.
    if (!_frameStatsStarted) {
        _lastFrameTime = _lastStatsUpdate = now;
        _frameStatsStarted = true;
        return;
    }
    double const dt = double(now - _lastFrameTime) / 1e9;
    _lastFrameTime = now;
    if (dt <= 0.0)
        return;
    _frameSamples.push_back({now, dt});
    // Samples are added in time order, so the oldest are at the front and the loop can stop at the
    // first one inside the window.
    while (!_frameSamples.empty() && _frameSamples.front().time < now - kFrameWindowNs)
        _frameSamples.pop_front();
    // The figures change at most every quarter of a second so that they stay readable. Samples are
    // still collected in between.
    if (now - _lastStatsUpdate < kStatsRefreshNs && _currentFps > 0.0)
        return;
    _lastStatsUpdate = now;
    _currentFps = 1.0 / dt;
    std::vector<double> durations;
    durations.reserve(_frameSamples.size());
    double sum = 0.0;
    for (FrameSample const& sample : _frameSamples) {
        durations.push_back(sample.seconds);
        sum += sample.seconds;
    }
    if (durations.empty()) {
        _averageFps = 0.0;
        return;
    }
    // Frames divided by total time, not the mean of the single rates: durations of 0.01 and 0.03
    // seconds give 2 / 0.04 = 50, while averaging 100 and 33 would flatter the result.
    _averageFps = sum > 0.0 ? double(durations.size()) / sum : 0.0;
    // The rank counts from 1, hence the k - 1 below. For 30 samples it is ceil(28.5) = 29, the
    // second longest duration, and for one sample it is 1. The list is not empty here, so k - 1
    // cannot wrap around.
    size_t const k = size_t(std::ceil(0.95 * double(durations.size())));
    // Only the element at that rank has to be in its sorted place, which is cheaper than a full
    // sort.
    std::nth_element(durations.begin(), durations.begin() + (k - 1), durations.end());
    // Taken from a long duration, so this is a low rate: about 95 percent of the frames in the
    // window were at least this fast.
    _p95Fps = 1.0 / durations[k - 1];
}

} // namespace tavik::ui
