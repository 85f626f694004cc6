#pragma once

#include "ui/scripting/ScriptDocuments.h"
#include "ui/scripting/ScriptingPanel.h"

#include "services/FileLocations.h"
#include "testsupport/TempDirectory.h"
#include "testsupport/UserFolders.h"

#include <gtest/gtest.h>
#include <pxr/sdf/layer.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// The scripting panel's tests: settings and user data in a temporary folder
// (set before anything reads them), and a clean shared store per test.
namespace tavik::ui::test {

// No documents, no output; the open files count as restored.
inline void ResetScriptingState()
{
    ScriptingPanelState& state = ScriptingPanelState::Get();
    state.documents.clear();
    state.activeIndex = -1;
    state.output.clear();
    state.outputPaneFraction = 0.3f;
    state.restored = true;
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Gives the panel the installed template's components, as the layout store
// does; the panel sits at the window's corner, so window pixels are its own.
inline void BuildInstalledComponents(ScriptingPanel& panel, int width, int height)
{
    static usd::Stage const templates = usd::Stage::Open(pxr::SdfLayer::FindOrOpen(app::PanelTemplatesFile().string()),
                                                         {app::AssetDirectory().string()}, usd::Stage::LoadAll);
    pxr::TfToken const type = panel.GetPanelType();
    panel.SetBounds(0, 0, width, height);
    panel.BuildComponents(templates.GetPrimAtPath(pxr::SdfPath("/Templates").AppendChild(type)), {{type, "Python", 0}});
}

// A left click at a panel-local point, as the workspace delivers it.
inline void ClickAt(Panel& panel, float x, float y)
{
    panel.DispatchCursorPos(x, y);
    panel.DispatchMouseButton(0, 1, 0);
    panel.DispatchMouseButton(0, 0, 0);
}

inline void ClickOn(Panel& panel, std::string_view component)
{
    Bounds const b = panel.GetComponentBounds(component);
    ClickAt(panel, b.x + b.width * 0.5f, b.y + b.height * 0.5f);
}

} // namespace tavik::ui::test
