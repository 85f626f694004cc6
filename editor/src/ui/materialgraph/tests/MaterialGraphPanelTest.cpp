// The material graph panel: created by the registry, following the stage
// selection, and its MaterialX import command with its refusals.
#include "scene/UndoHistory.h"
#include "scene/StageSelection.h"
#include "ui/graphs/tests/GraphPanelFixtures.h"
#include "ui/materialgraph/MaterialGraphPanel.h"
#include "ui/materialgraph/MaterialXFileChooser.h"
#include "ui/materialgraph/tests/MaterialGraphTestSupport.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/schema/Tokens.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

using materialgraph::test::FixtureStage;
using materialgraph::test::Warnings;

// Reads the message through the panel's generic property interface. A property that is absent or
// holds another type gives an empty string, so a comparison fails rather than throws.
std::string EmptyMessage(const Panel& panel)
{
    const pxr::VtValue value = panel.GetProperty(pxr::TfToken("emptyMessage"));
    return value.IsHolding<std::string>() ? value.UncheckedGet<std::string>() : std::string();
}

// The panel starts without a stage or an undo history; each caller hands these over itself with
// SetStage and SetClipboard.
std::unique_ptr<MaterialGraphPanel> MakePanel()
{
    return test::MakeGraphPanel<MaterialGraphPanel>(schema::Tokens()->MaterialGraphPanel, 900, 600);
}

// Frames as the workspace runs them: tick, then draw.
void Tick(MaterialGraphPanel& panel)
{
    panel.OnTick(1.0 / 60.0);
    test::Frame(panel);
}

TEST(MaterialGraphPanel, TheRegistryCreatesIt)
{
    std::unique_ptr<Panel> panel = CreatePanel(schema::Tokens()->MaterialGraphPanel);
    // The cast gives null both for a null panel and for one of another type, and the assert stops
    // the test before the next line dereferences it.
    ASSERT_NE(dynamic_cast<MaterialGraphPanel*>(panel.get()), nullptr);
    EXPECT_EQ(panel->GetPanelType(), schema::Tokens()->MaterialGraphPanel);
}

TEST(MaterialGraphPanel, FollowsTheStageSelection)
{
    FixtureStage fixture("preview.usda");
    auto panel = MakePanel();
    // Ticked once with no stage at all: this shows the same message as a stage with nothing
    // selected, checked again below.
    Tick(*panel);
    EXPECT_EQ(EmptyMessage(*panel), "No selected object");
    panel->SetStage(fixture.stage);
    Tick(*panel);
    EXPECT_TRUE(panel->GetGraphModel().Empty());
    EXPECT_EQ(EmptyMessage(*panel), "No selected object");

    // A selected prim without a material gets its own message, so the two empty states stay
    // distinguishable.
    scene::SetStageSelectedPrimPath(fixture.stage, pxr::SdfPath("/World/Bare"));
    Tick(*panel);
    EXPECT_EQ(EmptyMessage(*panel), "No material bound");

    scene::SetStageSelectedPrimPath(fixture.stage, pxr::SdfPath("/World/Mesh"));
    Tick(*panel);
    // Nodes are looked up by an id that is the prim's path in the stage.
    ASSERT_NE(panel->GetGraphModel().FindNode("/World/Looks/Preview/Surface"), nullptr);

    // Another mesh with the same material still rebuilds: a change nobody
    // announced shows up.
    fixture.stage.GetPrimAtPath(pxr::SdfPath("/World/Looks/Preview/Spare")).SetActive(false);
    Tick(*panel);
    EXPECT_NE(panel->GetGraphModel().FindNode("/World/Looks/Preview/Spare"), nullptr); // same selection: no rebuild
    scene::SetStageSelectedPrimPath(fixture.stage, pxr::SdfPath("/World/Other"));
    Tick(*panel);
    EXPECT_EQ(panel->GetGraphModel().FindNode("/World/Looks/Preview/Spare"), nullptr);
}

// The moved position of the inputs node is kept by the panel and not in the stage: returning to
// the very same stage no longer finds it.
TEST(MaterialGraphPanel, AnotherStageForgetsStoredInputsPositions)
{
    FixtureStage fixture("preview.usda");
    FixtureStage other("mx_graph.usda");
    auto panel = MakePanel();
    panel->SetStage(fixture.stage);
    scene::SetStageSelectedPrimPath(fixture.stage, pxr::SdfPath("/World/Mesh"));
    Tick(*panel);
    // A copy, since the move is made on a model of our own and then handed to CommitNodeMove.
    GraphPanel::GraphModel model = panel->GetGraphModel();
    model.FindNode("/World/Looks/Preview#inputs")->position = {-500, 0};
    panel->CommitNodeMove(model, "/World/Looks/Preview#inputs");
    // The selection has not changed, so a tick alone would keep the old model; the mark forces the
    // rebuild that picks up the stored position.
    panel->MarkGraphDirty();
    Tick(*panel);
    EXPECT_TRUE(panel->GetGraphModel().FindNode("/World/Looks/Preview#inputs")->positioned);

    panel->SetStage(other.stage);
    Tick(*panel);
    // The mesh is not selected again: the selection belongs to the stage, so it is still there
    // when the panel comes back to it.
    panel->SetStage(fixture.stage);
    Tick(*panel);
    EXPECT_FALSE(panel->GetGraphModel().FindNode("/World/Looks/Preview#inputs")->positioned);
}

// A user drags one node onto its neighbour's column: every other node stays
// where it was drawn, and the document's own positions stay as they were.
TEST(MaterialGraphPanel, DraggingANodeMovesNoOtherNode)
{
    FixtureStage fixture("preview.usda");
    auto history = std::make_shared<functions::Clipboard>(15);
    history->SetStage(fixture.stage);
    auto panel = MakePanel();
    // The history must be shared with the panel for the drag to show up as an undo step below.
    panel->SetClipboard(history);
    panel->SetStage(fixture.stage);
    scene::SetStageSelectedPrimPath(fixture.stage, pxr::SdfPath("/World/Mesh"));
    Tick(*panel);
    // A copy and not a reference, because the panel's own model changes with the drag and the
    // rebuild.
    const GraphPanel::GraphModel before = panel->GetGraphModel();
    const std::string surface = "/World/Looks/Preview/Surface";
    const auto start = before.FindNode(surface)->position;
    // Onto the texture's place, so a layout run again would push it aside.
    const auto drop = before.FindNode("/World/Looks/Preview/Texture")->position;
    const auto& view = panel->GetGraphInteraction();
    // Mouse events take panel coordinates while nodes are placed in graph coordinates, so both
    // ends of the drag are converted. The grab point lies 40 right of and 12 below the node's
    // corner.
    const auto grab = view.GraphToLocal({start.x + 40.0f, start.y + 12.0f});
    const auto release = view.GraphToLocal({drop.x + 60.0f, drop.y + 22.0f});
    test::MoveTo(*panel, grab.x, grab.y);
    test::Press(*panel);
    test::MoveTo(*panel, release.x, release.y);
    test::Release(*panel);
    // Exactly one label: the whole drag is a single undo step, however many cursor moves it took.
    ASSERT_EQ(history->GetUndoLabels(), std::vector<std::string>{"Move Node"});
    Tick(*panel); // rebuilt from the stage

    const GraphPanel::GraphModel& after = panel->GetGraphModel();
    // Equal counts together with the lookup of each old id below mean that no node was added or
    // lost.
    ASSERT_EQ(after.nodes.size(), before.nodes.size());
    for (const auto& node : before.nodes) {
        SCOPED_TRACE(node.id);
        const auto* now = after.FindNode(node.id);
        ASSERT_NE(now, nullptr);
        // The pointer goes from start + (40, 12) to drop + (60, 22), so the dragged node moves by
        // drop - start + (20, 10). All others are expected to move by zero.
        const float dx = node.id == surface ? drop.x + 20.0f - start.x : 0.0f;
        const float dy = node.id == surface ? drop.y + 10.0f - start.y : 0.0f;
        // The tolerance absorbs float rounding from converting to panel coordinates and back.
        EXPECT_NEAR(now->position.x, node.position.x + dx, 1e-3f);
        EXPECT_NEAR(now->position.y, node.position.y + dy, 1e-3f);
    }
    EXPECT_NE(fixture.RootText().find("uniform float2 ui:nodegraph:node:pos = (1, 2)"), std::string::npos)
        << "the shader the document placed";
}

// The shell's file dialog stand-in: keeps the pending choice for the test.
class ChooserScope {
public:
    ChooserScope()
    {
        // The function captures this object, so it must not outlive it; the destructor takes it
        // out again.
        SetMaterialXFileChooser([this](std::function<void(const std::string&)> onChosen) {
            ++opened;
            pending = std::move(onChosen);
        });
    }
    ~ChooserScope() { SetMaterialXFileChooser(nullptr); }

    // Plays the user's pick by running the stored callback. A failed assert only leaves this
    // method, and the calling test goes on.
    void Choose(const std::string& file)
    {
        ASSERT_TRUE(pending);
        auto callback = std::move(pending);
        // Cleared before the call, as a moved-from function has no defined content. A callback
        // that opens the chooser again can then store a new choice without losing it, and a second
        // Choose without a new request fails the assert.
        pending = nullptr;
        callback(file);
    }

    // Lets a test tell a refusal made before the dialog from one made after the file was picked.
    int opened = 0;
    std::function<void(const std::string&)> pending;
};

// Members are destroyed in reverse order: the chooser is uninstalled first, then the panel goes,
// and the history and the stage it works on go last.
struct ImportFixture {
    ImportFixture() : fixture("preview.usda"), history(std::make_shared<functions::Clipboard>(15))
    {
        history->SetStage(fixture.stage);
        panel = MakePanel();
        panel->SetStage(fixture.stage);
        panel->SetClipboard(history);
    }

    // No frame is run between selecting and the command, so the command has to see the stage's
    // current selection and not the one last drawn.
    void Import(const char* selected)
    {
        scene::SetStageSelectedPrimPath(fixture.stage, pxr::SdfPath(selected));
        panel->RunCommand(pxr::TfToken("importMaterialX"), CommandArgs{});
    }

    std::string Wood() const { return (fixture.Folder() / "wood.mtlx").string(); }

    FixtureStage fixture;
    std::shared_ptr<functions::Clipboard> history;
    std::unique_ptr<MaterialGraphPanel> panel;
    ChooserScope chooser;
    testing::LogRecorder log;
};

TEST(MaterialGraphPanelImport, RefusesWithoutAMesh)
{
    ImportFixture f;
    // Run directly, without Import, to cover the case where nothing is selected.
    f.panel->RunCommand(pxr::TfToken("importMaterialX"), CommandArgs{});
    f.Import("/World/Looks");
    EXPECT_EQ(Warnings(f.log), (std::vector<std::string>{
                                   "Import MaterialX: select a mesh to apply the material to",
                                   "Import MaterialX: /World/Looks is not a mesh (only meshes are supported)"}));
    // Both refusals come before the dialog, so the user is not asked for a file in vain.
    EXPECT_EQ(f.chooser.opened, 0);
}

TEST(MaterialGraphPanelImport, ImportsOntoTheMeshSelectedWhenAskedAsOneStep)
{
    ImportFixture f;
    // Kept to prove that undo restores the root layer's text exactly.
    const std::string original = f.fixture.RootText();
    f.Import("/World/Mesh");
    ASSERT_EQ(f.chooser.opened, 1);
    // A selection made while the dialog is open does not move the import.
    scene::SetStageSelectedPrimPath(f.fixture.stage, pxr::SdfPath("/World/Other"));
    std::string upper = f.Wood();
    // The extension with its dot is five characters, so wood.mtlx becomes wood.MTLX: the file type
    // check has to ignore case.
    upper.replace(upper.size() - 5, 5, ".MTLX");
    std::filesystem::copy_file(f.Wood(), upper);
    f.chooser.Choose(upper);
    EXPECT_EQ(f.history->GetUndoLabels(), std::vector<std::string>{"Import MaterialX"});
    std::vector<std::string> infos;
    // Entries are matched by text and not by level, so a refusal logged first would land in
    // infos[0] and fail the check for "bound".
    for (const logging::LogEntry& entry : f.log.Take())
        if (entry.text.starts_with("Import MaterialX: ")) infos.push_back(entry.text);
    ASSERT_FALSE(infos.empty());
    EXPECT_TRUE(infos[0].starts_with("Import MaterialX: bound /World/Looks/")) << infos[0];
    EXPECT_TRUE(infos[0].ends_with(" to /World/Mesh")) << infos[0]; // no subsets clause
    ASSERT_TRUE(f.history->Undo());
    EXPECT_EQ(f.fixture.RootText(), original);
}

// Conditions that held when the dialog opened are checked again when the file arrives, since the
// stage or the panel may have changed in between.
TEST(MaterialGraphPanelImport, RefusalsWhenTheFileComes)
{
    ImportFixture f;
    f.Import("/World/Mesh");
    f.chooser.Choose("/tmp/wood.usda");
    // The first choice used up the pending callback, so the command has to run again to get
    // another.
    f.Import("/World/Mesh");
    f.fixture.stage.RemovePrim(pxr::SdfPath("/World/Mesh"));
    f.chooser.Choose(f.Wood());
    EXPECT_EQ(Warnings(f.log),
              (std::vector<std::string>{"Import MaterialX: unsupported file type (only .mtlx is supported): /tmp/wood.usda",
                                        "Import MaterialX: /World/Mesh is no longer a mesh in the stage"}));
    // A refused import leaves no empty step in the history.
    EXPECT_FALSE(f.history->CanUndo());

    // Another stage opened meanwhile: nothing is imported into it.
    f.Import("/World/Other");
    FixtureStage next("preview.usda");
    f.panel->SetStage(next.stage);
    const std::string before = next.RootText();
    f.chooser.Choose(f.Wood());
    // Reading the warnings earlier drained the log, so this one belongs to the stage switch alone.
    ASSERT_EQ(Warnings(f.log).size(), 1u);
    EXPECT_EQ(next.RootText(), before);

    // A panel closed meanwhile: the choice is dropped.
    f.panel->SetStage(f.fixture.stage);
    f.Import("/World/Other");
    // The chooser still holds the callback here, so it must cope with running after its panel is
    // gone.
    f.panel.reset();
    f.chooser.Choose(f.Wood());
    // Unlike the refusals above, this case stays silent.
    EXPECT_TRUE(Warnings(f.log).empty());
    EXPECT_FALSE(f.history->CanUndo());
}

} // namespace
} // namespace tavik::ui
