#pragma once

#include "ui/graph/GraphInteraction.h"
#include "ui/graph/GraphModel.h"
#include "ui/graph/GraphRenderer.h"
#include "ui/panels/Panel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::ui {

// The abstract graph canvas panel, base of the stage and material graph
// panels. It owns the model on show, the view transform and the renderer,
// and turns pointer and key input into graph operations; it never reads the
// scene. A subclass fills the model (BuildGraphModel) and decides through
// the hooks below what the user may do and how an edit reaches the stage.
// The panel itself keeps only view state: transform, selected / hovered /
// context node, and the current drag.
//
// Template contract: the canvas is the component "Root/Canvas/Graph"; the
// empty label binds "emptyMessage" and "isEmpty"; the context menu binds
// "hasContextNode", "contextNodeExpansion" and the command
// "setNodeExpansion" (argument token "open", "minimized" or "closed").
//
// Edits: a hook that answers true edited the stage (one undo step, its own);
// the panel then rebuilds on its next use and tells the workspace. A false
// answer changes nothing here. Main thread only.
class GraphPanel : public Panel {
public:
    using GraphModel = render::graph::GraphModel;
    using GraphPortRef = render::graph::GraphPortRef;
    using GraphNodeExpansion = render::graph::GraphNodeExpansion;
    using GraphPoint = render::graph::GraphPoint;

    enum class DragMode : std::int32_t { None = 0, NodeMove = 1, LinkDrag = 2 };

    GraphPanel();
    ~GraphPanel() override;

    // --- Panel ------------------------------------------------------------
    using Panel::Draw; // the drawing overloads stay visible beside Draw()
    pxr::VtValue GetProperty(pxr::TfToken const& property) const override;
    void SetStage(usd::Stage stage) override; // another stage ends any drag and rebuilds
    void OnStageContentsChanged() override;   // as MarkGraphDirty
    void Draw() override;
    void OnCursorPos(double x, double y) override;
    bool OnMouseButton(int button, int action, int mods) override;
    void OnScroll(double yoffset) override; // one zoom step per event, at the cursor
    void OnKey(int key, int action, int mods) override; // Escape cancels a drag, F frames
    bool BuildContextMenu(float x, float y, std::vector<ContextMenuItem>& items) override;
    void CollectSearchCandidates(std::vector<functions::SearchCandidate>& candidates) override;
    void RevealSearchMatch(std::string const& id) override;
    void DrawContent() override;

    // --- Graph hooks (defaults: a read-only graph) -------------------------
    // Fills the just-cleared model; called when it is dirty and about to be used.
    virtual void BuildGraphModel(GraphModel& model) = 0;
    // The node selected outside the graph (empty for none); read every frame and by F.
    virtual std::string GetExternalSelectionId() const;
    // After a left click on a node (its id) or on empty canvas (empty).
    virtual void OnGraphSelectionChanged(std::string const& id);
    virtual char const* GetEmptyGraphMessage() const; // valid while the panel lives
    virtual bool CanMoveNodes() const;
    // The node's new position is in the model.
    virtual bool CommitNodeMove(GraphModel& model, std::string const& nodeId);
    virtual bool CanEditConnections() const;
    // Only colours the link preview; asked once per port under the cursor.
    virtual bool CanConnectPorts(GraphPortRef const& source, GraphPortRef const& target) const;
    virtual bool ConnectPorts(GraphPortRef const& source, GraphPortRef const& target);
    virtual bool DisconnectPort(GraphPortRef const& source);
    virtual bool CanChangeNodeExpansion() const; // also draws the header toggles
    virtual bool SetNodeExpansion(std::string const& nodeId, GraphNodeExpansion expansion);

    // --- Operations ---------------------------------------------------------
    void MarkGraphDirty();
    // Frames the externally selected node, or the whole graph without one.
    void FrameSelectionOrGraph();

    // --- State, for subclasses and tests -------------------------------------
    GraphModel const& GetGraphModel() const { return _model; }
    render::graph::GraphInteraction const& GetGraphInteraction() const { return _interaction; }
    std::string const& GetSelectedNodeId() const { return _selectedNodeId; }
    std::string const& GetHoveredNodeId() const { return _hoveredNodeId; }
    std::string const& GetContextNodeId() const { return _contextNodeId; }
    DragMode GetDragMode() const { return _dragMode; }

private:
    void _RebuildGraphIfNeeded();
    void _UpdateGraphContentRect();
    GraphPoint _CursorPoint() const;
    bool _LocalPointInContent(GraphPoint point) const;
    void _UpdateHover();
    void _UpdateDrag();
    void _FinishDrag();
    void _CancelDrag();
    std::optional<render::graph::GraphLinkPreview> _CurrentLinkPreview();
    bool _FrameNode(std::string const& id);
    void _OnGraphEdited();
    void _Invalidate();

    GraphModel _model;
    render::graph::GraphInteraction _interaction;
    render::graph::GraphRenderer _renderer;
    std::string _selectedNodeId;
    std::string _hoveredNodeId;
    GraphPoint _lastPanCursor{-1.0f, -1.0f};
    std::string _contextNodeId;
    bool _graphDirty = true;
    bool _panning = false;
    DragMode _dragMode = DragMode::None;
    GraphPoint _dragStartCursor;
    bool _dragStarted = false;
    std::string _dragNodeId;
    GraphPoint _dragNodeStartPosition;
    GraphPortRef _linkSource;
    std::optional<GraphPortRef> _linkTargetCache;
    bool _linkTargetAccepted = false;
    // The edges' node indexes, made with each rebuild, so frames look no id up.
    std::vector<render::graph::GraphEdgeNodes> _edgeNodes;
};

} // namespace tavik::ui
