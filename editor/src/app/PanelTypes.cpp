/*
 * Pairs each panel type token with a factory for its class and hands the whole list to the UI as a
 * callback. The registry calls back when it needs the types, so the UI can create the app's panels
 * without depending on this code.
 */
#include "app/PanelTypes.h"

#include "ui/graphs/StageGraphPanel.h"
#include "ui/log/LogPanel.h"
#include "ui/materialgraph/MaterialGraphPanel.h"
#include "ui/outline/PropertiesPanel.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/playback/PlaybackPanel.h"
#include "ui/schema/Tokens.h"
#include "ui/scripting/ScriptingPanel.h"
#include "viewport/Viewport.h"

namespace tavik::app {
namespace {

void RegisterEditorPanelTypes(ui::PanelRegistry& registry)
{
    auto const* t = ui::schema::Tokens();
    // The empty panel has no class of its own; it is the plain base panel.
    ui::RegisterPanelType(registry, t->EmptyPanel, ui::FactoryOf<ui::Panel>());
    ui::RegisterPanelType(registry, t->ViewportPanel, ui::FactoryOf<ui::Viewport>());
    ui::RegisterPanelType(registry, t->LogPanel, ui::FactoryOf<ui::LogPanel>());
    ui::RegisterPanelType(registry, t->PropertiesPanel, ui::FactoryOf<ui::PropertiesPanel>());
    ui::RegisterPanelType(registry, t->StageGraphPanel, ui::FactoryOf<ui::StageGraphPanel>());
    ui::RegisterPanelType(registry, t->MaterialGraphPanel, ui::FactoryOf<ui::MaterialGraphPanel>());
    ui::RegisterPanelType(registry, t->PlaybackPanel, ui::FactoryOf<ui::PlaybackPanel>());
    ui::RegisterPanelType(registry, t->ScriptingPanel, ui::FactoryOf<ui::ScriptingPanel>());
}

} // namespace

// A plain function pointer captures nothing, so there is no lifetime to manage.
void InstallPanelTypes() { ui::SetPanelTypeSource(&RegisterEditorPanelTypes); }

} // namespace tavik::app
