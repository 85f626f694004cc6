#pragma once

#include "services/FileLocations.h"
#include "ui/outline/PropertiesPanel.h"
#include "ui/schema/Tokens.h"
#include "usd/Stage.h"

#include <pxr/sdf/layer.h>

#include <memory>
#include <string>
#include <vector>

namespace tavik::ui::test {

// An in-memory stage from .usda text, composed by the real Usd runtime.
inline usd::Stage OutlineStage(std::string const& text)
{
    usd::Stage stage = usd::Stage::CreateInMemory();
    stage.GetRootLayer()->ImportFromString(text);
    return stage;
}

// The outline with the installed "PropertiesPanel" template's components.
inline std::unique_ptr<PropertiesPanel> MakeOutline(int width = 480, int height = 320)
{
    // Icons resolve against the asset folder, as the layout store opens them.
    static usd::Stage const templates = usd::Stage::Open(pxr::SdfLayer::FindOrOpen(app::PanelTemplatesFile().string()),
                                                         {app::AssetDirectory().string()}, usd::Stage::LoadAll);
    auto panel = std::make_unique<PropertiesPanel>();
    panel->SetBounds(0, 0, width, height);
    pxr::TfToken const type = schema::Tokens()->PropertiesPanel;
    panel->BuildComponents(templates.GetPrimAtPath(pxr::SdfPath("/Templates").AppendChild(type)),
                           {{type, "Outline", 0}});
    return panel;
}

inline std::vector<std::string> RowIds(PropertiesPanel const& panel)
{
    std::vector<std::string> ids;
    for (std::size_t row = 0; row < panel.RowCount(); ++row)
        ids.emplace_back(panel.RowId(row));
    return ids;
}

// A frame without a renderer: what the workspace does before recording.
inline void Frame(PropertiesPanel& panel)
{
    panel.ResetCommands();
    panel.Draw();
}

// Every kind of prim the outline must list, and the visibility cases.
inline constexpr char kMixedStage[] = R"(#usda 1.0
def Xform "World"
{
    def Xform "Group"
    {
        def Mesh "Deep"
        {
            def Xform "Deeper"
            {
            }
        }
    }
    def Cube "Box"
    {
        token visibility = "invisible"
        def Sphere "Inner"
        {
        }
    }
    def Material "Mat"
    {
    }
    def "Typeless"
    {
    }
    def Xform "Off" (
        active = false
    )
    {
        def Xform "UnderOff"
        {
        }
    }
    over "OverOnly"
    {
    }
    def Xform "Timed"
    {
        token visibility.timeSamples = {
            1: "invisible",
        }
    }
}
class Xform "Proto"
{
    def Xform "ProtoChild"
    {
    }
}
def Xform "Inst" (
    instanceable = true
    prepend references = </Proto>
)
{
}
)";

} // namespace tavik::ui::test
