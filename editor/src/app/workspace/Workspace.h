#pragma once

#include "app/commands/DocumentCommands.h"
#include "app/preferences/PreferencesDialog.h"
#include "app/workspace/FrameCaptureOnSignal.h"
#include "app/workspace/WorkspaceGeometry.h"
#include "render/VulkanDevice.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/ShortcutsDialog.h"
#include "ui/dialogs/UnsavedChangesDialog.h"
#include "ui/menus/ContextMenu.h"
#include "ui/menus/MenuBar.h"
#include "ui/panels/Panel.h"
#include "ui/store/LayoutStore.h"
#include "ui/views/View.h"
#include "usd/Stage.h"
#include "usd/StageCache.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct GLFWwindow;
struct GLFWcursor;

namespace tavik::scene {
class PlaybackState;
}
namespace tavik::ui::functions {
class Clipboard;
}

namespace tavik::app {

// The editor's main window controller. EditorApplication embeds exactly one
// and drives it from the main thread: constructed with it (no window, no GPU
// object), Init once the window exists, then per loop turn Resize (when the
// framebuffer size changed) and Render, the window's input through On*
// (framebuffer pixels; OnCursorPos comes right before every button and
// wheel event), ReleaseRenderResources at shutdown. It owns the UI
// renderer, the split-view tree with its panels, the layout store, the menu
// bar, the context menu, the three dialogs, the open stage, the playback
// clock, the undo history and the document commands (current path, copy
// buffer, file-dialog token).
//
// Member order is destruction order in reverse: the document commands (with
// the file-dialog token) die first, so a late dialog answer finds its owner
// gone; the history, clock and stage go before the menus, dialogs and host
// panels, those before the layout store and the view tree (which deletes
// the panels), the renderer after the panels, the active list last.
class Workspace final : public DocumentHost {
public:
    Workspace();
    ~Workspace() override;
    Workspace(Workspace const&) = delete;
    Workspace& operator=(Workspace const&) = delete;

    // Start-up, once, after the window exists, the plug-ins are registered
    // and Python runs. Renderer (Vulkan) failures throw.
    void Init(GLFWwindow* window, std::uint32_t width, std::uint32_t height);
    // One frame; returns early when the renderer cannot begin one.
    void Render();
    // The framebuffer's new size (never 0): layout, then the swapchain.
    void Resize(std::uint32_t width, std::uint32_t height);
    // Shutdown of everything holding window or GPU resources; saves the layout.
    void ReleaseRenderResources();

    // DocumentHost: the open stage and its history, for the commands.
    usd::Stage GetStage() const override { return _stage; }
    void SetStage(usd::Stage stage) override;
    ui::functions::Clipboard* GetClipboard() override { return _clipboard.get(); }
    void NotifyStageContentsChanged() override;
    void ShowFailure(std::string const& message) override;
    // Asks "Save", "Discard" or "Cancel" in the unsaved-changes dialog when
    // the history holds changes since the last open or save.
    void ConfirmLeavingStage(std::function<void()> proceed) override;
    // The window manager asks the window to close: true when it may close
    // now; otherwise the question is asked and the window closes only after
    // "Save" or "Discard".
    bool AllowClose();

    std::vector<ui::Panel*> const& GetActivePanels() const { return _activePanels; }
    ui::View& GetRootView() { return _rootView; }
    // The UI renderer, for the benchmarks' frame read-backs.
    render::VulkanDevice& GetDevice() { return _device; }
    ui::View const& GetRootView() const { return _rootView; }

    // Input routing (WorkspaceInput.cpp).
    void OnKey(int key, int action, int mods);
    void OnChar(unsigned int codepoint);
    void OnCursorPos(double x, double y);
    void OnMouseButton(int button, int action, int mods);
    void OnScroll(double yoffset);
    // Swaps the views under the two points; false when either is missing or
    // both are the same view.
    bool SwapViews(double x1, double y1, double x2, double y2);

    bool Undo() { return _document.Undo(); }
    bool Redo() { return _document.Redo(); }

private:
    // Frame and layout (Workspace.cpp)
    void _UpdateLayout(std::uint32_t width, std::uint32_t height);
    float _ContentScale() const;
    void _RenderOverlayPanel(ui::Panel& panel);
    void _RefreshActivePanels();
    void _RebuildActivePanels();
    void _ConfigurePanel(ui::Panel& panel);
    void _SetStageAndUpdateCache(usd::Stage stage);
    // Puts the open stage back into OpenUSD's shared cache when a script took
    // it out, so that the next script finds it there again.
    void _KeepStageInSharedCache();
    void _ReleaseActivePanelRenderResources();
    void _ReleaseCursorCapture();
    void _BindMenuCommands();
    void _OpenDialog(ui::ModalDialog& dialog);
    void _Exit();
    ui::ModalDialog* _OpenModalDialog() const;

    // Input, splits and context menus (WorkspaceInput.cpp)
    ui::View* _FindView(double x, double y);
    bool _HandleContextMenuMouseButton(int button, int action);
    void _ApplySplitChange(std::function<bool()> const& edit);
    bool _InstallRequestedPanelReplacement(ui::View& view);
    void _OpenContextMenu(std::vector<ui::ContextMenuItem> entries);
    bool _OpenPanelContextMenu(ui::Panel& panel);
    void _CloseContextMenu();
    void _UpdateContextMenuHover(double x, double y);
    bool _TryWindowShortcut(int key, int action, int mods);
    void _SetCursorShape(GLFWcursor* cursor);

    std::vector<ui::Panel*> _activePanels; // the leaves' panels in tree order; not owned
    VkRect2D _contentRect{};
    render::VulkanDevice _device;
    ui::View _rootView;
    LayoutStore _layoutStore;
    ui::Panel _popupHost; // spans the window; the panels' open drop-down lists are recorded in it
    ui::Panel _contextMenuHost; // spans the window; the context menu draws into it
    ui::ContextMenu _contextMenu;
    ui::Panel _dialogHost; // spans the window; the open dialog draws into it
    ui::ShortcutsDialog _shortcutsDialog;
    ui::AboutDialog _aboutDialog;
    ui::PreferencesDialog _preferencesDialog;
    ui::UnsavedChangesDialog _unsavedChangesDialog;
    ui::ModalDialog* _openDialog = nullptr; // open only while also IsOpen
    ui::MenuBar _menuBar;
    ui::Panel* _pressedPanel = nullptr;
    ui::Panel* _focusedPanel = nullptr;
    ui::Panel* _cursorCapturePanel = nullptr;
    ui::View* _hoveredSplit = nullptr;
    ui::View* _draggedSplit = nullptr;
    GLFWcursor* _horizontalResizeCursor = nullptr;
    GLFWcursor* _verticalResizeCursor = nullptr;
    double _cursorX = 0.0;
    double _cursorY = 0.0;
    FrameClock _frameClock;
    FrameCaptureOnSignal _frameCapture;
    usd::Stage _stage;
    // The open stage's strong holder: a handle alone dies with the last
    // cache entry, and scripts may erase or clear OpenUSD's shared cache.
    std::optional<usd::StageCache> _stageOwner;
    std::shared_ptr<scene::PlaybackState> _playbackState;
    std::shared_ptr<ui::functions::Clipboard> _clipboard;
    GLFWwindow* _window = nullptr; // the application's; not owned
    DocumentCommands _document;    // last: its file-dialog token dies first
};

} // namespace tavik::app
