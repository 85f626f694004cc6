#pragma once

#include "ui/components/TreeItemModel.h"
#include "ui/outline/ListedPrimTree.h"
#include "ui/panels/Panel.h"

#include <pxr/sdf/path.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavik::usd::imaging {
class ChangeQueue;
}

namespace tavik::ui {

class TreeView;

// The stage outline (panel type "PropertiesPanel"): the open stage's prims as
// indented, collapsible rows of its "PrimTree" tree view, following the stage
// selection kept in the session layer, with per-row activation and
// visibility edits. The registry creates it; the workspace gives it the
// stage and the undo history, calls OnStageContentsChanged after every stage
// edit and Draw once per frame. It is also the row source of its tree view.
// Main thread only.
//
// Big stages: a rebuild reads only the expanded part of the hierarchy, in
// one trip, and keeps it until the stage changes what rows show
// (ListedPrimTree; Usd's change notices tell, so a transform drag reads
// nothing); the search and "Expand all" read every prim when they are
// asked. Nothing the tree view asks per frame touches the stage.
class PropertiesPanel final : public Panel, public TreeItemModel {
public:
    // One listed prim, filled when the rows are rebuilt.
    struct PrimRow {
        pxr::SdfPath path;
        std::string id; // the path's text: the row id
        std::string name;
        std::string typeName; // empty for a typeless prim
        int depth = 0;        // 0 below the pseudo-root
        bool hasChildren = false;
        bool active = true;
        bool visible = false; // own visibility is not "invisible"; false when not imageable
        bool hasVisibility = false;
    };

    PropertiesPanel();
    ~PropertiesPanel() override;

    pxr::TfToken GetPanelType() const override;
    // "placeholder" and "isEmpty", then the base properties.
    pxr::VtValue GetProperty(pxr::TfToken const& property) const override;
    // The panel itself for "PrimTree".
    TreeItemModel const* GetModel(pxr::TfToken const& model) const override;
    // Another stage resets expansion and scroll; the same one does nothing.
    void SetStage(usd::Stage stage) override;
    void OnStageContentsChanged() override;
    // Follows the stage selection, rebuilds dirty rows, then draws.
    void Draw() override;
    void CollectSearchCandidates(std::vector<functions::SearchCandidate>& candidates) override;
    std::vector<functions::SearchCandidate> const* KeptSearchCandidates() override;
    // Expands the way to the match and scrolls to it; the selection stays.
    void RevealSearchMatch(std::string const& id) override;
    // "deleteSelection" (bound by the workspace) acts only on a selection.
    bool CanRunCommand(pxr::TfToken const& command) const override;

    std::size_t RowCount() const override { return _visibleRows.size(); }
    std::string_view RowId(std::size_t row) const override { return _visibleRows[row].id; }
    int Depth(std::size_t row) const override { return _visibleRows[row].depth; }
    pxr::VtValue Data(std::size_t row, pxr::TfToken const& role) const override;

    std::vector<PrimRow> const& GetRows() const { return _visibleRows; }

private:
    bool _IsExpanded(std::size_t row) const;
    bool _IsExpanded(std::string const& id, int depth) const;
    void _ToggleExpanded(pxr::SdfPath const& path);
    void _ExpandAncestors(pxr::SdfPath const& path);
    // Every prim with children, listed or not ("expandAll", "collapseAll").
    void _SetAllExpanded(bool expanded);
    void _RebuildVisibleRows();
    // Whether the stage's changes since the last call may alter a row or
    // the prims there are; true when they cannot be known.
    bool _TakeChangesThatShow();
    void _SyncSelectedPrimFromStage();
    void _SelectPrim(pxr::SdfPath const& path, int modifiers);
    TreeView* _PrimTree();
    void _ScrollToPath(pxr::SdfPath const& path);
    // The row edits (OutlineEdits.cpp).
    void _TogglePrimActive(pxr::SdfPath const& path);
    void _TogglePrimVisibility(pxr::SdfPath const& path);
    bool _EditLayerIsWritable(std::string const& label, pxr::SdfPath const& path) const;
    bool _RunEdit(std::string const& label, std::function<bool()> const& action);
    void _RefreshAfterEdit();

    ListedPrimTree _listed;
    std::unique_ptr<usd::imaging::ChangeQueue> _changes; // the stage's notices; null without a stage
    // Every prim as a search candidate, read when the search first asks
    // after a change: path texts are costly to make again on every keystroke.
    std::vector<functions::SearchCandidate> _searchCandidates;
    bool _searchCandidatesStale = true;
    std::unordered_map<std::string, bool> _expanded; // by path text; kept for prims that vanish
    std::vector<PrimRow> _visibleRows;
    pxr::SdfPath _selectedPrimPath; // the primary selection last revealed
    std::vector<pxr::SdfPath> _selectedPrimPaths;
    bool _rowsDirty = true;
};

} // namespace tavik::ui
