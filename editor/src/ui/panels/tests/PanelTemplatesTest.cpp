/*
 * Checks the installed panel templates from two sides. The first test builds a panel of each
 * listed type straight from its prim under /Templates and inspects the components, the search row
 * and the context menu that result. The second deletes one template from an in-memory copy of the
 * layer, exports that copy to a temporary directory and lets a LayoutStore fill a split view from
 * it, so the loss has to show up as a logged warning while the panels on screen still get
 * components.
 */
#include "services/FileLocations.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/TempDirectory.h"
#include "ui/panels/Panel.h"
#include "ui/panels/tests/PanelFixtures.h"
#include "ui/schema/Tokens.h"
#include "ui/store/LayoutStore.h"
#include "ui/views/View.h"
#include "ui/widgets/DropdownButton.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/sdf/layer.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::ui {
namespace {

using logging::LogLevel;

// Each token doubles as the name of a prim under /Templates, so a panel type missing from this
// list goes untested.
std::vector<pxr::TfToken> AllTypes()
{
    auto const* t = schema::Tokens();
    return {t->EmptyPanel,         t->ViewportPanel, t->LogPanel,      t->PropertiesPanel, t->StageGraphPanel,
            t->MaterialGraphPanel, t->PlaybackPanel, t->ScriptingPanel};
}

// Every installed template builds cleanly with the shared chrome: the
// header's type dropdown, the search button and row, and a context menu.
TEST(PanelTemplates, EveryTemplateBuildsItsChromeWithoutWarnings)
{
    usd::Stage stage = usd::Stage::Open(app::PanelTemplatesFile().string());
    for (pxr::TfToken const& type : AllTypes()) {
        SCOPED_TRACE(type.GetString());
        // Created anew for each type and before the build, so that whatever it holds at the check
        // below was logged for this type.
        testing::LogRecorder log;
        test::TypedPanel panel(type);
        panel.SetBounds(0, 0, 480, 320);
        // For EmptyPanel both options carry the same type, and the dropdown is still expected to
        // list both labels.
        std::vector<PanelTypeOption> const options{{type, "Shown", 0}, {schema::Tokens()->EmptyPanel, "Empty", 1}};
        panel.BuildComponents(stage.GetPrimAtPath(pxr::SdfPath("/Templates").AppendChild(type)), options);
        EXPECT_TRUE(log.Take().empty());
        ASSERT_FALSE(panel.GetComponents().IsEmpty());
        EXPECT_NE(panel.GetTitle(), type.GetString()); // every template has a display name

        ComponentNode* dropdown = panel.GetComponents().Find("Root/Header/Bar/PanelType");
        ASSERT_NE(dropdown, nullptr);
        auto* widget = dynamic_cast<DropdownButton*>(dropdown->widget.get());
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->options, (std::vector<std::string>{"Shown", "Empty"}));
        EXPECT_FALSE(widget->icon.empty());

        // The header is 28 high and the open search row adds 26, so content then starts at 54.
        EXPECT_EQ(panel.GetContentTop(), 28.0f);
        panel.OpenSearch();
        EXPECT_EQ(panel.GetContentTop(), 28.0f + 26.0f);
        EXPECT_EQ(panel.GetComponentBounds("Root/Search").width, 480.0f);

        std::vector<ContextMenuItem> items;
        // The point at y 200 lies well below those 54 units, so the menu is requested over the
        // panel's content.
        EXPECT_TRUE(panel.BuildContextMenu(10.0f, 200.0f, items));
        ASSERT_FALSE(items.empty());
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](ContextMenuItem const& i) { return i.label == "Find..."; }));
    }
}

TEST(PanelTemplates, AMissingTemplateIsReportedAndTheOthersStillWork)
{
    testing::TempDirectory dir;
    // An anonymous layer holds the contents without being tied to the file, so removing a prim
    // leaves the installed templates untouched.
    pxr::SdfLayerRefPtr templates = pxr::SdfLayer::OpenAsAnonymous(app::PanelTemplatesFile().string());
    ASSERT_TRUE(templates);
    pxr::SdfPrimSpecHandle root = templates->GetPrimAtPath(pxr::SdfPath("/Templates"));
    root->RemoveNameChild(templates->GetPrimAtPath(pxr::SdfPath("/Templates/LogPanel")));
    std::filesystem::path const edited = dir / "panels.usda";
    // The store takes a path, so the edited layer has to be on disk before Open is called.
    ASSERT_TRUE(templates->Export(edited.string()));

    testing::LogRecorder log;
    View view;
    view.Split(SplitDirection::SideBySide, 0.5f);
    view.UpdateLayout(VkRect2D{{0, 0}, {800, 400}});
    app::LayoutStore store;
    store.Open(dir / "layout.usda", edited);
    store.SyncPanels(view, nullptr);
    std::vector<std::string> warnings;
    for (auto const& entry : log.Take())
        if (entry.level == LogLevel::Warning)
            warnings.push_back(entry.text);
    // Searches the warnings instead of comparing the whole list, so further warnings do not fail
    // the test.
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Missing panel template: /Templates/LogPanel"), warnings.end());
    for (Panel* panel : view.GetActivePanels())
        EXPECT_FALSE(panel->GetComponents().IsEmpty());
    EXPECT_TRUE(store.IsSavingEnabled());
}

} // namespace
} // namespace tavik::ui
