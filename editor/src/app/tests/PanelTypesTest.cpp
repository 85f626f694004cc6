#include "app/workspace/Workspace.h"
#include "testsupport/LogRecorder.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/schema/Tokens.h"
#include "usd/tests/UsdTestEnvironment.h"
#include "viewport/Viewport.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

// Nothing names the panel types in this program but the workspace: a panel
// is made as soon as a workspace exists, before it is initialised, and a
// second workspace of the same process changes nothing.
TEST(PanelTypes, TheWorkspaceNamesTheShellsTypesAndTheFirstPanelFillsTheRegistry)
{
    auto const* t = ui::schema::Tokens();
    testing::LogRecorder log;
    {
        Workspace const workspace;
        std::unique_ptr<ui::Panel> viewport = ui::CreatePanel(t->ViewportPanel);
        EXPECT_NE(dynamic_cast<ui::Viewport*>(viewport.get()), nullptr);
    }
    Workspace const second;
    EXPECT_EQ(ui::GetPanelRegistry().size(), 8u);
    for (pxr::TfToken const& type : {t->EmptyPanel, t->LogPanel, t->PropertiesPanel, t->StageGraphPanel,
                                     t->MaterialGraphPanel, t->PlaybackPanel, t->ScriptingPanel}) {
        std::unique_ptr<ui::Panel> panel = ui::CreatePanel(type);
        ASSERT_NE(panel, nullptr) << type;
        EXPECT_EQ(panel->GetPanelType(), type);
    }
    EXPECT_TRUE(log.Take().empty());
}

} // namespace
} // namespace tavik::app
