// The document commands that panel templates name, bound as the workspace
// binds them, on the outline built from its installed template.
#include "app/PanelTypes.h"
#include "app/commands/DocumentCommands.h"
#include "app/commands/PanelDocumentCommands.h"
#include "app/commands/tests/CommandsTestSupport.h"
#include "scene/StageSelection.h"
#include "services/FileLocations.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/schema/Tokens.h"

#include <pxr/sdf/layer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tavik::app {
namespace {

using pxr::SdfPath;

// The outline as the layout store makes it, with its template's components.
std::unique_ptr<ui::Panel> MakeOutline(const usd::Stage& stage)
{
    // Runs before ui::CreatePanel, which is handed nothing but a type token and so depends on the
    // panel types being installed.
    InstallPanelTypes();
    // A function-local static, so the template stage is opened on the first call and shared by
    // later ones. It also outlives the panels, whose components are built from its prims.
    static const usd::Stage templates = usd::Stage::Open(pxr::SdfLayer::FindOrOpen(PanelTemplatesFile().string()),
                                                         {AssetDirectory().string()}, usd::Stage::LoadAll);
    const pxr::TfToken type = ui::schema::Tokens()->PropertiesPanel;
    std::unique_ptr<ui::Panel> panel = ui::CreatePanel(type);
    panel->SetBounds(0, 0, 480, 320);
    // The panel's template is the child of /Templates that bears the type token's own name, so one
    // token picks both the panel and its components. "Outline" is only the label given here.
    panel->BuildComponents(templates.GetPrimAtPath(SdfPath("/Templates").AppendChild(type)), {{type, "Outline", 0}});
    panel->SetStage(stage);
    return panel;
}

// The context-menu entry with that label; the menu must list it.
ui::ContextMenuItem MenuEntry(ui::Panel& panel, const std::string& label)
{
    // The menu is built anew on each call, so an entry's enabled flag tells the state at that
    // moment. Fetch the entry again after changing the selection or the binding.
    std::vector<ui::ContextMenuItem> items;
    EXPECT_TRUE(panel.BuildContextMenu(10.0f, panel.GetContentTop() + 10.0f, items));
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.label == label; });
    if (found == items.end()) {
        // ADD_FAILURE rather than a fatal assertion, because those cannot be used in a function
        // that returns a value. The caller goes on with a default item.
        ADD_FAILURE() << "no entry " << label;
        return {};
    }
    return *found;
}

TEST(PanelDocumentCommands, OutlineDeleteIsTheWorkspacesDeleteAndNeedsASelection)
{
    testing::FakeHost host;
    const usd::Stage stage = testing::MakeEditStage(host);
    DocumentCommands document(host);
    std::unique_ptr<ui::Panel> outline = MakeOutline(stage);

    // Outside a workspace nothing is bound: the entry cannot act.
    scene::SetStageSelectedPrimPath(stage, SdfPath("/World/A"));
    EXPECT_FALSE(MenuEntry(*outline, "Delete").enabled);

    BindPanelDocumentCommands(*outline, document);
    scene::ClearStageSelectedPrimPath(stage);
    EXPECT_FALSE(MenuEntry(*outline, "Delete").enabled) << "nothing selected";
    // Shows that the missing selection disables Delete alone and not the menu as a whole.
    EXPECT_TRUE(MenuEntry(*outline, "Expand all").enabled);

    // Two prims under different parents. /World/A itself is not selected and has to outlive its
    // child.
    scene::SetStageSelectedPrimPaths(stage, {SdfPath("/World/A/Child"), SdfPath("/World/B")});
    const ui::ContextMenuItem entry = MenuEntry(*outline, "Delete");
    // Fatal, so that the action of a disabled entry is not called.
    ASSERT_TRUE(entry.enabled);
    entry.action();
    EXPECT_FALSE(stage.GetPrimAtPath(SdfPath("/World/A/Child")).IsValid());
    EXPECT_FALSE(stage.GetPrimAtPath(SdfPath("/World/B")).IsValid());
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/A")).IsValid());
    EXPECT_TRUE(scene::GetStageSelectedPrimPaths(stage).empty());
    EXPECT_EQ(host.clipboard.GetUndoLabels(), std::vector<std::string>{"Delete"}) << "one step for both prims";
    EXPECT_EQ(host.contentNotices, 1);
    EXPECT_FALSE(MenuEntry(*outline, "Delete").enabled) << "the delete cleared the selection";

    // Undone through the same DocumentCommands the panel was bound to: a single call has to bring
    // both prims back.
    ASSERT_TRUE(document.Undo());
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/A/Child")).IsValid());
    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/World/B")).IsValid());
}

} // namespace
} // namespace tavik::app
