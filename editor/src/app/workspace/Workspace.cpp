// The workspace's construction, start-up, frame, layout, stage and shutdown.
// Input routing and split edits are in WorkspaceInput.cpp.
#include "app/workspace/Workspace.h"

#include "app/PanelTypes.h"
#include "app/commands/MenuCommandTable.h"
#include "app/commands/PanelDocumentCommands.h"
#include "logging/Logger.h"
#include "scene/PlaybackState.h"
#include "scene/StageOpening.h"
#include "scene/UndoHistory.h"
#include "services/FileLocations.h"
#include "usd/StageCache.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace tavik::app {
namespace {

// Steps the undo history keeps.
constexpr std::size_t kUndoCapacity = 15;

int ToInt(std::uint32_t value) { return static_cast<int>(value); }

} // namespace

Workspace::Workspace()
    : _clipboard(std::make_shared<ui::functions::Clipboard>(kUndoCapacity))
    , _document(*this)
{
    InstallPanelTypes();
}

Workspace::~Workspace() = default;

// --- Start-up ------------------------------------------------------------------

void Workspace::Init(GLFWwindow* window, std::uint32_t width, std::uint32_t height)
{
    // A null window is accepted by the layout and cursor code, which then uses a scale of 1 and
    // makes no cursors.
    _window = window;
    _playbackState = std::make_shared<scene::PlaybackState>();
    // The stage comes before the panels, because _RebuildActivePanels hands _stage, the playback
    // state and the clipboard to each of them.
    _SetStageAndUpdateCache(scene::CreateDefaultStage());
    _playbackState->SetStage(_stage);
    _clipboard->SetStage(_stage);
    _BindMenuCommands();
    _rootView = ui::BuildViewTree(MakeSceneLayout());
    _layoutStore.Open();
    _layoutStore.RestorePanelTypes(_rootView);
    // Lays out directly instead of through Resize, since the device does not exist in usable form
    // yet; it gets the same width and height from Initialize below.
    _UpdateLayout(width, height);
    _RebuildActivePanels();
    _layoutStore.SyncPanels(_rootView, nullptr);
    if (_window) {
        _horizontalResizeCursor = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
        _verticalResizeCursor = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    }
    _frameCapture.Install();
    _frameClock.Start(glfwGetTime());
    _device.Initialize(window, ShaderDirectory(), AssetDirectory() / "fonts", width, height);
    _dialogHost.EnsureRenderResources(_device);
}

void Workspace::_BindMenuCommands()
{
    WindowCommands window;
    // Leaving through the menu asks about unsaved edits first, as the window's close button does
    // through AllowClose; _Exit itself asks nothing.
    window.exit = [this] { ConfirmLeavingStage([this] { _Exit(); }); };
    window.openPreferences = [this] { _OpenDialog(_preferencesDialog); };
    window.openKeyboardShortcuts = [this] { _OpenDialog(_shortcutsDialog); };
    window.openAbout = [this] { _OpenDialog(_aboutDialog); };
    BindMenuCommands([this](ui::MenuCommand id, std::function<void()> handler) { _menuBar.Bind(id, std::move(handler)); },
                     _document, window);
}

// --- Frame ---------------------------------------------------------------------

void Workspace::Render()
{
    double const dt = _frameClock.Advance(glfwGetTime());
    if (_playbackState)
        _playbackState->Tick(dt);

    if (!_activePanels.empty()) {
        bool edited = false;
        for (ui::Panel* panel : _activePanels)
            if (panel)
                edited = panel->TakeStageEdited() || edited; // every flag is cleared
        // Edits are gathered from all panels before anyone is told, so several edits in one frame
        // cause one notification. It goes to every active panel, the editing one included, and
        // before the ticks below, so OnTick runs on panels that already know of the change.
        if (edited) {
            _KeepStageInSharedCache();
            NotifyStageContentsChanged();
        }
        for (ui::Panel* panel : _activePanels) {
            if (!panel)
                continue;
            panel->focused = panel == _focusedPanel;
            panel->SetPopupArea(_contentRect);
            panel->OnTick(dt);
        }
        for (ui::Panel* panel : _activePanels)
            if (panel)
                panel->EnsureRenderResources(_device);
    }
    _menuBar.EnsureRenderResources(_device);
    _popupHost.EnsureRenderResources(_device);
    if (_contextMenu.IsOpen())
        _contextMenuHost.EnsureRenderResources(_device);

    // Panels render their own content here, before BeginFrame opens the window's frame. A panel
    // without a command buffer is skipped in this and the later passes.
    for (ui::Panel* panel : _activePanels)
        if (panel && panel->GetCommandBuffer())
            panel->RenderContent(_device);

    // Without a frame nothing is drawn this turn, but the ticks have run and the edit flags are
    // already taken. A waiting capture request stays pending, because Arm is not reached.
    if (!_device.BeginFrame())
        return;

    for (ui::Panel* panel : _activePanels) {
        if (panel && panel->GetCommandBuffer()) {
            panel->ResetCommands();
            panel->Draw();
        }
    }
    // Looked up once, so that drawing here and recording at the end of the frame agree on whether
    // a dialog is open.
    ui::ModalDialog* const dialog = _OpenModalDialog();
    if (dialog) {
        _dialogHost.ResetCommands();
        dialog->Draw(_dialogHost);
    }

    _device.BeginRendering();
    for (ui::Panel* panel : _activePanels) {
        if (!panel || !panel->GetCommandBuffer())
            continue;
        // Each panel's buffer is begun, filled, ended and executed before the next one starts, so
        // the order of _activePanels is also the order of painting.
        _device.BeginSecondaryCommandBuffer(panel->GetCommandBuffer());
        panel->RecordRenderCommands(_device);
        _device.EndSecondaryCommandBuffer(panel->GetCommandBuffer());
        _device.ExecuteSecondaryCommandBuffer(panel->GetCommandBuffer());
    }
    // After every panel: a list may lie over a neighbour, and over its own
    // panel's text, which that panel records after its rectangles.
    _popupHost.ResetCommands();
    bool popups = false;
    for (ui::Panel* panel : _activePanels) {
        if (panel && panel->GetCommandBuffer() && !panel->GetPopupCommands().Empty()) {
            _popupHost.AppendCommands(panel->GetPopupCommands());
            popups = true;
        }
    }
    // From here on the order decides what covers what: panels' popup lists, then the menu bar, the
    // context menu and last the modal dialog, which lies over everything.
    if (popups && _popupHost.GetCommandBuffer())
        _RenderOverlayPanel(_popupHost);
    if (_menuBar.GetCommandBuffer()) {
        _menuBar.ResetCommands();
        _menuBar.Draw();
        _RenderOverlayPanel(_menuBar);
    }
    if (_contextMenu.IsOpen() && _contextMenuHost.GetCommandBuffer()) {
        _contextMenuHost.ResetCommands();
        _contextMenu.Draw(_contextMenuHost);
        _RenderOverlayPanel(_contextMenuHost);
    }
    if (dialog && _dialogHost.GetCommandBuffer())
        _RenderOverlayPanel(_dialogHost);
    _device.EndRendering();
    // The request has to be made while the frame is still open, and the picture can be fetched
    // only after EndFrame has finished it.
    _frameCapture.Arm(_device);
    _device.EndFrame();
    _frameCapture.Write(_device);
}

void Workspace::_RenderOverlayPanel(ui::Panel& panel)
{
    // The qualified call below picks the base class's recording even if the panel's own type
    // overrides it, so an overlay records just the commands gathered for it.
    _device.BeginSecondaryCommandBuffer(panel.GetCommandBuffer());
    panel.Panel::RecordRenderCommands(_device);
    _device.EndSecondaryCommandBuffer(panel.GetCommandBuffer());
    _device.ExecuteSecondaryCommandBuffer(panel.GetCommandBuffer());
}

// --- Layout --------------------------------------------------------------------

void Workspace::Resize(std::uint32_t width, std::uint32_t height)
{
    // Layout first, then the device. _UpdateLayout alone does not touch the device, which lets
    // Init call it before the device is initialised.
    _UpdateLayout(width, height);
    _device.Resize(width, height);
}

void Workspace::_UpdateLayout(std::uint32_t width, std::uint32_t height)
{
    // The strip's height depends on the monitor scale and is taken off the top of the panels'
    // area. The menu bar and the overlay hosts still get the full window as bounds, so what they
    // draw can reach beyond the strip and over the panels.
    std::uint32_t const strip = MenuStripHeight(_menuBar.GetHeight(), _ContentScale(), height);
    _menuBar.SetBounds(0, 0, ToInt(width), ToInt(height));
    _contentRect = ContentRectBelowStrip(width, height, strip);
    _rootView.UpdateLayout(_contentRect);
    _popupHost.SetBounds(0, 0, ToInt(width), ToInt(height));
    _contextMenuHost.SetBounds(0, 0, ToInt(width), ToInt(height));
    _dialogHost.SetBounds(0, 0, ToInt(width), ToInt(height));
    // An open dialog takes its size from the host, so this must follow the host's SetBounds.
    if (ui::ModalDialog* dialog = _OpenModalDialog())
        dialog->SetBounds(_dialogHost.GetContentWidth(), _dialogHost.GetContentHeight());
}

float Workspace::_ContentScale() const
{
    if (!_window)
        return 1.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    glfwGetWindowContentScale(_window, &scaleX, &scaleY);
    return EffectiveContentScale(scaleX, scaleY);
}

// --- Stage and panels ------------------------------------------------------------

void Workspace::SetStage(usd::Stage stage)
{
    _SetStageAndUpdateCache(std::move(stage));
    // Playback and clipboard move to the new stage before the panels are configured, so no panel
    // is given shared state that still refers to the old one.
    if (_playbackState)
        _playbackState->SetStage(_stage);
    _clipboard->SetStage(_stage);
    _RebuildActivePanels();
}

void Workspace::_SetStageAndUpdateCache(usd::Stage stage)
{
    // OpenUSD's process-wide cache, where embedded scripts find the open stage.
    usd::StageCache const cache = usd::utils::StageCache::Get();
    // Setting the open stage again skips the removal and only repeats the inserts below. For a
    // different stage the old one must leave both places while _stage still names it. An empty
    // stage removes the old one and inserts nothing.
    if (!(stage == _stage)) {
        if (_stage) {
            cache.Erase(_stage);
            _stageOwner->Clear();
        }
        _stage = std::move(stage);
    }
    if (_stage) {
        if (!_stageOwner)
            _stageOwner.emplace();
        _stageOwner->Insert(_stage);
        cache.Insert(_stage);
    }
}

// Called only on frames in which a panel reported an edit, so a stage taken out by a script
// returns with the next reported edit, not at once.
void Workspace::_KeepStageInSharedCache()
{
    usd::StageCache const cache = usd::utils::StageCache::Get();
    if (!_stage || cache.Contains(_stage))
        return;
    cache.Insert(_stage);
    logging::Logger::Log(
        "Workspace: a script took the open stage out of the stage cache; it is back for the next script",
        logging::LogLevel::Info);
}

void Workspace::NotifyStageContentsChanged()
{
    for (ui::Panel* panel : _activePanels)
        if (panel)
            panel->OnStageContentsChanged();
}

void Workspace::ShowFailure(std::string const& message) { _menuBar.SetNotice(message); }

void Workspace::_RefreshActivePanels()
{
    // These are plain pointers to panels reached through _rootView, so the list has to be
    // collected again whenever the tree swaps or drops a panel.
    _activePanels.clear();
    _rootView.CollectActivePanels(_activePanels);
}

void Workspace::_RebuildActivePanels()
{
    // Closed first, so that no open menu outlasts the set of panels it was opened over.
    _contextMenu.Close();
    _RefreshActivePanels();
    for (ui::Panel* panel : _activePanels)
        if (panel)
            _ConfigurePanel(*panel);
}

void Workspace::_ConfigurePanel(ui::Panel& panel)
{
    // A rebuild can happen with the stage unchanged; a panel that already shows it is not given it
    // a second time.
    if (!(panel.GetStage() == _stage))
        panel.SetStage(_stage);
    panel.SetPlaybackState(_playbackState);
    panel.SetClipboard(_clipboard);
    BindPanelDocumentCommands(panel, _document);
    ui::Panel* const target = &panel;
    panel.SetCursorCaptureCallback([this, target](bool captured) {
        if (!_window)
            return;
        if (captured) {
            _focusedPanel = target;
            _cursorCapturePanel = target;
            glfwSetInputMode(_window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
            // Clears a cursor shape set earlier, such as a split's resize arrow, so it does not
            // come back when the capture ends.
            glfwSetCursor(_window, nullptr);
        } else if (_cursorCapturePanel == target) {
            // Only the panel holding the capture can end it. If A captures and then B does, a late
            // release from A leaves the cursor hidden for B.
            _cursorCapturePanel = nullptr;
            glfwSetInputMode(_window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        }
    });
}

// --- Dialogs and window commands -------------------------------------------------

ui::ModalDialog* Workspace::_OpenModalDialog() const
{
    // _openDialog keeps pointing at a dialog that has closed itself, so a set pointer alone does
    // not mean that one is open.
    return _openDialog && _openDialog->IsOpen() ? _openDialog : nullptr;
}

void Workspace::_OpenDialog(ui::ModalDialog& dialog)
{
    _contextMenu.Close();
    // A press or split drag in progress is dropped, because its release may now go to the dialog
    // instead of the panel that saw the press.
    _pressedPanel = nullptr;
    _draggedSplit = nullptr;
    if (_openDialog)
        _openDialog->Close();
    _openDialog = &dialog;
    dialog.Open(_dialogHost.GetContentWidth(), _dialogHost.GetContentHeight());
    // Passes on the last known position, so the dialog knows what is under the cursor before the
    // mouse moves.
    dialog.OnCursorPos(_dialogHost.ToLocalX(_cursorX), _dialogHost.ToLocalY(_cursorY));
}

void Workspace::ConfirmLeavingStage(std::function<void()> proceed)
{
    // `proceed` runs at once when nothing is unsaved. Otherwise it runs after this method has
    // returned, or not at all on Cancel, so whatever it captures must live until the answer.
    if (!_clipboard->HasUnsavedChanges()) {
        proceed();
        return;
    }
    // Another question still open is cancelled before this one is asked.
    if (ui::ModalDialog* open = _OpenModalDialog())
        open->Close();
    _unsavedChangesDialog.Ask([this, proceed = std::move(proceed)](ui::UnsavedChangesAnswer answer) {
        switch (answer) {
        case ui::UnsavedChangesAnswer::Save:
            // The continuation goes along with the save instead of being called here, which leaves
            // it to SaveStageThen to decide when it runs.
            _document.SaveStageThen(proceed);
            break;
        case ui::UnsavedChangesAnswer::Discard:
            proceed();
            break;
        case ui::UnsavedChangesAnswer::Cancel:
            break;
        }
    });
    _OpenDialog(_unsavedChangesDialog);
}

bool Workspace::AllowClose()
{
    if (!_clipboard->HasUnsavedChanges())
        return true;
    // The answer comes later, so this close request is refused now. _Exit then sets GLFW's close
    // flag directly, which does not call the close callback, so choosing Discard does not bring
    // the question up again.
    ConfirmLeavingStage([this] { _Exit(); });
    return false;
}

void Workspace::_Exit()
{
    // Only raises the flag; the main loop sees it on its next turn and does the shutdown.
    if (_window)
        glfwSetWindowShouldClose(_window, GLFW_TRUE);
}

// --- Shutdown ------------------------------------------------------------------

void Workspace::_ReleaseCursorCapture()
{
    if (_cursorCapturePanel && _window)
        glfwSetInputMode(_window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    _cursorCapturePanel = nullptr;
}

void Workspace::_ReleaseActivePanelRenderResources()
{
    _ReleaseCursorCapture();
    _pressedPanel = nullptr;
    _focusedPanel = nullptr;
    std::vector<ui::Panel*> panels;
    // Collected afresh from the tree, so the release does not depend on _activePanels being up to
    // date.
    _rootView.CollectActivePanels(panels);
    for (ui::Panel* panel : panels)
        if (panel)
            panel->ReleaseRenderResources(_device);
}

void Workspace::ReleaseRenderResources()
{
    // The layout is saved first, while the panels are still untouched by the teardown.
    _layoutStore.Save();
    _ReleaseCursorCapture();
    _contextMenu.Close();
    _contextMenuHost.ReleaseRenderResources(_device);
    _popupHost.ReleaseRenderResources(_device);
    if (_openDialog) {
        _openDialog->Close();
        _openDialog = nullptr;
    }
    _dialogHost.ReleaseRenderResources(_device);
    _menuBar.Close();
    _menuBar.ReleaseRenderResources(_device);
    _ReleaseActivePanelRenderResources();
    // Must follow every release above, since each of them is handed the device.
    _device.Shutdown();
    // Going through the members' addresses lets the loop null them, so a second call destroys
    // nothing twice. GLFW must still be running here; Run terminates it afterwards.
    for (GLFWcursor** cursor : {&_horizontalResizeCursor, &_verticalResizeCursor}) {
        if (*cursor)
            glfwDestroyCursor(*cursor);
        *cursor = nullptr;
    }
}

} // namespace tavik::app
