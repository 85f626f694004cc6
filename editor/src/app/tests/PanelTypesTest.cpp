#include "app/PanelTypes.h"
#include "testsupport/LogRecorder.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/schema/Tokens.h"
#include "usd/tests/UsdTestEnvironment.h"
#include "viewport/Viewport.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

TEST(PanelTypes, TheShellRegistersEachTypeOnceAndTheViewportIsItsPanel)
{
    testing::LogRecorder log;
    RegisterPanelTypes();
    RegisterPanelTypes(); // the workspace of a second start in one process
    EXPECT_TRUE(log.Take().empty());

    auto const* t = ui::schema::Tokens();
    EXPECT_EQ(ui::GetPanelRegistry().size(), 8u);
    std::unique_ptr<ui::Panel> viewport = ui::CreatePanel(t->ViewportPanel);
    EXPECT_NE(dynamic_cast<ui::Viewport*>(viewport.get()), nullptr);
    EXPECT_NE(ui::CreatePanel(t->LogPanel), nullptr);
    EXPECT_NE(ui::CreatePanel(t->PlaybackPanel), nullptr);
    EXPECT_NE(ui::CreatePanel(t->PropertiesPanel), nullptr);
}

} // namespace
} // namespace tavik::app
