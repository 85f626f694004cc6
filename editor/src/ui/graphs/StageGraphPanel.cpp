/*
 * Builds a tree graph from a stage's prims, using each prim's path string as its node id. The
 * selection is kept on the stage: a click writes the path there, and the base panel reads it back
 * when it draws or frames. Both directions rely on node ids being valid prim paths.
 */
#include "ui/graphs/StageGraphPanel.h"

#include "logging/Logger.h"
#include "scene/StageSelection.h"
#include "ui/graph/GraphLayout.h"
#include "ui/graphs/UsdNodeGraphLayout.h"
#include "ui/schema/Tokens.h"
#include "usd/Error.h"
#include "usd/ui/NodeGraphNodeAPI.h"

namespace tavik::ui {

namespace {

constexpr render::Color kParentEdgeColor{0.34f, 0.42f, 0.56f, 1.0f};

} // namespace

pxr::TfToken StageGraphPanel::GetPanelType() const { return schema::Tokens()->StageGraphPanel; }

// The default predicate's pre-order is what walking each prim's children
// under it gives: parents first, each edge right after its child's node.
void StageGraphPanel::BuildGraphModel(GraphModel& model)
{
    usd::Stage const stage = GetStage();
    if (!stage)
        return;
    usd::ui::NodeGraphHierarchy hierarchy;
    try {
        // A failed read leaves the model empty and logs one warning. The rebuild still counts as
        // done, so it is tried again only after the next invalidation, not every frame.
        hierarchy = usd::ui::ReadNodeGraphHierarchy(stage);
    } catch (usd::Error const& error) {
        logging::Logger::Log(std::string("Stage graph: cannot read the stage: ") + error.what(),
                             logging::LogLevel::Warning);
        return;
    }
    std::size_t const count = hierarchy.paths.size();
    model.nodes.reserve(count);
    model.edges.reserve(count);
    // Hints are sparse and matched in step with the rows, which needs hintRows in ascending order.
    // With hintRows {2, 5}, hints[0] waits for row 2 and hints[1] for row 5.
    std::size_t nextHint = 0;
    for (std::size_t i = 0; i < count; ++i) {
        pxr::SdfPath const& path = hierarchy.paths[i];
        render::graph::GraphNode node;
        node.id = path.GetString();
        node.title = path.GetName();
        node.subtitle = hierarchy.typeNames[i].GetString();
        if (nextHint < hierarchy.hintRows.size() && hierarchy.hintRows[nextHint] == i)
            ApplyUsdNodeGraphLayout(node, hierarchy.hints[nextHint++], kStageGraphSizes);
        pxr::SdfPath const parent = path.GetParentPath();
        // Copied now because the node is moved into the model before the edge needs its id.
        std::string childId = node.id;
        model.nodes.push_back(std::move(node));
        // Top-level prims get no edge: "/World" has the parent "/", which is not drawn, while
        // "/World/Cube" is linked from "/World".
        if (parent.IsEmpty() || parent.IsAbsoluteRootPath())
            continue;
        render::graph::GraphEdge edge;
        edge.id = childId + ":parent";
        edge.fromNode = parent.GetString();
        edge.toNode = std::move(childId);
        edge.color = kParentEdgeColor;
        model.edges.push_back(std::move(edge));
    }
    // Runs last because the tree is derived from the edges.
    render::graph::GraphLayout::ApplyTreeLayout(model);
}

std::string StageGraphPanel::GetExternalSelectionId() const
{
    pxr::SdfPath const path = scene::GetStageSelectedPrimPath(GetStage());
    return path.IsEmpty() ? std::string() : path.GetString();
}

void StageGraphPanel::OnGraphSelectionChanged(std::string const& id)
{
    usd::Stage const stage = GetStage();
    // The string is checked before an SdfPath is made from it, since constructing one from a
    // malformed string raises a USD warning.
    if (!stage || id.empty() || !pxr::SdfPath::IsValidPathString(id)) {
        scene::ClearStageSelectedPrimPath(stage);
        return;
    }
    pxr::SdfPath const path(id);
    if (path.IsEmpty() || !stage.HasPrimAtPath(path)) {
        scene::ClearStageSelectedPrimPath(stage); // a stale node: its prim is gone
        return;
    }
    scene::SetStageSelectedPrimPath(stage, path);
}

char const* StageGraphPanel::GetEmptyGraphMessage() const
{
    return GetStage() ? "Empty stage" : "No stage loaded";
}

} // namespace tavik::ui
