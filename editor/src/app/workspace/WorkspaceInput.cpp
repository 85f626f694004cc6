// The workspace's input routing: dialog, menus, context menu, dividers, then
// panels; the Split / Unify menu, view swaps and panel replacement.
#include "app/workspace/Workspace.h"

#include "app/commands/WindowShortcuts.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace tavik::app {
namespace {

// Width of the band around a divider that grabs it: 3 pixels either side.
constexpr double kDividerThickness = 6.0;

// The panel whose drop-down list is open: the list may lie over other
// panels, so the pointer is that panel's until the list closes.
ui::Panel* PanelWithOpenPopup(std::vector<ui::Panel*> const& panels)
{
    for (ui::Panel* panel : panels)
        if (panel && panel->HasOpenPopup())
            return panel;
    return nullptr;
}

} // namespace

// --- Keys and characters ---------------------------------------------------------

void Workspace::OnKey(int key, int action, int mods)
{
    // An open dialog swallows every key; Escape closes it only when the dialog itself has not
    // handled that press.
    if (ui::ModalDialog* dialog = _OpenModalDialog()) {
        if (!dialog->OnKey(key, action, mods) && key == GLFW_KEY_ESCAPE && action == GLFW_PRESS)
            dialog->Close();
        return;
    }
    if (_menuBar.IsOpen()) {
        if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS)
            _menuBar.Close();
        return;
    }
    if (_contextMenu.IsOpen()) {
        if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS)
            _CloseContextMenu();
        return;
    }
    if (_focusedPanel) {
        // A panel that is taking text gets the key without the shortcuts being tried, so typing
        // cannot set off a document command; otherwise a matching shortcut wins over the panel.
        if (!_focusedPanel->WantsTextInput() && _TryWindowShortcut(key, action, mods))
            return;
        _focusedPanel->DispatchKey(key, action, mods);
        return;
    }
    _TryWindowShortcut(key, action, mods);
}

bool Workspace::_TryWindowShortcut(int key, int action, int mods)
{
    // GLFW sends repeat events while a key is held; accepting only the press runs the command once
    // per stroke.
    return action == GLFW_PRESS && HandleWindowShortcut(key, mods, _document);
}

void Workspace::OnChar(unsigned int codepoint)
{
    if (ui::ModalDialog* dialog = _OpenModalDialog()) {
        dialog->OnChar(codepoint);
        return;
    }
    if (_menuBar.IsOpen() || _contextMenu.IsOpen())
        return;
    if (_focusedPanel)
        _focusedPanel->DispatchChar(codepoint);
}

// --- Pointer -------------------------------------------------------------------

void Workspace::OnCursorPos(double x, double y)
{
    // Stored before any early return, because the button and wheel handlers receive no position
    // and read it from here.
    _cursorX = x;
    _cursorY = y;
    if (ui::ModalDialog* dialog = _OpenModalDialog()) {
        dialog->OnCursorPos(_dialogHost.ToLocalX(x), _dialogHost.ToLocalY(y));
        return;
    }
    if (_cursorCapturePanel) {
        _cursorCapturePanel->DispatchCursorPos(x, y);
        return;
    }
    if (_contextMenu.IsOpen()) {
        _UpdateContextMenuHover(x, y);
        return;
    }
    if (ui::Panel* panel = PanelWithOpenPopup(_activePanels)) {
        panel->DispatchCursorPos(x, y);
        return;
    }
    if (_draggedSplit) {
        // The ratio is taken from the split's current bounds, and the layout is redone on every
        // move so that the panels follow the divider.
        _draggedSplit->SetSplitRatio(DividerRatioAt(_draggedSplit->GetSplitDirection(), _draggedSplit->GetBounds(), x, y));
        _rootView.UpdateLayout(_contentRect);
        return;
    }
    // A drag that began in a panel skips the menu bar, so crossing the strip does not interrupt
    // it. When the bar does take the move, the divider hover is dropped, or the resize cursor
    // would stay and the next press could grab that divider.
    if (!_pressedPanel && _menuBar.HandleCursorPos(x, y)) {
        if (_hoveredSplit) {
            _hoveredSplit = nullptr;
            _SetCursorShape(nullptr);
        }
        return;
    }
    ui::View* const split = _rootView.FindSplitAt(x, y, kDividerThickness);
    // The cursor shape is set only when the hovered split changes, not on every move.
    if (split != _hoveredSplit) {
        _hoveredSplit = split;
        if (!split)
            _SetCursorShape(nullptr);
        else if (split->GetSplitDirection() == ui::SplitDirection::SideBySide)
            _SetCursorShape(_horizontalResizeCursor);
        else
            _SetCursorShape(_verticalResizeCursor);
    }
    // The panel that took the press keeps receiving moves until the release, even when the pointer
    // has left its bounds.
    ui::Panel* target = _pressedPanel;
    if (!target) {
        ui::View* const view = _FindView(x, y);
        target = view ? view->GetPanel() : nullptr;
    }
    if (target)
        target->DispatchCursorPos(x, y);
}

void Workspace::OnMouseButton(int button, int action, int mods)
{
    if (ui::ModalDialog* dialog = _OpenModalDialog()) {
        dialog->OnMouseButton(button, action);
        return;
    }
    if (_HandleContextMenuMouseButton(button, action))
        return;
    if (ui::Panel* panel = PanelWithOpenPopup(_activePanels)) {
        // The list takes the click wherever it lands: a choice, or a close.
        _pressedPanel = nullptr;
        panel->DispatchMouseButton(button, action, mods);
        // The click may have landed over another panel, so the owner's view is looked up by the
        // owner's centre; the comparison makes sure that it is this panel's view.
        ui::View* const view = _FindView(panel->GetX() + panel->GetWidth() / 2.0, panel->GetY() + panel->GetHeight() / 2.0);
        if (view && view->GetPanel() == panel)
            _InstallRequestedPanelReplacement(*view);
        return;
    }
    // During a capture, a divider drag or a panel press the bar is passed over, so that a release
    // above the strip still reaches whoever holds the drag.
    if (!_cursorCapturePanel && !_draggedSplit && !_pressedPanel) {
        if (_menuBar.HandleMouseButton(button, action, _cursorX, _cursorY)) {
            _pressedPanel = nullptr;
            return;
        }
    }
    if (button == GLFW_MOUSE_BUTTON_LEFT) {
        if (action == GLFW_PRESS && _hoveredSplit) {
            _draggedSplit = _hoveredSplit;
            return;
        }
        if (action == GLFW_RELEASE && _draggedSplit) {
            _draggedSplit = nullptr;
            return;
        }
    }

    // A release goes to the panel that took the press, wherever the pointer is now. A press picks
    // its target afresh from the cursor and moves the keyboard focus there; where no view is
    // found, the focus stays as it was.
    ui::Panel* target = _pressedPanel;
    if (action == GLFW_PRESS) {
        _pressedPanel = nullptr;
        target = nullptr;
        if (ui::View* view = _FindView(_cursorX, _cursorY)) {
            _pressedPanel = view->GetPanel();
            _focusedPanel = _pressedPanel;
            target = _pressedPanel;
        }
    }
    if (target) {
        bool const handled = target->DispatchMouseButton(button, action, mods);
        // A panel that handles the right press itself suppresses its context menu.
        if (button == GLFW_MOUSE_BUTTON_RIGHT && action == GLFW_PRESS && !handled) {
            if (!_cursorCapturePanel && _OpenPanelContextMenu(*target))
                return;
            if (ui::View* view = _FindView(_cursorX, _cursorY); view && _InstallRequestedPanelReplacement(*view))
                _pressedPanel = nullptr;
            return;
        }
    }
    // Done after the dispatch, since handling the event may have made the panel ask for a
    // replacement. Target may be gone afterwards and must not be used below.
    if (ui::View* view = _FindView(_cursorX, _cursorY); view && _InstallRequestedPanelReplacement(*view))
        _pressedPanel = nullptr;
    if (action == GLFW_RELEASE)
        _pressedPanel = nullptr;
}

void Workspace::OnScroll(double yoffset)
{
    if (ui::ModalDialog* dialog = _OpenModalDialog()) {
        dialog->OnScroll(yoffset);
        return;
    }
    // The wheel follows the pointer, not the keyboard focus.
    if (ui::View* view = _FindView(_cursorX, _cursorY); view && view->GetPanel())
        view->GetPanel()->OnScroll(yoffset);
}

void Workspace::_SetCursorShape(GLFWcursor* cursor)
{
    // A null cursor makes GLFW restore the default arrow.
    if (_window)
        glfwSetCursor(_window, cursor);
}

ui::View* Workspace::_FindView(double x, double y) { return _rootView.FindViewAt(x, y); }

// --- Context menus -----------------------------------------------------------------

bool Workspace::_HandleContextMenuMouseButton(int button, int action)
{
    // True means that the event is used up. Only a right press can open the divider menu; every
    // other button event is offered to the context menu.
    if (button != GLFW_MOUSE_BUTTON_RIGHT || action != GLFW_PRESS)
        return _contextMenu.OnMouseButton(button, action);
    bool const wasOpen = _contextMenu.IsOpen();
    _contextMenu.Close();
    ui::View* const split = _rootView.FindSplitAt(_cursorX, _cursorY, kDividerThickness);
    // Away from a divider, a right press that closed an open menu is used up; with no menu open it
    // goes on to the panels.
    if (!split)
        return wasOpen;
    std::vector<ui::ContextMenuItem> entries;
    // Both entries hold the split as a bare pointer, so the node must stay alive for as long as
    // the menu can run them.
    entries.push_back({"Split", [this, split] {
                           _ApplySplitChange([split] { return split->InsertViewAtSplitBorderPreferLargerSide(); });
                       },
                       true});
    entries.push_back({"Unify", [this, split] {
                           _ApplySplitChange([split] { return split->CollapseToFirstChild(); });
                       },
                       true});
    _OpenContextMenu(std::move(entries));
    return true;
}

void Workspace::_OpenContextMenu(std::vector<ui::ContextMenuItem> entries)
{
    // The menu takes over the pointer, so a press or divider drag in progress ends here instead of
    // resuming once it closes.
    _pressedPanel = nullptr;
    _draggedSplit = nullptr;
    _contextMenu.Open(std::move(entries), _contextMenuHost.ToLocalX(_cursorX), _contextMenuHost.ToLocalY(_cursorY),
                      _contextMenuHost.GetContentWidth(), _contextMenuHost.GetContentHeight());
}

bool Workspace::_OpenPanelContextMenu(ui::Panel& panel)
{
    std::vector<ui::ContextMenuItem> entries;
    // An empty list counts as no menu, and the focus moves only when there is one to show.
    if (!panel.BuildContextMenu(panel.ToLocalX(_cursorX), panel.ToLocalY(_cursorY), entries) || entries.empty())
        return false;
    _focusedPanel = &panel;
    _OpenContextMenu(std::move(entries));
    return true;
}

void Workspace::_CloseContextMenu() { _contextMenu.Close(); }

void Workspace::_UpdateContextMenuHover(double x, double y)
{
    _contextMenu.OnCursorPos(_contextMenuHost.ToLocalX(x), _contextMenuHost.ToLocalY(y));
}

// --- View tree edits ---------------------------------------------------------------

void Workspace::_ApplySplitChange(std::function<bool()> const& edit)
{
    // Render resources are released while the active list still matches the tree, since the edit
    // may remove views. The split pointers are cleared afterwards because they may name removed
    // nodes. The list is rebuilt even when the edit reports no change, as the release has already
    // happened.
    _ReleaseActivePanelRenderResources();
    bool const changed = edit();
    _pressedPanel = nullptr;
    _hoveredSplit = nullptr;
    _draggedSplit = nullptr;
    if (changed)
        _rootView.UpdateLayout(_contentRect);
    _RebuildActivePanels();
    if (changed) {
        _layoutStore.SyncPanels(_rootView, nullptr);
        _layoutStore.Save();
    }
}

bool Workspace::SwapViews(double x1, double y1, double x2, double y2)
{
    ui::View* const first = _FindView(x1, y1);
    ui::View* const second = _FindView(x2, y2);
    // Tested before anything is released, so a refused swap leaves the panels untouched.
    if (!first || !second || first == second)
        return false;
    _ReleaseActivePanelRenderResources();
    first->SwapWith(*second);
    _rootView.UpdateLayout(_contentRect);
    _RebuildActivePanels();
    _layoutStore.SyncPanels(_rootView, nullptr);
    _layoutStore.Save();
    return true;
}

bool Workspace::_InstallRequestedPanelReplacement(ui::View& view)
{
    ui::Panel* const old = view.GetPanel();
    if (!old)
        return false;
    // Taking the replacement hands its ownership over, so the request is met once.
    std::unique_ptr<ui::Panel> replacement = old->TakeRequestedPanelReplacement();
    if (!replacement)
        return false;
    _CloseContextMenu();
    // The old panel must give up its GPU resources and every pointer to it must be cleared before
    // SetPanel puts the new one in its place.
    old->ReleaseRenderResources(_device);
    // The captured cursor mode belongs to the window and would outlast the panel, so it is set
    // back to normal here.
    if (old == _cursorCapturePanel) {
        _cursorCapturePanel = nullptr;
        if (_window)
            glfwSetInputMode(_window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }
    if (old == _focusedPanel)
        _focusedPanel = nullptr;
    if (old == _pressedPanel)
        _pressedPanel = nullptr;
    if (!view.SetPanel(std::move(replacement)))
        return false;
    _rootView.UpdateLayout(_contentRect);
    // The active list holds bare pointers, so it is refreshed before the new panel is configured
    // and the layout saved.
    _RefreshActivePanels();
    if (ui::Panel* panel = view.GetPanel())
        _ConfigurePanel(*panel);
    _layoutStore.SyncPanels(_rootView, view.GetPanel());
    _layoutStore.Save();
    return true;
}

} // namespace tavik::app
