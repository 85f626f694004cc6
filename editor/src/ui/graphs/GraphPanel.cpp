/*
 * Turns pointer, wheel and key input into panning, zooming, selection and drags over a cached
 * graph model. Edits go out through virtual hooks; when one answers true, the model is marked
 * dirty and the stage edit is announced. The rebuild waits for the next draw, click, search or
 * framing, which checks the dirty flag first. Hit tests also depend on the canvas rectangle, so
 * handlers refresh it before they use the cursor. Nodes are remembered by id and looked up again,
 * because a rebuild replaces the objects that pointers would refer to.
 */
#include "ui/graphs/GraphPanel.h"

#include "logging/Logger.h"
#include "ui/shortcuts/KeyNames.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavik::ui {

namespace {

using render::graph::GraphNode;
using render::graph::GraphPortSide;

// GLFW numbering.
constexpr int kLeftButton = 0;
constexpr int kMiddleButton = 2;
constexpr int kRelease = 0;
constexpr int kPress = 1;
constexpr int kRepeat = 2;
constexpr int kKeyEscape = 256;

constexpr float kDragThreshold = 3.0f; // pixels before a press becomes a drag
constexpr float kFrameMargin = 64.0f;  // pixels around a framed node or graph
// Zooming in multiplies by this and zooming out divides by it, so one step each way at the same
// cursor cancels out while the zoom stays inside its limits.
constexpr float kWheelStep = 1.12f;

struct GraphPanelTokensType {
    pxr::TfToken const emptyMessage{"emptyMessage"}, isEmpty{"isEmpty"}, hasContextNode{"hasContextNode"},
        contextNodeExpansion{"contextNodeExpansion"}, setNodeExpansion{"setNodeExpansion"}, open{"open"},
        minimized{"minimized"}, closed{"closed"};
};

GraphPanelTokensType const& GraphPanelTokens()
{
    // Built on the first call, so the tokens do not depend on the initialisation order of other
    // globals.
    static GraphPanelTokensType const tokens;
    return tokens;
}

Bounds NodeRect(GraphNode const& n) { return Bounds{n.position.x, n.position.y, n.size.x, n.size.y}; }

} // namespace

// --- Construction ------------------------------------------------------------------

GraphPanel::GraphPanel()
{
    // Works on the node that BuildContextMenu found under the pointer, not on the selected one. An
    // argument other than minimized or closed counts as open.
    BindCommand(GraphPanelTokens().setNodeExpansion, [this](CommandArgs const& args) {
        if (_contextNodeId.empty())
            return;
        auto const& t = GraphPanelTokens();
        GraphNodeExpansion const state = args.argument == t.minimized ? GraphNodeExpansion::Minimized
                                         : args.argument == t.closed  ? GraphNodeExpansion::Closed
                                                                      : GraphNodeExpansion::Open;
        if (SetNodeExpansion(_contextNodeId, state))
            _OnGraphEdited();
    });
}

GraphPanel::~GraphPanel() = default;

// --- Hooks: a read-only graph by default --------------------------------------------

std::string GraphPanel::GetExternalSelectionId() const { return _selectedNodeId; }
// Stores the id where the default GetExternalSelectionId reads it, so a subclass that overrides
// neither still keeps a selection. A subclass with its own selection source has to override both,
// since DrawContent replaces _selectedNodeId with what the getter returns.
void GraphPanel::OnGraphSelectionChanged(std::string const& id) { _selectedNodeId = id; }
char const* GraphPanel::GetEmptyGraphMessage() const { return "Empty graph"; }
bool GraphPanel::CanMoveNodes() const { return false; }
bool GraphPanel::CommitNodeMove(GraphModel&, std::string const&) { return false; }
bool GraphPanel::CanEditConnections() const { return false; }
bool GraphPanel::CanConnectPorts(GraphPortRef const&, GraphPortRef const&) const { return false; }
bool GraphPanel::ConnectPorts(GraphPortRef const&, GraphPortRef const&) { return false; }
bool GraphPanel::DisconnectPort(GraphPortRef const&) { return false; }
bool GraphPanel::CanChangeNodeExpansion() const { return false; }
bool GraphPanel::SetNodeExpansion(std::string const&, GraphNodeExpansion) { return false; }

// --- Properties ---------------------------------------------------------------------

pxr::VtValue GraphPanel::GetProperty(pxr::TfToken const& property) const
{
    auto const& t = GraphPanelTokens();
    if (property == t.emptyMessage)
        return pxr::VtValue(std::string(GetEmptyGraphMessage()));
    if (property == t.isEmpty)
        return pxr::VtValue(_model.Empty());
    // The id can outlast its node when the graph is rebuilt while it is remembered, so it is
    // looked up again and not just tested for being empty.
    if (property == t.hasContextNode)
        return pxr::VtValue(CanChangeNodeExpansion() && !_contextNodeId.empty() &&
                            _model.FindNode(_contextNodeId) != nullptr);
    if (property == t.contextNodeExpansion) {
        GraphNode const* node = _contextNodeId.empty() ? nullptr : _model.FindNode(_contextNodeId);
        // Without a context node the value is empty, which differs from every expansion token.
        if (!node)
            return pxr::VtValue();
        switch (node->expansion) {
        case GraphNodeExpansion::Minimized: return pxr::VtValue(t.minimized);
        case GraphNodeExpansion::Closed: return pxr::VtValue(t.closed);
        default: return pxr::VtValue(t.open);
        }
    }
    return Panel::GetProperty(property);
}

// --- Invalidation -------------------------------------------------------------------

void GraphPanel::_Invalidate()
{
    // Only sets a flag, so several changes between two uses cost one rebuild. The hovered id is
    // dropped at once because its node may be gone; the next hover update finds it again.
    _graphDirty = true;
    _hoveredNodeId.clear();
    InvalidateSearchResults();
}

void GraphPanel::MarkGraphDirty() { _Invalidate(); }
void GraphPanel::OnStageContentsChanged() { _Invalidate(); }

void GraphPanel::_OnGraphEdited()
{
    // Marked dirty before the notification, so anything that asks this panel for the graph in
    // response gets a rebuild and not the model from before the edit.
    _Invalidate();
    NotifyStageEdited();
}

void GraphPanel::SetStage(usd::Stage stage)
{
    // Setting the same stage again keeps the model and a running drag.
    if (stage == GetStage())
        return;
    _dragMode = DragMode::None; // a moved node is not put back: the model is rebuilt anyway
    Panel::SetStage(std::move(stage));
    _Invalidate();
}

void GraphPanel::_RebuildGraphIfNeeded()
{
    // The order matters: duplicates go before the edges are indexed, since removing a node shifts
    // the indexes behind it. The flag is cleared last, so a BuildGraphModel that throws leaves the
    // graph dirty and the next use tries again.
    if (!_graphDirty)
        return;
    _model.Clear();
    BuildGraphModel(_model);
    // A second node with an id would be unreachable by every lookup.
    for (std::string const& id : render::graph::RemoveDuplicateNodeIds(_model))
        logging::Logger::Log("Graph: duplicate node id left out: " + id, logging::LogLevel::Warning);
    _edgeNodes = render::graph::IndexEdgeNodes(_model);
    _graphDirty = false;
}

// --- Geometry -----------------------------------------------------------------------

void GraphPanel::_UpdateGraphContentRect() { _interaction.SetContentRect(GetComponentBounds("Root/Canvas/Graph")); }

GraphPanel::GraphPoint GraphPanel::_CursorPoint() const { return {GetCursorLocalX(), GetCursorLocalY()}; }

bool GraphPanel::_LocalPointInContent(GraphPoint point) const
{
    return _interaction.GetViewport().contentRect.Contains(point.x, point.y);
}

void GraphPanel::_UpdateHover()
{
    GraphPoint const cursor = _CursorPoint();
    // Cleared first, so a cursor outside the canvas or over empty canvas leaves no node hovered.
    _hoveredNodeId.clear();
    if (_LocalPointInContent(cursor))
        if (std::optional<std::string> hit = _interaction.HitTestNode(_model, cursor))
            _hoveredNodeId = std::move(*hit);
}

// --- Input --------------------------------------------------------------------------

bool GraphPanel::OnMouseButton(int button, int action, int mods)
{
    if (HandleHeaderMouseButton(button, action, mods))
        return true;
    // The hit tests below need the current rectangle and model; after an edit the old model could
    // answer with a node that no longer exists.
    _UpdateGraphContentRect();
    _RebuildGraphIfNeeded();
    GraphPoint const cursor = _CursorPoint();
    bool const inCanvas = _LocalPointInContent(cursor);

    if (button == kMiddleButton && action == kPress) {
        if (!inCanvas)
            return false;
        _panning = true;
        _lastPanCursor = cursor;
        return true;
    }
    // A pan starts only inside the canvas but ends wherever the button comes up. The result tells
    // whether a pan was running, so a release without one is reported as unhandled.
    if (button == kMiddleButton && action == kRelease)
        return std::exchange(_panning, false);
    // Handled before the canvas test below, so a drag released outside the canvas still ends.
    if (button == kLeftButton && action == kRelease) {
        if (_dragMode == DragMode::None)
            return false;
        _FinishDrag();
        return true;
    }
    if (button != kLeftButton || action != kPress || !inCanvas)
        return false;

    _dragStarted = false;
    _dragStartCursor = cursor;
    // Ports are tried before nodes, so a press that hits both starts a link and leaves the
    // selection alone.
    if (CanEditConnections())
        if (std::optional<GraphPortRef> port = _interaction.HitTestPort(_model, cursor, /*dropTarget=*/false)) {
            _dragMode = DragMode::LinkDrag;
            _linkSource = std::move(*port);
            // The cached answer was given for the previous source port and may not hold for this
            // one.
            _linkTargetCache.reset();
            return true;
        }
    std::optional<std::string> const hit = _interaction.HitTestNode(_model, cursor);
    GraphNode const* node = hit ? _model.FindNode(*hit) : nullptr;
    if (node && CanChangeNodeExpansion()) {
        // The toggle rectangle is in graph units, so the cursor is converted before the test. A
        // press on the toggle returns early and neither selects the node nor starts a move.
        GraphPoint const g = _interaction.LocalToGraph(cursor);
        if (render::graph::GetExpansionToggleRect(*node).Contains(g.x, g.y)) {
            if (SetNodeExpansion(node->id, render::graph::NextExpansion(node->expansion)))
                _OnGraphEdited();
            return true;
        }
    }
    _selectedNodeId = node ? node->id : std::string();
    // Passes a copy because the hook takes a reference and may assign _selectedNodeId while it
    // still reads the id.
    OnGraphSelectionChanged(std::string(_selectedNodeId));
    // The hook may have changed the model; look the node up again.
    node = hit ? _model.FindNode(*hit) : nullptr;
    if (node && CanMoveNodes()) {
        _dragMode = DragMode::NodeMove;
        _dragNodeId = node->id;
        // Kept for the whole drag: _UpdateDrag adds the offset to it, and _CancelDrag puts it
        // back.
        _dragNodeStartPosition = node->position;
    }
    _UpdateHover();
    return true;
}

void GraphPanel::OnCursorPos(double x, double y)
{
    Panel::OnCursorPos(x, y);
    GraphPoint const cursor = _CursorPoint();
    if (_panning) {
        // Pans by the step since the last event, unlike a node move, which measures from the
        // press.
        _interaction.Pan(cursor.x - _lastPanCursor.x, cursor.y - _lastPanCursor.y);
        _lastPanCursor = cursor;
    }
    _UpdateGraphContentRect();
    if (_dragMode != DragMode::None)
        _UpdateDrag();
    _UpdateHover();
}

void GraphPanel::OnScroll(double yoffset)
{
    // Only the sign of yoffset counts, not its size. The hover is refreshed afterwards because
    // zooming moves nodes under a resting cursor.
    _UpdateGraphContentRect();
    GraphPoint const cursor = _CursorPoint();
    if (_LocalPointInContent(cursor))
        _interaction.ZoomAt(yoffset > 0.0 ? kWheelStep : 1.0f / kWheelStep, cursor);
    _UpdateHover();
}

void GraphPanel::OnKey(int key, int action, int)
{
    if (key == kKeyEscape && action == kPress) {
        if (_dragMode != DragMode::None)
            _CancelDrag();
        return;
    }
    if ((action == kPress || action == kRepeat) && IsShortcutLetter(key, 'F'))
        FrameSelectionOrGraph();
}

// --- Drags --------------------------------------------------------------------------

void GraphPanel::_UpdateDrag()
{
    GraphPoint const cursor = _CursorPoint();
    float const dx = cursor.x - _dragStartCursor.x, dy = cursor.y - _dragStartCursor.y;
    // Measured in panel pixels, whatever the zoom: an offset of (2, 2) is about 2.8 and still a
    // click, (3, 0) starts the drag. Once started, the drag stays started even if the cursor
    // returns to the press point.
    if (!_dragStarted && std::sqrt(dx * dx + dy * dy) < kDragThreshold)
        return;
    _dragStarted = true;
    if (_dragMode != DragMode::NodeMove)
        return;
    // The position comes from the start position plus the whole offset, so calling this
    // repeatedly, or after a rebuild, gives the same result. Dividing by the zoom turns pixels
    // into graph units: 30 pixels at zoom 0.5 move the node by 60.
    if (GraphNode* node = _model.FindNode(_dragNodeId)) {
        float const zoom = _interaction.GetViewport().zoom;
        node->position = {_dragNodeStartPosition.x + dx / zoom, _dragNodeStartPosition.y + dy / zoom};
    }
}

void GraphPanel::_FinishDrag()
{
    // The drag is ended before any hook runs, so a hook that leads back into this panel finds no
    // drag in progress.
    DragMode const mode = std::exchange(_dragMode, DragMode::None);
    if (!_dragStarted)
        return; // a click: neither a move nor a link
    if (mode == DragMode::NodeMove) {
        if (_model.FindNode(_dragNodeId) && CommitNodeMove(_model, _dragNodeId))
            _OnGraphEdited();
        return;
    }
    if (mode != DragMode::LinkDrag)
        return;
    GraphPoint const cursor = _CursorPoint();
    // A drop on a port ends here whatever the answer. Dropping on the source port itself neither
    // connects nor disconnects.
    if (std::optional<GraphPortRef> target = _interaction.HitTestPort(_model, cursor, /*dropTarget=*/true)) {
        if (*target != _linkSource && ConnectPorts(_linkSource, *target))
            _OnGraphEdited();
        return;
    }
    // Only a drop on empty canvas disconnects; a release over a node's body or outside the canvas
    // changes nothing.
    if (_LocalPointInContent(cursor) && !_interaction.HitTestNode(_model, cursor) && DisconnectPort(_linkSource))
        _OnGraphEdited();
}

void GraphPanel::_CancelDrag()
{
    // The move so far exists only in the model, so restoring the position undoes it without a
    // rebuild. A link drag has nothing to restore, as its hooks run only in _FinishDrag.
    if (_dragMode == DragMode::NodeMove)
        if (GraphNode* node = _model.FindNode(_dragNodeId))
            node->position = _dragNodeStartPosition;
    _dragMode = DragMode::None;
    _dragStarted = false;
}

// Works out the loose link for this frame, or nothing unless a link drag has passed the threshold.
// The source port is looked up each time because a rebuild may have removed it.
std::optional<render::graph::GraphLinkPreview> GraphPanel::_CurrentLinkPreview()
{
    if (_dragMode != DragMode::LinkDrag || !_dragStarted)
        return std::nullopt;
    GraphNode const* source = _model.FindNode(_linkSource.nodeId);
    std::optional<std::size_t> const sourceIndex = source ? source->FindPortIndex(_linkSource.portId) : std::nullopt;
    if (!sourceIndex)
        return std::nullopt;
    float const zoom = _interaction.GetViewport().zoom;
    // A port with both sides takes the one on the cursor's half of the node. With the left edge at
    // 100, a width of 180 and zoom 1, the middle is 190: x = 190 gives right, 189 gives left.
    auto sideOf = [&](GraphNode const& node, std::size_t index, float x) {
        render::graph::GraphPort const& port = node.ports[index];
        if (!port.bothSides)
            return port.side;
        float const left = _interaction.GraphToLocal(node.position).x;
        return x >= left + node.size.x * zoom * 0.5f ? GraphPortSide::Right : GraphPortSide::Left;
    };
    // Chosen by the press point, not the current cursor, so the link does not jump to the other
    // side as the pointer moves away.
    GraphPortSide const sourceSide = sideOf(*source, *sourceIndex, _dragStartCursor.x);
    GraphPoint const anchor =
        _interaction.GraphToLocal(render::graph::GetPortAnchor(*source, *sourceIndex, sourceSide));

    render::graph::GraphLinkPreview preview;
    GraphPoint loose = _CursorPoint();
    std::optional<GraphPortRef> const target = _interaction.HitTestPort(_model, loose, /*dropTarget=*/true);
    if (target && *target != _linkSource) {
        // CanConnectPorts is asked only when the target changes, not on every frame. Leaving the
        // port clears the cache, so coming back asks again.
        if (_linkTargetCache && *_linkTargetCache == *target) {
            preview.accepted = _linkTargetAccepted;
        } else {
            _linkTargetCache = *target;
            _linkTargetAccepted = CanConnectPorts(_linkSource, *target);
            preview.accepted = _linkTargetAccepted;
        }
        GraphNode const* node = _model.FindNode(target->nodeId);
        std::optional<std::size_t> const index = node ? node->FindPortIndex(target->portId) : std::nullopt;
        // Over a port the loose end snaps to its anchor; otherwise it stays at the cursor.
        if (index)
            loose = _interaction.GraphToLocal(
                render::graph::GetPortAnchor(*node, *index, sideOf(*node, *index, loose.x)));
        preview.hasTarget = true;
    } else {
        _linkTargetCache.reset();
    }
    // The preview runs from a right side towards a left side whichever end was grabbed. Dragging
    // from a left-side port makes the cursor the start and the port the end.
    bool const fromRight = sourceSide == GraphPortSide::Right;
    preview.from = fromRight ? anchor : loose;
    preview.to = fromRight ? loose : anchor;
    return preview;
}

// --- Framing ------------------------------------------------------------------------

bool GraphPanel::_FrameNode(std::string const& id)
{
    // False for an id without a node, which lets FrameSelectionOrGraph fall back to the whole
    // graph; RevealSearchMatch ignores it and leaves the view as it is.
    GraphNode const* node = _model.FindNode(id);
    if (!node)
        return false;
    _interaction.FrameRect(NodeRect(*node), kFrameMargin);
    return true;
}

void GraphPanel::FrameSelectionOrGraph()
{
    _UpdateGraphContentRect();
    _RebuildGraphIfNeeded();
    if (!_FrameNode(GetExternalSelectionId()))
        _interaction.FrameModel(_model, kFrameMargin);
}

void GraphPanel::RevealSearchMatch(std::string const& id)
{
    _UpdateGraphContentRect();
    _RebuildGraphIfNeeded();
    _FrameNode(id);
}

// --- Context menu and search -----------------------------------------------------------

bool GraphPanel::BuildContextMenu(float x, float y, std::vector<ContextMenuItem>& items)
{
    if (y < GetContentTop())
        return false;
    _UpdateGraphContentRect();
    _RebuildGraphIfNeeded();
    // Set before the base class builds the menu, so hasContextNode and contextNodeExpansion
    // already describe this node. Over empty canvas the id becomes empty.
    _contextNodeId = _interaction.HitTestNode(_model, {x, y}).value_or(std::string());
    return Panel::BuildContextMenu(x, y, items);
}

void GraphPanel::CollectSearchCandidates(std::vector<functions::SearchCandidate>& candidates)
{
    _RebuildGraphIfNeeded();
    candidates.reserve(candidates.size() + _model.nodes.size());
    for (GraphNode const& node : _model.nodes)
        candidates.push_back(functions::SearchCandidate{node.id, node.title});
}

// --- Drawing ----------------------------------------------------------------------------

void GraphPanel::Draw()
{
    // Done before the base class draws, so isEmpty and emptyMessage are read from the current
    // model.
    _RebuildGraphIfNeeded();
    Panel::Draw();
}

void GraphPanel::DrawContent()
{
    _UpdateGraphContentRect();
    _RebuildGraphIfNeeded();
    if (_dragMode == DragMode::NodeMove)
        _UpdateDrag(); // a rebuild put the node back at its stored position
    // Read again each frame, so a selection made elsewhere shows up without an event to this
    // panel. It also replaces the id stored by the last click.
    _selectedNodeId = GetExternalSelectionId();
    _UpdateHover();

    render::graph::GraphRenderState state;
    state.selectedNodeId = _selectedNodeId;
    state.hoveredNodeId = _hoveredNodeId;
    state.linkPreview = _CurrentLinkPreview();
    state.showExpansionToggles = CanChangeNodeExpansion();
    // The state borrows this vector, whose indexes refer to _model as last rebuilt, so the model
    // must not change before the renderer is done.
    state.edgeNodes = &_edgeNodes;
    if (IsSearchOpen()) {
        state.searchMatchIds = &GetSearch().MatchIds();
        if (std::string const* active = GetSearch().ActiveId())
            state.activeSearchMatchId = *active;
    }
    render::graph::GraphDrawList const list{&GetRectCommands(), &GetTextCommands(),
                                            std::max(1.0f, GetContentScale())};
    _renderer.Draw(list, _model, _interaction, state);
}

} // namespace tavik::ui
