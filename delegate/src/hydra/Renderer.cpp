/*
 * Turns the host's task lists into engine frames, picks and presents. An execution runs the scene
 * update, captures a newly current OpenGL context, settles the output encoding and then takes the
 * tasks in order. A render takes a snapshot, makes the engine adapter and the buffers, syncs the
 * scene, fills one frame request and draws. It leaves behind the AOV paths, prim ids and
 * convergence flag that presents, AOV reads and id lookups use, so those show the render before
 * them. Buffers are made through the adapter and must be dropped before it.
 */
#include "Renderer.h"

#include "DrawParams.h"
#include "EngineAdapter.h"
#include "EngineReports.h"
#include "FrameCamera.h"
#include "HostDeviceContext.h"
#include "Session.h"

#include <vynengine/Renderer.h>

#include <pxr/gf/vec4f.h>
#include <pxr/tf/diagnostic.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

namespace pxr {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so a change of the system time cannot make a timing negative.
double _MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The four tokens are built on first use, which keeps them independent of the order in which
// static objects of other sources are made.
TfToken const& _Color()
{
    static TfToken const token("color");
    return token;
}
TfToken const& _Depth()
{
    static TfToken const token("depth");
    return token;
}
TfToken const& _PrimId()
{
    static TfToken const token("primId");
    return token;
}
TfToken const& _InstanceId()
{
    static TfToken const token("instanceId");
    return token;
}

// All internal buffers share one root, by which _ConfigureRenderBuffers recognises and keeps them;
// "depth" gives /tavikInternalAov/depth. The root is spelled out there too, so change both
// together.
SdfPath _InternalPath(TfToken const& aovName)
{
    return SdfPath("/tavikInternalAov").AppendChild(aovName);
}

// Closes the host's frame bracket however the execution leaves.
class _FrameBracket final {
public:
    // Keeps a reference to `end`, not a copy: the function must outlive the bracket, as the
    // renderer's member does for the length of one _Execute.
    _FrameBracket(std::function<void()> const& start, std::function<void()> const& end) : _end(end)
    {
        if (start) {
            start();
        }
    }
    ~_FrameBracket()
    {
        if (_end) {
            _end();
        }
    }
    // A copy would call `end` a second time.
    _FrameBracket(_FrameBracket const&) = delete;
    _FrameBracket& operator=(_FrameBracket const&) = delete;

private:
    std::function<void()> const& _end;
};

} // namespace

// The format doubles as a filter: _ConfigureRenderBuffers gives no buffer to a binding whose name
// ends in the empty descriptor. An id of -1 means no prim, since _Render records ids from 0
// upwards.
HdTavikAovDescriptor HdTavikGetDefaultAovDescriptor(TfToken const& aovName)
{
    if (aovName == _Color()) {
        return {HdTavikAovFormat::UNorm8Vec4, VtValue(GfVec4f(0.08f, 0.09f, 0.11f, 1.0f))};
    }
    if (aovName == _Depth()) {
        return {HdTavikAovFormat::Float32, VtValue(1.0f)};
    }
    if (aovName == _PrimId() || aovName == _InstanceId()) {
        return {HdTavikAovFormat::Int32, VtValue(-1)};
    }
    return {};
}

vynengine::CullStyle HdTavikEngineCullStyle(int32_t hydraCullStyle)
{
    // The cast relies on the engine numbering its styles as Hydra does. The range test comes
    // first, so -1 or 5 cannot become a value without an enumerator.
    return hydraCullStyle >= 0 && hydraCullStyle <= 4 ? static_cast<vynengine::CullStyle>(hydraCullStyle)
                                                      : vynengine::CullStyle::NoOpinion;
}

GfVec4f HdTavikAovClearValue(std::vector<HdTavikAovBinding> const& bindings, TfToken const& aovName)
{
    for (HdTavikAovBinding const& binding : bindings) {
        if (binding.aovName != aovName) {
            continue;
        }
        // A value of another type passes all four tests and the loop goes on, so a later binding
        // of the same name may still supply one.
        VtValue const& value = binding.clearValue;
        if (value.IsHolding<GfVec4f>()) {
            return value.UncheckedGet<GfVec4f>();
        }
        if (value.IsHolding<GfVec4d>()) {
            return GfVec4f(value.UncheckedGet<GfVec4d>());
        }
        // A single number fills all four components, because _Render reads depth and ids from
        // component 0 alone. A depth of 0.5 gives (0.5, 0.5, 0.5, 0.5).
        if (value.IsHolding<float>()) {
            float const v = value.UncheckedGet<float>();
            return GfVec4f(v, v, v, v);
        }
        if (value.IsHolding<int>()) {
            float const v = static_cast<float>(value.UncheckedGet<int>());
            return GfVec4f(v, v, v, v);
        }
    }
    // The depth default sits in component 0, where 1 is the host's far end.
    if (HdTavikAovHasDepthSemantic(aovName)) {
        return GfVec4f(1.0f, 0.0f, 0.0f, 0.0f);
    }
    if (aovName == _PrimId() || aovName == _InstanceId()) {
        return GfVec4f(-1.0f);
    }
    // The same colour as in HdTavikGetDefaultAovDescriptor; the two must be changed together.
    return GfVec4f(0.08f, 0.09f, 0.11f, 1.0f);
}

GfVec3i HdTavikRenderSize(HdTavikRenderTask const& task, HdTavikRenderSettingsData const* settings)
{
    if (task.dataWindow) {
        GfVec4i const& w = *task.dataWindow;
        // Both corners belong to the window, hence the added 1: (0, 0, 1919, 1079) gives 1920 x
        // 1080. A window whose maximum lies below its minimum is passed over and the viewport is
        // tried.
        if (w[2] >= w[0] && w[3] >= w[1]) {
            return GfVec3i(w[2] - w[0] + 1, w[3] - w[1] + 1, 1);
        }
    }
    // Fractions are cut off, not rounded: 800.7 gives 800. The viewport's origin plays no part in
    // the size.
    if (task.viewport[2] > 0.0 && task.viewport[3] > 0.0) {
        return GfVec3i(static_cast<int>(task.viewport[2]), static_cast<int>(task.viewport[3]), 1);
    }
    if (settings && settings->resolution[0] > 0 && settings->resolution[1] > 0) {
        return GfVec3i(settings->resolution[0], settings->resolution[1], 1);
    }
    return GfVec3i(256, 256, 1);
}

// Adds to the two sets without clearing them, so the caller hands in empty ones. Visibility,
// collection and render tags must all agree before a path is added.
void HdTavikFrameDrawSets(HdTavikSceneSnapshot const& snapshot, HdTavikCollection const& collection,
                          std::vector<TfToken> const& renderTags, std::set<std::string>* meshPaths,
                          std::set<std::string>* curvePaths)
{
    auto tagged = [&](TfToken const& purpose) { return HdTavikRenderTagsInclude(renderTags, purpose); };
    for (auto const& [key, mesh] : snapshot.meshes) {
        // A mesh's key may differ from the prim it stands for. The collection is asked about the
        // prim, but the set receives the key.
        SdfPath const& prim = mesh.primPath.IsEmpty() ? key : mesh.primPath;
        if (mesh.visible && HdTavikCollectionIncludes(collection, prim) && tagged(mesh.purpose)) {
            // The end is a hint: paths that arrive in string order are added without a search, and
            // others still land in the right place.
            meshPaths->insert(meshPaths->end(), key.GetString());
        }
    }
    for (auto const& [key, curve] : snapshot.curves) {
        if (curve.visible && HdTavikCollectionIncludes(collection, key) && tagged(curve.purpose)) {
            curvePaths->insert(curvePaths->end(), key.GetString());
        }
    }
}

// No engine is made here; the first render or pick does that through _EnsureAdapter, so a host can
// still call AttachOpenGLHost beforehand at no cost.
HdTavikRenderer::HdTavikRenderer(std::filesystem::path resources, HdTavikRendererCreateInfo const* host)
    : _resources(std::move(resources)), _session(std::make_shared<HdTavikSession>()),
      _glHost(std::make_unique<HdTavikGLHost>())
{
    HdTavikRouteEngineReportsToTf();
    if (host) {
        _host = *host;
        // The caller's feature chain lasts only through this call; the engine
        // adapter comes with the first frame.
        _hostFeatures = HdTavikHostDeviceFeatures::Copy(host->enabledDeviceFeatures);
        // The struct copied above still holds the caller's pointer. It is replaced by the chain
        // inside _hostFeatures, which lives as long as _host, or by null when Copy returned
        // nothing.
        _host->enabledDeviceFeatures = _hostFeatures ? _hostFeatures->Chain() : nullptr;
    }
}

HdTavikRenderer::~HdTavikRenderer()
{
    // Comes first because its callback walks _renderBuffers and it is called through _glHost, so
    // both must still exist.
    _ResetGLResources();
    // Buffers hold engine images: they go before the adapter and its device.
    _renderBuffers.clear();
    _glHost.reset();
    _engineAdapter.reset();
}

void HdTavikRenderer::SetHostFrameBracket(std::function<void()> start, std::function<void()> end)
{
    _hostFrameStart = std::move(start);
    _hostFrameEnd = std::move(end);
}

// insert reports true for a new key alone. All warnings share this set, which is why settings and
// allocations put a prefix before their keys. It is never cleared, so a warning stays silent for
// the rest of the renderer's life.
void HdTavikRenderer::_WarnOnce(std::string const& key, std::string const& text)
{
    if (_warnedKeys.insert(key).second) {
        TF_WARN("%s", text.c_str());
    }
}

void HdTavikRenderer::Execute(std::vector<HdTavikTask> const& tasks)
{
    // Catches what fails outside the single tasks, such as the scene update or the context
    // capture. The rest of the list is then not run, whereas a failing task is caught inside
    // _Execute and the next one follows.
    try {
        _Execute(tasks);
    } catch (std::exception const& error) {
        TF_RUNTIME_ERROR("TAVIK engine rendering failed: %s", error.what());
    } catch (...) {
        TF_RUNTIME_ERROR("TAVIK engine rendering failed: %s", "an exception of unknown type");
    }
}

void HdTavikRenderer::_Execute(std::vector<HdTavikTask> const& tasks)
{
    auto const start = Clock::now();
    // Runs before any snapshot is taken, so changes flushed here reach this execution's frames and
    // picks. It also runs ahead of the host's frame bracket.
    if (_sceneUpdate) {
        _sceneUpdate();
    }
    _sceneUpdateMs = _MsSince(start);

    bool const hasGL = _openGLHost && HdTavikGLContext::HasCurrent();
    // Captures when nothing is held yet or another context has become current. The buffers' GL
    // textures are cleared first, since OpenGL objects belong to the context, or share group, they
    // were made in.
    if (hasGL && (!_glHost->GetContext() || !_glHost->GetContext()->IsCurrent())) {
        _ResetGLResources();
        _glHost->CaptureContext();
    }

    _FrameBracket const bracket(_hostFrameStart, _hostFrameEnd);
    // Gathered first, so a colour correction listed after the render task
    // still decides that frame's encoding.
    _srgbOutput = false;
    // Each correction overwrites the flag, so the last one decides: "sRGB" followed by an unknown
    // mode gives no sRGB encoding. A list without a correction leaves it false.
    for (HdTavikTask const& task : tasks) {
        if (auto const* correction = std::get_if<HdTavikColorCorrectionTask>(&task)) {
            std::string const& mode = correction->mode.GetString();
            _srgbOutput = mode == "sRGB" || mode == "openColorIO";
            if (mode == "openColorIO") {
                _WarnOnce("openColorIO", "HdTavik approximates OpenColorIO color correction with sRGB encoding");
            }
        }
    }
    // Colour corrections match no branch here, as the loop above has already dealt with them.
    for (HdTavikTask const& task : tasks) {
        try {
            if (auto const* render = std::get_if<HdTavikRenderTask>(&task)) {
                _Render(*render);
            } else if (auto const* pick = std::get_if<HdTavikPickTask>(&task)) {
                _Pick(*pick);
            } else if (auto const* present = std::get_if<HdTavikPresentTask>(&task)) {
                _Present(*present, hasGL);
            } else if (auto const* other = std::get_if<HdTavikOtherTask>(&task)) {
                _WarnOnce(other->typeName, "HdTavik does not yet implement task parameters " + other->typeName);
            }
        } catch (std::exception const& error) {
            TF_RUNTIME_ERROR("TAVIK engine rendering failed: %s", error.what());
        } catch (...) {
            TF_RUNTIME_ERROR("TAVIK engine rendering failed: %s", "an exception of unknown type");
        }
    }
}

void HdTavikRenderer::AttachOpenGLHost()
{
    if (_openGLHost) {
        return;
    }
    _openGLHost = true;
    // Without an adapter the flag alone is enough, because _EnsureAdapter passes it on when it
    // makes one.
    if (!_engineAdapter) {
        return;
    }
    // Buffers hold engine images: they go before the adapter and its device.
    _ResetGLResources();
    _renderBuffers.clear();
    _taskAovPaths.clear();
    _frameAovPaths.clear();
    _engineAdapter.reset();
    // The images are gone and the path maps are empty, so GetAovBuffer finds nothing and the host
    // must not take the frame for finished until a new render has run.
    _converged = false;
}

void HdTavikRenderer::_EnsureAdapter()
{
    if (!_engineAdapter) {
        // The adapter gets a pointer into _host, or null when the host gave no device. _resources
        // and _openGLHost are read at this moment, so a later change of the flag needs a new
        // adapter.
        _engineAdapter = std::make_unique<HdTavikEngineAdapter>(_resources, _host ? &*_host : nullptr, _openGLHost);
    }
}

void HdTavikRenderer::_Present(HdTavikPresentTask const& task, bool hasGL)
{
    // A present that cannot apply is skipped without a message and leaves the convergence flag
    // alone.
    if (!task.params.enabled || task.params.dstApi != TfToken("OpenGL") || !hasGL || !_glHost->GetContext() ||
        !_engineAdapter) {
        return;
    }
    // Looks among the AOVs the last render task bound, not among the internal ones. An AOV that
    // was not bound, or a render that gave up early, yields null.
    auto buffer = [this](TfToken const& aov) {
        auto const it = _taskAovPaths.find(aov.GetString());
        return it == _taskAovPaths.end() ? nullptr : GetRenderBuffer(it->second);
    };
    try {
        HdTavikRenderBuffer* const depth = task.withDepth ? buffer(_Depth()) : nullptr;
        // When the GL host reports that it did not present, the frame counts as unfinished, even
        // if the render had just converged.
        if (!_glHost->Present(task.params, buffer(_Color()), depth, _engineAdapter->GetContext())) {
            _converged = false;
        }
    } catch (std::exception const& error) {
        TF_RUNTIME_ERROR("TAVIK presentation failed: %s", error.what());
    }
}

void HdTavikRenderer::_ResetGLResources()
{
    // Clears the GL textures but leaves the buffers in the map. The callback must find every entry
    // alive, so callers run this before they clear _renderBuffers.
    _glHost->ResetContext([this] {
        for (auto const& [path, buffer] : _renderBuffers) {
            buffer->ClearGLTextures();
        }
    });
}

// Needs the adapter to exist, since a new buffer takes a reference to it. The map owns the buffer
// through a pointer, so the returned address holds while other paths are added or erased.
HdTavikRenderBuffer* HdTavikRenderer::_FindOrCreateBuffer(SdfPath const& path, TfToken const& aovName)
{
    std::unique_ptr<HdTavikRenderBuffer>& buffer = _renderBuffers[path];
    if (!buffer) {
        buffer = std::make_unique<HdTavikRenderBuffer>(*_engineAdapter, path, aovName);
    }
    return buffer.get();
}

void HdTavikRenderer::_ConfigureRenderBuffers(HdTavikRenderTask const& task, HdTavikRenderSettingsData const* settings)
{
    GfVec3i const size = HdTavikRenderSize(task, settings);
    std::shared_ptr<HdTavikGLContext> const& captured = _glHost->GetContext();
    // OpenGL calls act on the current context, so a captured one that is not current now is passed
    // on as none.
    std::shared_ptr<HdTavikGLContext> const glContext =
        captured && captured->IsCurrent() ? captured : std::shared_ptr<HdTavikGLContext>();
    // Bound buffers the task no longer names go; internal ones stay.
    SdfPath const internalRoot("/tavikInternalAov");
    for (auto it = _renderBuffers.begin(); it != _renderBuffers.end();) {
        bool const bound = std::any_of(task.aovBindings.begin(), task.aovBindings.end(), [&](auto const& binding) {
            return binding.renderBufferPath == it->first;
        });
        // erase returns the following entry; stepping on from an erased iterator would be
        // undefined.
        it = it->first.HasPrefix(internalRoot) || bound ? std::next(it) : _renderBuffers.erase(it);
    }
    auto allocate = [&](HdTavikRenderBuffer* buffer, GfVec3i const& dims, HdTavikAovFormat format, bool ms) {
        if (buffer->Allocate(dims, format, ms, glContext)) {
            return;
        }
        // Once per AOV and size: a refused size would otherwise warn every frame.
        std::string const key = "allocate " + buffer->GetAovName().GetString() + " " + std::to_string(dims[0]) +
                                "x" + std::to_string(dims[1]) + "x" + std::to_string(dims[2]) + " " +
                                std::to_string(static_cast<int>(format)) + (ms ? " ms" : "");
        _WarnOnce(key, "HdTavik could not allocate AOV " + buffer->GetAovName().GetString());
    };
    for (HdTavikAovBinding const& binding : task.aovBindings) {
        HdTavikAovDescriptor const descriptor = HdTavikGetDefaultAovDescriptor(binding.aovName);
        // Such a binding gets no buffer even if the host described one, and _Render passes over it
        // when no buffer lies at its path.
        if (descriptor.format == HdTavikAovFormat::Invalid) {
            continue;
        }
        // The host's size and format override the defaults one by one: a binding with a format but
        // no dimensions still takes the render size.
        GfVec3i const dims = binding.dimensions.value_or(size);
        HdTavikAovFormat const format = binding.format.value_or(descriptor.format);
        allocate(_FindOrCreateBuffer(binding.renderBufferPath, binding.aovName), dims, format, binding.multiSampled);
    }
    // The engine draws into all four AOVs every frame, so those the task left out get an internal
    // buffer. A task that binds colour alone has internal primId, instanceId and depth buffers of
    // the render size.
    for (TfToken const& aov : {_Color(), _PrimId(), _InstanceId(), _Depth()}) {
        bool const bound = std::any_of(task.aovBindings.begin(), task.aovBindings.end(),
                                       [&](auto const& binding) { return binding.aovName == aov; });
        if (!bound) {
            _FindOrCreateBuffer(_InternalPath(aov), aov)
                ->Allocate(size, HdTavikGetDefaultAovDescriptor(aov).format, false, glContext);
        }
    }
}

void HdTavikRenderer::_ResolveRenderSettings(std::shared_ptr<HdTavikRenderSettingsData const> const& settings)
{
    // The records are compared by address. That is reliable because _resolvedSettingsSource keeps
    // the old record alive, so a new one cannot take its place in memory. The flag starts out
    // true, which makes the first render resolve even without a record.
    if (!_renderSettingsChanged && settings == _resolvedSettingsSource) {
        return;
    }
    _resolvedSettings = HdTavikResolveRenderSettings(settings ? &settings->namespacedSettings : nullptr,
                                                     _renderSettings,
                                                     [this](std::string const& key, std::string const& text) {
                                                         _WarnOnce("setting " + key, text);
                                                     });
    _resolvedSettingsSource = settings;
    // Cleared last: if resolving throws, the next render tries again.
    _renderSettingsChanged = false;
}

void HdTavikRenderer::_Render(HdTavikRenderTask const& task)
{
    // Cleared before anything can fail, so a present after a failed or abandoned render finds no
    // AOVs and does not show an older image as this one.
    _taskAovPaths.clear();
    _converged = false;
    auto const snapshotStart = Clock::now();
    std::shared_ptr<HdTavikSceneSnapshot const> const held = _Snapshot();
    HdTavikSceneSnapshot const& snapshot = *held;
    _snapshotMs = _MsSince(snapshotStart);

    // Must come before the buffers, which are built on the adapter.
    _EnsureAdapter();
    _ConfigureRenderBuffers(task, snapshot.renderSettings.get());

    // The order is fixed: the same index links name and buffer below, index 0 is taken as colour
    // for the camera, and the array goes to the adapter as it stands.
    std::array<TfToken, 4> const frameAovs = {_Color(), _Depth(), _PrimId(), _InstanceId()};
    std::array<HdTavikRenderBuffer*, 4> buffers{};
    for (size_t i = 0; i < 4; ++i) {
        SdfPath path = _InternalPath(frameAovs[i]);
        // The first binding with the name gives the target; without one the internal path stands.
        for (HdTavikAovBinding const& binding : task.aovBindings) {
            if (binding.aovName == frameAovs[i]) {
                path = binding.renderBufferPath;
                break;
            }
        }
        buffers[i] = GetRenderBuffer(path);
        // Without a texture for each of the four nothing is drawn. The early return leaves the
        // frame unconverged and no AOV published for presents.
        if (!buffers[i] || !buffers[i]->GetCurrentTexture()) {
            return;
        }
        _frameAovPaths[frameAovs[i].GetString()] = path;
    }

    auto const syncStart = Clock::now();
    _engineAdapter->Sync(snapshot);
    _resourceSyncMs = _MsSince(syncStart);

    _ResolveRenderSettings(snapshot.renderSettings);

    vynengine::FrameRequest request;
    request.enableCulling = _resolvedSettings.enableCulling;
    request.enableSSAO = _resolvedSettings.enableSSAO;
    request.enableIndirectLight = _resolvedSettings.enableIndirectLight;
    request.shadowMode = _resolvedSettings.shadowMode;
    request.enableCameraLight = _resolvedSettings.enableCameraLight;
    request.enableTAA = _resolvedSettings.enableTAA;
    // Either side can hide the dome: the setting applies to every frame, the task's flag to this
    // one.
    request.domeBackground = _resolvedSettings.domeBackground && task.domeLightCameraVisibility;
    request.encodeSrgb = _srgbOutput;
    request.metersPerUnit = _resolvedSettings.metersPerUnit;
    request.ssaoDistance = _resolvedSettings.ssaoDistance;
    request.primaryLight = _resolvedSettings.primaryLight;
    request.cullStyle = HdTavikEngineCullStyle(task.cullStyle);
    HdTavikApplyDrawParams(task.draw, &request);

    // Uses the colour buffer's real size, not HdTavikRenderSize, because a binding may bring its
    // own dimensions and the projection has to fit the image drawn.
    HdTavikFrameCamera const camera =
        HdTavikSelectFrameCamera(snapshot, task.camera, buffers[0]->GetWidth(), buffers[0]->GetHeight(),
                                 task.framing ? &*task.framing : nullptr);
    request.view = camera.view;
    request.projection = camera.projection;
    request.cameraPath = camera.cameraPath;
    request.cameraPosition = camera.position;
    if (task.framing) {
        GfVec4i const& window = task.framing->dataWindow;
        request.dataWindow = glm::ivec4(window[0], window[1], window[2], window[3]);
    }

    GfVec4f const color = HdTavikAovClearValue(task.aovBindings, _Color());
    request.clearColor = glm::vec4(color[0], color[1], color[2], color[3]);
    request.selectionColor = glm::vec4(task.selectionColor[0], task.selectionColor[1], task.selectionColor[2],
                                       task.selectionColor[3]);
    // The host's depth runs from 0 (near) to 1 (far), the engine's reversed.
    float const depth = HdTavikAovClearValue(task.aovBindings, _Depth())[0];
    request.hostClearDepth = depth;
    request.hasHostClearDepth = true;
    // A host clear of 1 (far) becomes 0 and 0.25 becomes 0.75; the unflipped value travels along
    // in hostClearDepth.
    request.clearDepth = 1.0f - depth;
    // Ids pass through the float vector and back, which is exact for whole numbers up to 16777216;
    // the default of -1 survives it.
    request.clearPrimId = static_cast<int32_t>(HdTavikAovClearValue(task.aovBindings, _PrimId())[0]);
    request.clearInstanceId = static_cast<int32_t>(HdTavikAovClearValue(task.aovBindings, _InstanceId())[0]);
    HdTavikFrameDrawSets(snapshot, task.collection, task.renderTags, &request.meshPaths, &request.curvePaths);

    auto const drawStart = Clock::now();
    // The request is moved from here and must not be read below; GetLastFrameRequest asks the
    // adapter for it.
    _engineAdapter->Render(std::move(request), buffers);
    for (HdTavikRenderBuffer* buffer : buffers) {
        buffer->Invalidate();
        buffer->SetConverged(true);
    }
    _drawMs = _MsSince(drawStart);

    // The paths are published after the draw has returned, so a throwing draw leaves no AOVs for a
    // present.
    for (HdTavikAovBinding const& binding : task.aovBindings) {
        if (HdTavikRenderBuffer* buffer = GetRenderBuffer(binding.renderBufferPath)) {
            buffer->SetConverged(true);
            _taskAovPaths[binding.aovName.GetString()] = binding.renderBufferPath;
        }
    }
    _primIdPaths.clear();
    for (auto const& [key, mesh] : snapshot.meshes) {
        if (mesh.primId >= 0) {
            // Negative ids are left out because they mean no prim. Should two meshes share an id,
            // emplace keeps the first in the snapshot's order.
            _primIdPaths.emplace(mesh.primId, mesh.primPath.IsEmpty() ? key : mesh.primPath);
        }
    }
    // Reports the version that was drawn, not the session's present one, which may have moved on
    // since the snapshot.
    _session->MarkRendererSynced(snapshot.version);
    // Converged: the same inputs would give this image again.
    vynengine::Renderer const& engine = _engineAdapter->GetEngine();
    _converged = !engine.HasPendingMaterialWork() && !engine.HasPendingAccumulation();
}

void HdTavikRenderer::_Pick(HdTavikPickTask const& task)
{
    if (!task.outHits) {
        return;
    }
    // Emptied before any work that can throw, so a failed pick leaves no hits from an earlier one.
    task.outHits->clear();
    HdTavikPickRequest const& request = task.request;
    HdTavikPickRay const ray = HdTavikComputePickRay(request.viewMatrix, request.projectionMatrix);
    glm::mat4 const frustum = HdTavikComputePickMatrix(request.viewMatrix, request.projectionMatrix);
    std::shared_ptr<HdTavikSceneSnapshot const> const held = _Snapshot();
    HdTavikSceneSnapshot const& snapshot = *held;
    _EnsureAdapter();
    // Picks sync on their own, so they hit the current scene even before the first render or after
    // edits made since the last one.
    _engineAdapter->Sync(snapshot);
    // The ray is always given; the frustum is added for the resolve modes that use it and is null
    // otherwise. Clip planes arrive in camera space and are turned into world space with the
    // request's view matrix.
    std::vector<vynengine::PickHit> const hits =
        _engineAdapter->Pick(ray.origin, ray.direction, HdTavikPickCandidates(snapshot, request.collection, request.renderTags),
                             HdTavikPickUsesFrustum(request.resolveMode) ? &frustum : nullptr,
                             HdTavikEngineCullStyle(task.cullStyle),
                             HdTavikWorldClipPlanes(task.clipPlanes, request.viewMatrix));
    *task.outHits = HdTavikResolvePickHits(hits, snapshot, request);
}

std::shared_ptr<HdTavikSceneSnapshot const> HdTavikRenderer::_Snapshot()
{
    if (!_snapshot || _snapshot->version != _session->GetSceneVersion()) {
        // Lets go of the old snapshot before the new one is built, so the renderer does not hold
        // two large ones at once. If building throws, the pointer stays null and the next call
        // starts afresh.
        _snapshot.reset();
        _snapshot = std::make_shared<HdTavikSceneSnapshot const>(_session->GetSceneSnapshot());
    }
    return _snapshot;
}

vynengine::FrameRequest const* HdTavikRenderer::GetLastFrameRequest() const
{
    return _engineAdapter ? _engineAdapter->GetLastFrameRequest() : nullptr;
}

HdTavikRenderBuffer* HdTavikRenderer::GetRenderBuffer(SdfPath const& path) const
{
    auto const it = _renderBuffers.find(path);
    return it == _renderBuffers.end() ? nullptr : it->second.get();
}

HdTavikRenderBuffer* HdTavikRenderer::GetAovBuffer(TfToken const& aovName) const
{
    auto it = _taskAovPaths.find(aovName.GetString());
    // Falls back to the paths of the four drawn AOVs, so primId can be read after a task that
    // bound colour alone.
    if (it == _taskAovPaths.end()) {
        it = _frameAovPaths.find(aovName.GetString());
        if (it == _frameAovPaths.end()) {
            return nullptr;
        }
    }
    return GetRenderBuffer(it->second);
}

bool HdTavikRenderer::ReadAov(TfToken const& aovName, void* memory, size_t bytes, HdTavikAovInfo* info)
{
    HdTavikRenderBuffer* const buffer = GetAovBuffer(aovName);
    if (!buffer || !buffer->IsConverged() || !buffer->GetCurrentTexture()) {
        return false;
    }
    // Filled before the size is checked: a caller whose memory is too small gets false but learns
    // from rowBytes times height how much it needs.
    if (info) {
        info->width = buffer->GetWidth();
        info->height = buffer->GetHeight();
        info->format = HdTavikAovVkFormat(buffer->GetFormat(), aovName);
        info->rowBytes = buffer->GetWidth() * HdTavikAovPixelBytes(buffer->GetFormat());
    }
    size_t const size = buffer->GetByteSize();
    // The size test comes first, so nothing is written into memory that is too small.
    return bytes >= size && buffer->ReadInto(memory, size);
}

void HdTavikRenderer::SetRenderSetting(TfToken const& key, VtValue const& value)
{
    // The key is not checked against the descriptors; an unknown one is stored and handed back by
    // GetRenderSetting.
    _renderSettings[key] = value;
    _renderSettingsChanged = true;
}

VtValue HdTavikRenderer::GetRenderSetting(TfToken const& key) const
{
    auto const it = _renderSettings.find(key);
    // Returned as stored, whatever its type. The active render-settings record is not asked, so a
    // frame may use another value than this one.
    if (it != _renderSettings.end()) {
        return it->second;
    }
    for (HdTavikRenderSettingDescriptor const& descriptor : HdTavikGetRenderSettingDescriptors()) {
        if (descriptor.key == key) {
            return descriptor.defaultValue;
        }
    }
    return VtValue();
}

HdTavikRenderSettingDescriptorList const& HdTavikRenderer::GetRenderSettingDescriptors() const
{
    return HdTavikGetRenderSettingDescriptors();
}

VtDictionary HdTavikRenderer::GetRenderStats() const
{
    VtDictionary stats;
    // The sources write into one dictionary in turn, so a later one wins if two use the same key.
    _session->UpdateRenderStats(&stats);
    if (_engineAdapter) {
        _engineAdapter->GetStats(&stats);
        stats["tavikPresentationWaits"] = VtValue(static_cast<int64_t>(_glHost->PresentationWaits()));
    }
    _glHost->GetStats(stats);
    stats["tavikSceneUpdateMs"] = VtValue(_sceneUpdateMs);
    // The snapshot, sync and draw times are those of the last render that reached each step; an
    // execution without a render, or one with picks alone, leaves them as they were.
    stats["tavikSnapshotMs"] = VtValue(_snapshotMs);
    stats["tavikResourceSyncMs"] = VtValue(_resourceSyncMs);
    stats["tavikDrawMs"] = VtValue(_drawMs);
    return stats;
}

SdfPath HdTavikRenderer::GetRprimPathFromPrimId(int primId) const
{
    // The table comes from the last completed render, so an id read from that image still names
    // its mesh after the scene has changed.
    auto const it = _primIdPaths.find(primId);
    return primId < 0 || it == _primIdPaths.end() ? SdfPath() : it->second;
}

} // namespace pxr
