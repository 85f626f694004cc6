/*
 * Connects the viewport panel to the UI and manages the lifetime of its Hydra engine. The
 * constructor binds named commands that change the tool, navigation mode, renderer, statistics or
 * camera, and GetProperty hands the resulting state back to the UI by token. SetStage drops what
 * belonged to the previous stage, including the engine. OnRenderResourcesReady stores the device
 * and asks for an engine, and ReleaseRenderResources undoes that with the same device.
 */
#include "viewport/Viewport.h"

#include "hydra/TavikHydraEngine.h"
#include "logging/Logger.h"
#include "render/VulkanDevice.h"
#include "scene/UndoHistory.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/schema/Tokens.h"

#include <pxr/gf/vec2f.h>
#include <pxr/vt/array.h>

#include <algorithm>
#include <cstdio>

namespace tavik::ui {

using logging::LogLevel;
using logging::Logger;

ViewportTokensType const& ViewportTokens()
{
    // The initialisers are positional, so their order has to follow the declaration of
    // ViewportTokensType. The tokens are built once, on the first call.
    static ViewportTokensType const tokens{
        pxr::TfToken("showBackground"),    pxr::TfToken("rendererName"),     pxr::TfToken("rendererNames"),
        pxr::TfToken("navigationMode"),    pxr::TfToken("activeTool"),       pxr::TfToken("showFrameStats"),
        pxr::TfToken("currentFps"),        pxr::TfToken("averageFps"),       pxr::TfToken("p95Fps"),
        pxr::TfToken("selectionBoxVisible"), pxr::TfToken("selectionBoxMin"), pxr::TfToken("selectionBoxMax"),
        pxr::TfToken("selectTool"),        pxr::TfToken("selectNavigationMode"), pxr::TfToken("toggleFrameStats"),
        pxr::TfToken("selectRenderer"),
    };
    return tokens;
}

// Pairs each tool with its UI name and is read in both directions: the selectTool command goes
// from name to tool, the activeTool property from tool to name.
std::array<ViewportToolToken, 4> const& ViewportToolTokens()
{
    static std::array<ViewportToolToken, 4> const tokens{{
        {ViewportTool::Select, pxr::TfToken("select")},
        {ViewportTool::Move, pxr::TfToken("move")},
        {ViewportTool::Rotate, pxr::TfToken("rotate")},
        {ViewportTool::Scale, pxr::TfToken("scale")},
    }};
    return tokens;
}

namespace {

// Zero or less means there is no measurement yet and shows as dashes; 59.94 becomes "59.9".
std::string FormatFps(double value)
{
    if (value <= 0.0)
        return "--";
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

} // namespace

Viewport::Viewport()
{
    ViewportTokensType const& t = ViewportTokens();
    // An argument that matches no row leaves the active tool as it was.
    BindCommand(t.selectTool, [this](CommandArgs const& args) {
        for (ViewportToolToken const& row : ViewportToolTokens()) {
            if (row.name == args.argument) {
                _SelectTool(row.tool);
                return;
            }
        }
    });
    BindCommand(t.selectNavigationMode, [this](CommandArgs const& args) {
        // Option 1 is Ego; any other index selects Editor.
        _SelectNavigationMode(args.optionIndex == 1 ? ViewportNavigationMode::Ego : ViewportNavigationMode::Editor);
    });
    BindCommand(t.toggleFrameStats, [this](CommandArgs const& args) {
        _showFrameStats = args.checked;
        _ResetFrameStats();
    });
    BindCommand(t.selectRenderer, [this](CommandArgs const& args) { _SelectRenderer(args.optionIndex); });
    // The context menu's entries: both frame the whole stage again.
    BindCommand(pxr::TfToken("frameAll"), [this](CommandArgs const&) { _ResetCameraToStage(); });
    // Differs from frameAll only in leaving orthographic mode first.
    BindCommand(pxr::TfToken("resetCamera"), [this](CommandArgs const&) {
        _camera.orthographic = false;
        _ResetCameraToStage();
    });
}

// The engine is destroyed with the members; the descriptor set and the
// images are the device's and are freed in ReleaseRenderResources.
Viewport::~Viewport() = default;

pxr::TfToken Viewport::GetPanelType() const { return schema::Tokens()->ViewportPanel; }

// TODO(ui): the viewport template binds only showBackground and the tool
// buttons; the selection rectangle, renderer choice and frame-statistics
// readout have their properties and commands here but no components yet.
pxr::VtValue Viewport::GetProperty(pxr::TfToken const& property) const
{
    ViewportTokensType const& t = ViewportTokens();
    // The background shows for as long as there is no Hydra output to cover it.
    if (property == t.showBackground)
        return pxr::VtValue(!_hydraOutputReady);
    if (property == t.rendererName)
        return pxr::VtValue(_rendererName);
    if (property == t.rendererNames)
        return pxr::VtValue(pxr::VtArray<std::string>(_rendererNames.begin(), _rendererNames.end()));
    if (property == t.navigationMode)
        return pxr::VtValue(std::string(_navigationMode == ViewportNavigationMode::Ego ? "Ego" : "Editor"));
    if (property == t.activeTool) {
        for (ViewportToolToken const& row : ViewportToolTokens())
            if (row.tool == _activeTool)
                return pxr::VtValue(row.name);
        // An empty value tells the caller that the active tool has no row in the table.
        return pxr::VtValue();
    }
    if (property == t.showFrameStats)
        return pxr::VtValue(_showFrameStats);
    if (property == t.currentFps)
        return pxr::VtValue(FormatFps(_currentFps));
    if (property == t.averageFps)
        return pxr::VtValue(FormatFps(_averageFps));
    if (property == t.p95Fps)
        return pxr::VtValue(FormatFps(_p95Fps));
    if (property == t.selectionBoxVisible)
        return pxr::VtValue(_selectionDragActive && _selectionBoxActive);
    if (property == t.selectionBoxMin || property == t.selectionBoxMax) {
        // The drag may run in any direction, so the corners are sorted per axis. A drag from (300,
        // 200) to (100, 250) has its minimum at (100, 200) and its maximum at (300, 250), before
        // the conversion to local coordinates.
        pxr::GfVec2f const lo(ToLocalX(std::min(_selectionCurrent[0], _selectionStart[0])),
                              ToLocalY(std::min(_selectionCurrent[1], _selectionStart[1])));
        if (property == t.selectionBoxMin)
            return pxr::VtValue(lo);
        pxr::GfVec2f const hi(ToLocalX(std::max(_selectionCurrent[0], _selectionStart[0])),
                              ToLocalY(std::max(_selectionCurrent[1], _selectionStart[1])));
        // Keeps the box at least one unit wide and high, so a purely horizontal or vertical drag
        // still has an area.
        return pxr::VtValue(pxr::GfVec2f(std::max(hi[0], lo[0] + 1.0f), std::max(hi[1], lo[1] + 1.0f)));
    }
    return Panel::GetProperty(property);
}

void Viewport::SetStage(usd::Stage stage)
{
    // Setting the same stage again keeps the running engine, the camera and the selection.
    if (stage == GetStage())
        return;
    Logger::Log("Setting stage in viewport", LogLevel::Info);
    Panel::SetStage(std::move(stage));
    _hydraSelection.clear();
    _cameraFramed = false;
    // Has to come before the flag is cleared below, because the flag is what tells that a
    // transform drag is still in progress.
    if (_transformDragActive && GetClipboard())
        GetClipboard()->CancelChange();
    _transformDragActive = false;
    _selectionDragActive = false;
    _dragTargets.clear();
    _ClearHydraOutput(_device);
    _engine.reset(); // _rendererId stays: the next engine tries it first
    // A failed start is not carried over to the new stage.
    _engineStartFailed = false;
}

void Viewport::OnRenderResourcesReady(render::VulkanDevice& device)
{
    Logger::Log("Viewport render resources are ready", LogLevel::Info);
    _device = &device;
    _EnsureEngine();
    // There may still be no engine after _EnsureEngine, hence the check. A panel without a size
    // yet reports 0, which is raised to 1 so that the buffer is never empty.
    if (_engine)
        _engine->SetRenderBufferSize(pxr::GfVec2i(int(std::max(1u, GetWidth())), int(std::max(1u, GetHeight()))));
}

void Viewport::ReleaseRenderResources(render::VulkanDevice& device)
{
    _ClearHydraOutput(&device);
    device.ReleaseStagedImage(_colorImage);
    device.ReleaseStagedImage(_depthImage);
    // Zeroing the ids leaves no stale handle to an image that the device has already released.
    _colorImage = _depthImage = 0;
    _engine.reset();
    _engineStartFailed = false;
    // Cleared after the last use in this class, so that a later SetStage does not pass on a device
    // the panel has given up.
    _device = nullptr;
    Panel::ReleaseRenderResources(device);
}

} // namespace tavik::ui
