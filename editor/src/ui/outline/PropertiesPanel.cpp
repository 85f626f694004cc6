/*
 * Lists a stage's prims as the rows of a tree view and turns row commands into selection,
 * expansion and edits. A change of the stage, its contents or an expansion only marks the rows
 * dirty; Draw first takes over the stage's selection, then rebuilds the rows if still needed, then
 * lets the base class draw. A rebuild walks the prims kept in _listed and goes to the stage only
 * for open prims not read yet. Change notices decide whether that store and the search candidates
 * are dropped or stay in use.
 */
#include "ui/outline/PropertiesPanel.h"

#include "scene/StageSelection.h"
#include "ui/components/ComponentNode.h"
#include "ui/components/TreeView.h"
#include "ui/outline/PropertiesPanelTokens.h"
#include "ui/panels/WorkspaceCommands.h"
#include "ui/schema/Tokens.h"
#include "usd/Error.h"
#include "usd/geom/PrimStates.h"
#include "usd/geom/Tokens.h"
#include "usd/imaging/ChangeQueue.h"

#include <algorithm>

namespace tavik::ui {

namespace {

// Where the "PropertiesPanel" template puts the outline's tree view.
constexpr std::string_view kPrimTreePath = "Root/Body/PrimTree";
constexpr int kControlModifier = 2;

// Row ids are path texts; anything else names no prim.
pxr::SdfPath PathFromId(std::string_view id)
{
    // Checked first, since building an SdfPath from malformed text makes OpenUSD warn; handlers
    // get the empty path instead.
    std::string const text(id);
    return pxr::SdfPath::IsValidPathString(text) ? pxr::SdfPath(text) : pxr::SdfPath();
}

} // namespace

PropertiesPanel::PropertiesPanel()
{
    auto const* t = PropertiesPanelTokens();
    auto withPath = [this](void (PropertiesPanel::*handler)(pxr::SdfPath const&)) {
        return [this, handler](CommandArgs const& args) { (this->*handler)(PathFromId(args.text)); };
    };
    BindCommand(t->selectPrim,
                [this](CommandArgs const& args) { _SelectPrim(PathFromId(args.text), args.modifiers); });
    BindCommand(t->toggleExpanded, withPath(&PropertiesPanel::_ToggleExpanded));
    BindCommand(t->togglePrimActive, withPath(&PropertiesPanel::_TogglePrimActive));
    BindCommand(t->togglePrimVisibility, withPath(&PropertiesPanel::_TogglePrimVisibility));
    // The entries of the template's context menu.
    BindCommand(pxr::TfToken("expandAll"), [this](CommandArgs const&) { _SetAllExpanded(true); });
    BindCommand(pxr::TfToken("collapseAll"), [this](CommandArgs const&) { _SetAllExpanded(false); });
}

PropertiesPanel::~PropertiesPanel() = default;

pxr::TfToken PropertiesPanel::GetPanelType() const { return schema::Tokens()->PropertiesPanel; }

pxr::VtValue PropertiesPanel::GetProperty(pxr::TfToken const& property) const
{
    auto const* t = PropertiesPanelTokens();
    bool const hasStage = static_cast<bool>(GetStage());
    if (property == t->placeholder)
        return pxr::VtValue(std::string(hasStage ? "Empty stage" : "No stage loaded"));
    if (property == t->isEmpty)
        return pxr::VtValue(!hasStage || _visibleRows.empty());
    return Panel::GetProperty(property);
}

TreeItemModel const* PropertiesPanel::GetModel(pxr::TfToken const& model) const
{
    return model == PropertiesPanelTokens()->PrimTree ? this : nullptr;
}

void PropertiesPanel::SetStage(usd::Stage stage)
{
    if (stage == GetStage())
        return;
    Panel::SetStage(stage);
    // Dropped before the new queue is built, so a constructor that throws does not leave the old
    // stage's queue behind.
    _changes.reset();
    if (stage) {
        try {
            _changes = std::make_unique<usd::imaging::ChangeQueue>(stage);
        } catch (usd::Error const&) {
            // Without notices every change reads the rows again.
        }
    }
    _expanded.clear();
    _visibleRows.clear();
    _listed.Clear();
    _searchCandidates.clear();
    _searchCandidatesStale = true;
    _selectedPrimPath = pxr::SdfPath();
    _rowsDirty = true;
    if (TreeView* tree = _PrimTree())
        tree->ScrollToTop();
}

void PropertiesPanel::OnStageContentsChanged()
{
    // Take hands out the queued changes, so this runs once per notice and both stores must be
    // marked from the one answer.
    if (_TakeChangesThatShow()) {
        _listed.Clear();
        _searchCandidatesStale = true;
    }
    // Rows are rebuilt even when nothing they show has changed, but then from the prims already in
    // _listed.
    _rowsDirty = true;
    Panel::OnStageContentsChanged();
}

void PropertiesPanel::Draw()
{
    // Comes first: a new primary selection may open ancestors and so change the rows.
    _SyncSelectedPrimFromStage();
    if (_rowsDirty)
        _RebuildVisibleRows();
    Panel::Draw();
}

pxr::VtValue PropertiesPanel::Data(std::size_t row, pxr::TfToken const& role) const
{
    auto const* t = PropertiesPanelTokens();
    auto const* s = schema::Tokens();
    PrimRow const& r = _visibleRows[row];
    if (role == t->name)
        return pxr::VtValue(r.name);
    if (role == t->typeName)
        return pxr::VtValue(r.typeName);
    if (role == t->hasChildren)
        return pxr::VtValue(r.hasChildren);
    if (role == t->expanded)
        return pxr::VtValue(_IsExpanded(row));
    if (role == t->visible)
        return pxr::VtValue(r.hasVisibility && r.visible);
    if (role == t->hasVisibility)
        return pxr::VtValue(r.hasVisibility);
    if (role == t->active)
        return pxr::VtValue(r.active);
    // Every selected path counts here, not only the primary one.
    if (role == s->selected)
        return pxr::VtValue(std::find(_selectedPrimPaths.begin(), _selectedPrimPaths.end(), r.path) !=
                            _selectedPrimPaths.end());
    if (role == s->searchMatch)
        return pxr::VtValue(IsSearchMatch(r.id));
    if (role == s->activeSearchMatch)
        return pxr::VtValue(IsActiveSearchMatch(r.id));
    return pxr::VtValue();
}

// --- Expansion ---------------------------------------------------------------

bool PropertiesPanel::_IsExpanded(std::string const& id, int depth) const
{
    auto const it = _expanded.find(id);
    // Without an entry only top-level prims are open. ListedPrimTree::Read works by the same
    // default, so the two must change together.
    return it != _expanded.end() ? it->second : depth == 0;
}

bool PropertiesPanel::_IsExpanded(std::size_t row) const
{
    return _IsExpanded(_visibleRows[row].id, _visibleRows[row].depth);
}

void PropertiesPanel::_ToggleExpanded(pxr::SdfPath const& path)
{
    auto const it = std::find_if(_visibleRows.begin(), _visibleRows.end(),
                                 [&](PrimRow const& row) { return row.path == path; });
    if (it == _visibleRows.end())
        return;
    // Always an explicit entry, so a collapsed top-level row stays collapsed.
    _expanded[it->id] = !_IsExpanded(static_cast<std::size_t>(it - _visibleRows.begin()));
    _rowsDirty = true;
}

void PropertiesPanel::_ExpandAncestors(pxr::SdfPath const& path)
{
    // Rows are rebuilt only when a closed ancestor opens: a reveal into an
    // already open group must not relist every row of a big stage.
    for (pxr::SdfPath p = path.GetParentPath(); !p.IsEmpty() && !p.IsAbsoluteRootPath(); p = p.GetParentPath()) {
        std::string const id = p.GetString();
        // The element count gives the depth. Revealing /World/Geo/Mesh, /World/Geo has two
        // elements, so depth 1 and closed by default; /World has depth 0 and is open by default.
        if (!_IsExpanded(id, int(p.GetPathElementCount()) - 1))
            _rowsDirty = true;
        _expanded[id] = true;
    }
}

void PropertiesPanel::_SetAllExpanded(bool expanded)
{
    // Every prim of the stage, not only the listed ones: below a collapsed
    // prim nothing is read. In pre-order a prim has children when the next
    // prim is its child.
    usd::Stage const stage = GetStage();
    if (!stage)
        return;
    pxr::VtArray<pxr::SdfPath> const all = stage.TraversePathsAndTypes(pxr::SdfPath(), /*allPrims=*/true).paths;
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty list. For /A,
    // /A/B, /C only /A gets an entry; prims without children need none.
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i + 1].GetParentPath() == all[i])
            _expanded[all[i].GetString()] = expanded;
    _rowsDirty = true;
}

// --- Rows ----------------------------------------------------------------------

void PropertiesPanel::_RebuildVisibleRows()
{
    _visibleRows.clear();
    if (usd::Stage const stage = GetStage()) {
        // One rule serves both Unread and Walk, so what is read for this rebuild is what the walk
        // then reaches.
        ListedPrimTree::IsOpen const isOpen = [this](pxr::SdfPath const& path, int depth) {
            return _IsExpanded(path.GetString(), depth);
        };
        if (std::vector<pxr::SdfPath> const unread = _listed.Unread(isOpen); !unread.empty()) {
            std::vector<pxr::SdfPath> opened, closed;
            // The explicit choices go along so that one read can descend through several open
            // levels, not just the first unread one.
            for (auto const& [id, expanded] : _expanded)
                (expanded ? opened : closed).emplace_back(id); // always a prim path's text
            _listed.Read(stage, unread, opened, closed);
        }
        _listed.Walk(isOpen, [this](ListedPrimTree::Prim const& prim, int depth) {
            PrimRow row;
            row.path = prim.path;
            row.id = prim.path.GetString();
            row.name = prim.path.GetName();
            row.typeName = prim.typeName.GetString();
            row.depth = depth;
            row.hasChildren = (prim.state & usd::geom::kPrimHasChildren) != 0;
            row.active = (prim.state & usd::geom::kPrimActive) != 0;
            row.hasVisibility = (prim.state & usd::geom::kPrimImageable) != 0;
            row.visible = row.hasVisibility && (prim.state & usd::geom::kPrimVisible) != 0;
            _visibleRows.push_back(std::move(row));
        });
    }
    // Cleared here, so a rebuild made ahead of the check in Draw is not repeated there.
    _rowsDirty = false;
}

bool PropertiesPanel::_TakeChangesThatShow()
{
    // Without a queue nobody knows what changed, so any change counts as one that shows.
    if (!_changes)
        return true;
    usd::imaging::StageChanges changes;
    try {
        if (!_changes->Take(&changes))
            return false;
    } catch (usd::Error const&) {
        return true;
    }
    // Rows show prims (their children, type, activation) and one property,
    // the visibility: changes to other properties' values, or properties
    // added or removed, as a transform drag makes, leave them as they are.
    auto const shows = [](pxr::SdfPath const& path) {
        // /World/Cube and /World/Cube.visibility count; /World/Cube.xformOp:translate does not.
        return !path.IsPropertyPath() || path.GetNameToken() == usd::geom::Tokens->visibility;
    };
    // The visibility can turn up in either list: resynced when the property is first authored,
    // info only when its value is set again.
    return std::any_of(changes.resynced.begin(), changes.resynced.end(), shows) ||
           std::any_of(changes.changedInfoOnly.begin(), changes.changedInfoOnly.end(), shows);
}

// --- Selection -----------------------------------------------------------------

void PropertiesPanel::_SelectPrim(pxr::SdfPath const& path, int modifiers)
{
    // A bit test, so Control held together with another modifier still toggles: 3 & 2 is non-zero.
    if (modifiers & kControlModifier)
        scene::ToggleStageSelectedPrimPath(GetStage(), path);
    else
        scene::SetStageSelectedPrimPath(GetStage(), path);
}

void PropertiesPanel::_SyncSelectedPrimFromStage()
{
    usd::Stage const stage = GetStage();
    // Read anew on every draw. Data marks rows from this copy, so a selection made elsewhere shows
    // without a notice to the panel.
    _selectedPrimPaths = stage ? scene::GetStageSelectedPrimPaths(stage) : std::vector<pxr::SdfPath>();
    if (_selectedPrimPaths.empty()) {
        // Forgetting the primary lets the same prim be revealed again when it is next selected.
        _selectedPrimPath = pxr::SdfPath();
        return;
    }
    pxr::SdfPath const& primary = _selectedPrimPaths.front();
    // Adding to the selection while its first path stays the same does not scroll.
    if (primary == _selectedPrimPath)
        return;
    _selectedPrimPath = primary;
    if (_selectedPrimPath.IsEmpty())
        return;
    // Revealed once per change of the primary selection; afterwards the user
    // may collapse or scroll freely.
    _ExpandAncestors(_selectedPrimPath);
    _RebuildVisibleRows();
    _ScrollToPath(_selectedPrimPath);
}

// --- Search --------------------------------------------------------------------

void PropertiesPanel::CollectSearchCandidates(std::vector<functions::SearchCandidate>& candidates)
{
    std::vector<functions::SearchCandidate> const& kept = *KeptSearchCandidates();
    candidates.insert(candidates.end(), kept.begin(), kept.end());
}

// The list stays the panel's own: a call after a change refills it behind the returned pointer,
// and SetStage empties it.
std::vector<functions::SearchCandidate> const* PropertiesPanel::KeptSearchCandidates()
{
    usd::Stage const stage = GetStage();
    // Built on demand. The traversal takes in prims below collapsed rows too, so a match may lie
    // where no row exists yet.
    if (stage && _searchCandidatesStale) {
        pxr::VtArray<pxr::SdfPath> const all = stage.TraversePathsAndTypes(pxr::SdfPath(), /*allPrims=*/true).paths;
        _searchCandidates.clear();
        _searchCandidates.reserve(all.size());
        for (pxr::SdfPath const& path : all)
            _searchCandidates.push_back({path.GetString(), path.GetName()});
        _searchCandidatesStale = false;
    }
    return &_searchCandidates; // empty without a stage
}

void PropertiesPanel::RevealSearchMatch(std::string const& id)
{
    pxr::SdfPath const path = PathFromId(id);
    if (path.IsEmpty())
        return;
    _ExpandAncestors(path);
    // Not left to the next Draw, because the row must be listed before the tree can scroll to it.
    if (_rowsDirty)
        _RebuildVisibleRows();
    _ScrollToPath(path);
}

// --- Context menu --------------------------------------------------------------

bool PropertiesPanel::CanRunCommand(pxr::TfToken const& command) const
{
    // The base class can refuse any command; the selection test only narrows deletion further.
    if (!Panel::CanRunCommand(command))
        return false;
    if (command != DeleteSelectionCommand())
        return true;
    usd::Stage const stage = GetStage();
    return stage && !scene::GetStageSelectedPrimPaths(stage).empty();
}

// --- Tree view -----------------------------------------------------------------

TreeView* PropertiesPanel::_PrimTree()
{
    ComponentNode* node = GetComponents().Find(kPrimTreePath);
    // Not owned, and null when there is no node at that path, so callers test it. It is looked up
    // on each call instead of being kept.
    return node ? node->treeView.get() : nullptr;
}

void PropertiesPanel::_ScrollToPath(pxr::SdfPath const& path)
{
    // Laid out first, so the tree scrolls by current geometry.
    LayoutComponents();
    if (TreeView* tree = _PrimTree())
        tree->ScrollTo(*this, path.GetString());
}

} // namespace tavik::ui
