#pragma once

#include "ui/graphs/GraphPanel.h"
#include "ui/materialgraph/MaterialGraphBuild.h"
#include "ui/materialgraph/MaterialGraphEdits.h"
#include "ui/materialgraph/ShadingPort.h"

#include <pxr/sdf/path.h>

#include <memory>
#include <string>

namespace tavik::ui {

// The UsdShade network of the material bound to the stage's selected prim,
// as an editable node graph: links connect and disconnect ports, nodes move
// (their UsdUI positions) and open, minimize or close; each edit is one undo
// step. The command "importMaterialX" imports a MaterialX document and binds
// it to the selected mesh. The selection is polled every tick; the graph is
// rebuilt when it changes, after an edit and when the stage changes.
class MaterialGraphPanel final : public GraphPanel {
public:
    using ShadingPort = materialgraph::ShadingPort;

    MaterialGraphPanel();
    ~MaterialGraphPanel() override;

    pxr::TfToken GetPanelType() const override;
    void SetStage(usd::Stage stage) override;
    void OnTick(double seconds) override;

    void BuildGraphModel(GraphModel& model) override;
    char const* GetEmptyGraphMessage() const override;
    bool CanMoveNodes() const override { return true; }
    bool CommitNodeMove(GraphModel& model, std::string const& nodeId) override;
    bool CanEditConnections() const override { return true; }
    bool CanConnectPorts(GraphPortRef const& a, GraphPortRef const& b) const override;
    bool ConnectPorts(GraphPortRef const& a, GraphPortRef const& b) override;
    bool DisconnectPort(GraphPortRef const& port) override;
    bool CanChangeNodeExpansion() const override { return true; }
    bool SetNodeExpansion(std::string const& nodeId, GraphNodeExpansion expansion) override;

    // The shading port a graph port names now (none when it is gone).
    std::optional<ShadingPort> ResolvePort(GraphPortRef const& ref) const;

private:
    pxr::SdfPath _CurrentSelectedPath() const;
    materialgraph::EditContext _EditContext() const;
    void _ImportMaterialX();
    void _ImportMaterialXFile(pxr::SdfPath const& meshPath, std::string const& file, usd::Stage const& startedFor);

    pxr::SdfPath _watchedSelection;
    materialgraph::InputsNodePositions _inputsNodePositions;
    std::string _emptyGraphMessage;
    // Liveness of the panel for a pending file choice: released first.
    std::shared_ptr<char> _dialogOwner;
};

} // namespace tavik::ui
