#pragma once
// HdTavikRenderer: the delegate's renderer for one scene. Owns the record
// store (shared with the scene input), the AOV render buffers and, from the
// first frame or pick on, the engine adapter; the buffers go before the
// adapter they render through.
//
// Who calls it: the plug-in's entry, on the one thread that drives frames.
// Execute runs one list of tasks: the scene update (timed), the host's frame
// bracket, then render, pick and colour-correction tasks in order. Nothing
// throws out of Execute: engine failures become the runtime error "TAVIK
// engine rendering failed: %s" and the next task runs. Warnings that could
// repeat every frame are posted once per renderer and key.

#include "GLHost.h"
#include "Picking.h"
#include "RenderBuffer.h"
#include "RenderSettings.h"
#include "SceneSnapshot.h"
#include "VulkanHost.h"

#include <vynengine/Frame.h>

#include <pxr/gf/vec3i.h>
#include <pxr/gf/vec4d.h>
#include <pxr/gf/vec4f.h>
#include <pxr/gf/vec4i.h>
#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>
#include <pxr/vt/dictionary.h>
#include <pxr/vt/value.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace pxr {

class HdTavikEngineAdapter;
class HdTavikHostDeviceFeatures;
class HdTavikSession;

// One AOV a render task binds to a render buffer.
struct HdTavikAovBinding {
    TfToken aovName;                 // "color", "depth", "primId", "instanceId", ...
    SdfPath renderBufferPath;
    VtValue clearValue;              // GfVec4f, GfVec4d, float or int; anything else: the default
    // A render-buffer description of the host; without one the buffer
    // takes the render size, the AOV's default format, not multisampled.
    std::optional<GfVec3i> dimensions;
    std::optional<HdTavikAovFormat> format;
    bool multiSampled = false;
};

struct HdTavikRenderTask {
    std::vector<HdTavikAovBinding> aovBindings;
    SdfPath camera;
    std::optional<GfVec4i> dataWindow; // framing: min x, min y, max x, max y (inclusive)
    GfVec4d viewport{0.0, 0.0, 0.0, 0.0};
    HdTavikCollection collection;
    std::vector<TfToken> renderTags;   // empty: every purpose
    int32_t cullStyle = 4;             // Hydra's numbering; 4: back unless double-sided
    std::optional<HdTavikFraming> framing; // none: the camera's vertical extent fills the AOV
    GfVec4f selectionColor{1.0f, 1.0f, 0.0f, 1.0f};
    HdTavikDrawParams draw;            // surface look, clip planes, bounding boxes
    bool domeLightCameraVisibility = true; // false: dome lights light but are not seen
};

struct HdTavikPickTask {
    HdTavikPickRequest request;
    std::vector<HdTavikPickHit>* outHits = nullptr; // cleared, then filled; null: nothing happens
    int32_t cullStyle = 4;             // as the render task's: culled faces are not hit
    std::vector<GfVec4d> clipPlanes;   // as the render task's (camera space of the view matrix)
};

// "sRGB" and "openColorIO" ask for sRGB output (the latter approximated).
struct HdTavikColorCorrectionTask {
    TfToken mode;
};

// Composites the colour and depth AOVs the last render task bound into the
// host's current OpenGL framebuffer (a host that draws with OpenGL).
struct HdTavikPresentTask {
    HdTavikPresentTaskParams params;
    bool withDepth = true; // false: colour alone
};

// A task the renderer does not handle; warned about once per type name.
struct HdTavikOtherTask {
    std::string typeName;
};

using HdTavikTask = std::variant<HdTavikRenderTask, HdTavikPickTask, HdTavikColorCorrectionTask, HdTavikOtherTask,
                                 HdTavikPresentTask>;

// Default format and clear value of an AOV; Invalid for AOVs the delegate
// does not render.
struct HdTavikAovDescriptor {
    HdTavikAovFormat format = HdTavikAovFormat::Invalid;
    VtValue clearValue;
};
HdTavikAovDescriptor HdTavikGetDefaultAovDescriptor(TfToken const& aovName);

// Clear value of one AOV from the task's bindings (the first one of that
// name with a usable value), else the AOV's default.
GfVec4f HdTavikAovClearValue(std::vector<HdTavikAovBinding> const& bindings, TfToken const& aovName);

// The engine's cull style for Hydra's number of one (0 to 4); any other
// number has no opinion, so both faces are drawn.
vynengine::CullStyle HdTavikEngineCullStyle(int32_t hydraCullStyle);

// Render size: framing, else viewport, else the settings' resolution, else 256 x 256.
GfVec3i HdTavikRenderSize(HdTavikRenderTask const& task, HdTavikRenderSettingsData const* settings);

// Paths of the meshes and curves a task draws.
void HdTavikFrameDrawSets(HdTavikSceneSnapshot const& snapshot, HdTavikCollection const& collection,
                          std::vector<TfToken> const& renderTags, std::set<std::string>* meshPaths,
                          std::set<std::string>* curvePaths);

class HdTavikRenderer final {
public:
    // `resources`: the plug-in's resources folder, used when the engine is
    // made; `host`: the host's Vulkan device to share AOV images with (null:
    // the engine picks its own and copies AOVs through the CPU).
    explicit HdTavikRenderer(std::filesystem::path resources, HdTavikRendererCreateInfo const* host = nullptr);
    ~HdTavikRenderer();
    HdTavikRenderer(HdTavikRenderer const&) = delete;
    HdTavikRenderer& operator=(HdTavikRenderer const&) = delete;

    std::shared_ptr<HdTavikSession> const& GetSession() const { return _session; }

    // Run at the start of every Execute and timed ("tavikSceneUpdateMs"):
    // the scene input's flush of batched changes and deferred syncs.
    void SetSceneUpdate(std::function<void()> update) { _sceneUpdate = std::move(update); }
    // The host's frame bracket; `end` runs however Execute leaves.
    void SetHostFrameBracket(std::function<void()> start, std::function<void()> end);

    void Execute(std::vector<HdTavikTask> const& tasks);

    // The host draws with OpenGL: from now on an execution with a current
    // OpenGL context captures it (again whenever another one is current),
    // AOVs are made for it and present tasks composite into it. The engine
    // takes the OpenGL context's GPU: one made for earlier frames goes, with
    // the AOVs, and the next frame makes it again (and converts the scene
    // again).
    void AttachOpenGLHost();
    bool IsOpenGLHost() const { return _openGLHost; }
    HdTavikGLHost& GetGLHost() const { return *_glHost; }

    // True when the last frame finished and no material work is pending.
    bool AreTasksConverged() const { return _converged; }

    // Copies the last frame's AOV into `memory` (tightly packed rows);
    // `info` receives size, format and row bytes. False when there is no
    // such frame or `bytes` is too small.
    bool ReadAov(TfToken const& aovName, void* memory, size_t bytes, HdTavikAovInfo* info);

    // The buffer the last render task used for an AOV (bound or internal).
    HdTavikRenderBuffer* GetAovBuffer(TfToken const& aovName) const;
    HdTavikRenderBuffer* GetRenderBuffer(SdfPath const& path) const;

    // Host settings; a set always re-resolves on the next render.
    void SetRenderSetting(TfToken const& key, VtValue const& value);
    // The host's value, else the descriptor default, else empty.
    VtValue GetRenderSetting(TfToken const& key) const;
    HdTavikRenderSettingDescriptorList const& GetRenderSettingDescriptors() const;

    // Record-store counters, the adapter's and engine's statistics (once the
    // adapter exists), then the four timings in milliseconds.
    VtDictionary GetRenderStats() const;

    // The mesh prim a primId AOV value names in the last frame; empty for
    // negative or unknown ids.
    SdfPath GetRprimPathFromPrimId(int primId) const;

    // The frame request of the last render (for inspection); null before.
    vynengine::FrameRequest const* GetLastFrameRequest() const;
    HdTavikEngineAdapter* GetEngineAdapter() const { return _engineAdapter.get(); }

private:
    void _Execute(std::vector<HdTavikTask> const& tasks);
    void _Render(HdTavikRenderTask const& task);
    void _Pick(HdTavikPickTask const& task);
    void _Present(HdTavikPresentTask const& task, bool hasGL);
    void _ResetGLResources();
    void _EnsureAdapter();
    void _ConfigureRenderBuffers(HdTavikRenderTask const& task, HdTavikRenderSettingsData const* settings);
    HdTavikRenderBuffer* _FindOrCreateBuffer(SdfPath const& path, TfToken const& aovName);
    void _ResolveRenderSettings(std::shared_ptr<HdTavikRenderSettingsData const> const& settings);
    void _WarnOnce(std::string const& key, std::string const& text);
    // The session's records; the previous snapshot while the scene version
    // stands still (a snapshot of many meshes is not free).
    std::shared_ptr<HdTavikSceneSnapshot const> _Snapshot();

    std::filesystem::path _resources;
    std::optional<HdTavikRendererCreateInfo> _host;
    std::shared_ptr<HdTavikHostDeviceFeatures const> _hostFeatures; // what _host's feature chain points into
    std::shared_ptr<HdTavikSession> _session;
    std::function<void()> _sceneUpdate;
    std::function<void()> _hostFrameStart;
    std::function<void()> _hostFrameEnd;
    std::map<SdfPath, std::unique_ptr<HdTavikRenderBuffer>> _renderBuffers;
    HdTavikHostSettings _renderSettings;
    bool _renderSettingsChanged = true;
    std::shared_ptr<HdTavikRenderSettingsData const> _resolvedSettingsSource;
    HdTavikResolvedSettings _resolvedSettings;
    double _sceneUpdateMs = 0.0;
    double _snapshotMs = 0.0;
    double _resourceSyncMs = 0.0;
    double _drawMs = 0.0;
    std::unique_ptr<HdTavikGLHost> _glHost;
    bool _openGLHost = false;
    std::unique_ptr<HdTavikEngineAdapter> _engineAdapter;
    bool _converged = true;
    std::map<std::string, SdfPath> _taskAovPaths;
    std::map<std::string, SdfPath> _frameAovPaths; // the four frame AOVs of the last render
    std::map<int, SdfPath> _primIdPaths;
    std::set<std::string> _warnedKeys;
    bool _srgbOutput = false;
    std::shared_ptr<HdTavikSceneSnapshot const> _snapshot;
};

} // namespace pxr
