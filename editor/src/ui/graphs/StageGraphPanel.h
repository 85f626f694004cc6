#pragma once

#include "ui/graphs/GraphPanel.h"

namespace tavik::ui {

// The stage's prim hierarchy as a read-only tree graph, panel type
// "StageGraphPanel": one node per prim the default predicate admits
// (instances are leaves), an edge from each prim to each child, the tree
// layout, UsdUI hints honoured. A click selects the prim in the stage; the
// stage's primary selection is drawn as selected, so the graph follows the
// outline and the viewport. Nothing here writes to the stage besides the
// selection. The hierarchy is read in one trip per rebuild.
class StageGraphPanel final : public GraphPanel {
public:
    pxr::TfToken GetPanelType() const override;
    void BuildGraphModel(GraphModel& model) override;
    std::string GetExternalSelectionId() const override;
    void OnGraphSelectionChanged(std::string const& id) override;
    char const* GetEmptyGraphMessage() const override; // "No stage loaded" / "Empty stage"
};

} // namespace tavik::ui
