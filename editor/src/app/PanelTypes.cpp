#include "app/PanelTypes.h"

#include "ui/log/LogPanel.h"
#include "ui/outline/PropertiesPanel.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PanelRegistry.h"
#include "ui/playback/PlaybackPanel.h"
#include "ui/schema/Tokens.h"
#include "viewport/Viewport.h"

#include <mutex>

namespace tavik::app {

void RegisterPanelTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto const* t = ui::schema::Tokens();
        ui::PanelRegistry& registry = ui::GetPanelRegistry();
        ui::RegisterPanelType(registry, t->EmptyPanel, ui::FactoryOf<ui::Panel>());
        ui::RegisterPanelType(registry, t->ViewportPanel, ui::FactoryOf<ui::Viewport>());
        ui::RegisterPanelType(registry, t->LogPanel, ui::FactoryOf<ui::LogPanel>());
        ui::RegisterPanelType(registry, t->PropertiesPanel, ui::FactoryOf<ui::PropertiesPanel>());
        // TODO(ui): the graph and scripting panel classes are not built yet;
        // until they are, their types are known but have no constructor, so
        // their templates are not offered and a leaf asking for one keeps a
        // plain panel.
        ui::RegisterPanelType(registry, t->StageGraphPanel, ui::PanelFactory());
        ui::RegisterPanelType(registry, t->MaterialGraphPanel, ui::PanelFactory());
        ui::RegisterPanelType(registry, t->PlaybackPanel, ui::FactoryOf<ui::PlaybackPanel>());
        ui::RegisterPanelType(registry, t->ScriptingPanel, ui::PanelFactory());
    });
}

} // namespace tavik::app
