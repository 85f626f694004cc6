// "Run" of an empty script through the scripting panel (output lines, the
// undo step on a stage, the stage-edited notice) against the interpreter's
// own cost for the same script (PythonHost::Run alone). Figures from one run;
// not a test.
#include "scene/UndoHistory.h"
#include "scripting/PythonHost.h"
#include "services/PluginPathResolver.h"
#include "ui/scripting/ScriptDocuments.h"
#include "ui/scripting/ScriptingPanel.h"
#include "ui/scripting/ScriptingPanelTokens.h"
#include "usd/StageCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    using namespace tavik;
    // Settings of a throw-away folder: the panel writes none for a run, but reads some.
    char folder[] = "/tmp/tavik-scripting-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("XDG_DATA_HOME", folder, 1);
    app::PluginPathResolver::Initialize();
    scripting::PythonHost& host = scripting::PythonHost::Get();
    host.InitializeInterpreterOnly();

    usd::Stage stage = usd::Stage::CreateInMemory();
    usd::utils::StageCache::Get().Insert(stage);
    auto history = std::make_shared<ui::functions::Clipboard>(15);
    history->SetStage(stage);

    ui::ScriptingPanelState::Get().restored = true;
    ui::ScriptingPanelState::Get().documents.push_back(ui::NewUntitledDocument());
    ui::ScriptingPanelState::Get().activeIndex = 0;
    ui::ScriptingPanelState::Get().documents[0]->editor.SetText("");
    ui::ScriptingPanel panel;
    panel.SetStage(stage);
    panel.SetClipboard(history);

    constexpr int kRuns = 300;
    std::vector<double> interpreter;
    std::vector<double> throughPanel;
    ui::CommandArgs none;
    for (int i = 0; i < kRuns; ++i) {
        auto start = Clock::now();
        host.Run("", "<Untitled 1>");
        interpreter.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        panel.RunCommand(ui::ScriptingPanelTokens()->runScript, none);
        throughPanel.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        panel.TakeStageEdited();
    }
    double const alone = Median(interpreter);
    double const panelRun = Median(throughPanel);
    std::printf("empty script, median of %d runs: interpreter %.3f ms, through the panel %.3f ms, "
                "panel's own cost %.3f ms (goal < 1 ms)\n",
                kRuns, alone, panelRun, panelRun - alone);
    std::printf("output lines kept: %zu\n", ui::ScriptingPanelState::Get().output.size());
    usd::utils::StageCache::Get().Clear();
    std::filesystem::remove_all(folder);
    return 0;
}
