#pragma once

#include "services/FileLocations.h"
#include "ui/graphs/GraphPanel.h"
#include "ui/schema/Tokens.h"
#include "usd/Stage.h"

#include <pxr/sdf/layer.h>

#include <memory>
#include <string>

namespace tavik::ui::test {

// An in-memory stage from .usda text, composed by the real Usd runtime.
inline usd::Stage GraphStage(std::string const& text)
{
    usd::Stage stage = usd::Stage::CreateInMemory();
    stage.GetRootLayer()->ImportFromString(text);
    return stage;
}

// The installed template of a panel type.
inline usd::Prim InstalledTemplate(pxr::TfToken const& type)
{
    // Icons resolve against the asset folder, as the layout store opens them.
    static usd::Stage const templates = usd::Stage::Open(pxr::SdfLayer::FindOrOpen(app::PanelTemplatesFile().string()),
                                                         {app::AssetDirectory().string()}, usd::Stage::LoadAll);
    return templates.GetPrimAtPath(pxr::SdfPath("/Templates").AppendChild(type));
}

// A graph panel of the given type at the window's corner with the type's
// installed components; window pixels are panel-local pixels then.
template <class P, class... Args>
std::unique_ptr<P> MakeGraphPanel(pxr::TfToken const& type, int width, int height, Args&&... args)
{
    auto panel = std::make_unique<P>(std::forward<Args>(args)...);
    panel->SetBounds(0, 0, width, height);
    panel->BuildComponents(InstalledTemplate(type), {{type, type.GetString(), 0}});
    return panel;
}

// A frame without a renderer: what the workspace does before recording.
inline void Frame(Panel& panel)
{
    panel.ResetCommands();
    panel.Draw();
}

// Input as the workspace delivers it (window pixels).
inline void MoveTo(Panel& panel, float x, float y) { panel.DispatchCursorPos(x, y); }
inline bool Press(Panel& panel, int button = 0) { return panel.DispatchMouseButton(button, 1, 0); }
inline bool Release(Panel& panel, int button = 0) { return panel.DispatchMouseButton(button, 0, 0); }
inline void ClickAt(Panel& panel, float x, float y)
{
    MoveTo(panel, x, y);
    Press(panel);
    Release(panel);
}

} // namespace tavik::ui::test
