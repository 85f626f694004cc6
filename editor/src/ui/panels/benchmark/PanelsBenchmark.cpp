// Costs of the panel half against the editor's frame budget (not a test):
// building the components of all eight templates, laying out and painting
// the default layout, and one search keystroke over 100k candidates. Prints
// each figure with its ratio to its goal, from one run.
#include "scripting/PythonHost.h"
#include "services/FileLocations.h"
#include "services/PluginPathResolver.h"
#include "ui/panels/Panel.h"
#include "ui/schema/Tokens.h"
#include "ui/store/LayoutStore.h"
#include "ui/views/View.h"
#include "usd/Stage.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(char const* what, double ms, double goalMs)
{
    std::printf("%-58s %9.3f ms  goal %6.1f ms  ratio %.3f\n", what, ms, goalMs, ms / goalMs);
}

class TypedPanel : public ui::Panel {
public:
    explicit TypedPanel(pxr::TfToken type) : _type(std::move(type)) {}
    pxr::TfToken GetPanelType() const override { return _type; }

private:
    pxr::TfToken _type;
};

// Candidates as a stage outline would offer them: one per prim path.
class OutlineLikePanel : public ui::Panel {
public:
    explicit OutlineLikePanel(std::size_t count)
    {
        _paths.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            _paths.push_back("/World/Group_" + std::to_string(i / 100) + "/Mesh_" + std::to_string(i % 100));
    }
    void CollectSearchCandidates(std::vector<ui::functions::SearchCandidate>& candidates) override
    {
        candidates.reserve(_paths.size());
        for (std::string const& path : _paths)
            candidates.push_back({path, path.substr(path.rfind('/') + 1)});
    }

private:
    std::vector<std::string> _paths;
};

void BenchTemplates()
{
    auto const* t = ui::schema::Tokens();
    usd::Stage stage = usd::Stage::Open(app::PanelTemplatesFile().string());
    std::vector<pxr::TfToken> const types{t->EmptyPanel,         t->ViewportPanel, t->LogPanel,
                                          t->PropertiesPanel,    t->StageGraphPanel, t->MaterialGraphPanel,
                                          t->PlaybackPanel,      t->ScriptingPanel};
    std::vector<ui::PanelTypeOption> options;
    for (pxr::TfToken const& type : types)
        options.push_back({type, type.GetString(), 0});
    constexpr int kRounds = 10;
    auto const start = Clock::now();
    for (int round = 0; round < kRounds; ++round)
        for (pxr::TfToken const& type : types) {
            TypedPanel panel(type);
            panel.SetBounds(0, 0, 480, 720);
            panel.BuildComponents(stage.GetPrimAtPath(pxr::SdfPath("/Templates").AppendChild(type)), options);
        }
    Report("build the components of all eight templates", Millis(Clock::now() - start) / kRounds, 50.0);
}

void BenchDefaultLayoutFrame()
{
    ui::View root = ui::BuildViewTree(app::MakeSceneLayout());
    root.UpdateLayout(VkRect2D{{0, 0}, {1600, 900}});
    app::LayoutStore store;
    // Never saved: the user layer stays in memory.
    store.Open(std::filesystem::temp_directory_path() / "tavik-benchmark-layout.usda", app::PanelTemplatesFile());
    store.SyncPanels(root, nullptr);
    std::vector<ui::Panel*> const panels = root.GetActivePanels();
    constexpr int kFrames = 500;
    auto const start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame)
        for (ui::Panel* panel : panels) {
            panel->ResetCommands();
            panel->Draw();
        }
    double const perFrame = Millis(Clock::now() - start) / kFrames;
    std::size_t rects = 0, texts = 0;
    for (ui::Panel* panel : panels)
        rects += panel->GetRectCommands().size(), texts += panel->GetTextCommands().size();
    std::printf("  (%zu panels, %zu rectangles and %zu text runs per frame; text measured as 0 without a renderer)\n",
                panels.size(), rects, texts);
    Report("lay out and paint the default layout, per frame", perFrame, 2.0);
}

void BenchSearch()
{
    OutlineLikePanel panel(100000);
    auto const collectStart = Clock::now();
    std::vector<ui::functions::SearchCandidate> candidates;
    panel.CollectSearchCandidates(candidates);
    double const collect = Millis(Clock::now() - collectStart);
    panel.OpenSearch();
    std::string const query = "mesh_42";
    double total = 0.0;
    std::printf("  per keystroke:");
    for (char c : query) {
        auto const keyStart = Clock::now();
        panel.DispatchChar(unsigned(c));
        double const ms = Millis(Clock::now() - keyStart);
        total += ms;
        std::printf(" '%c' %.1f ms (%zu matches)", c, ms, panel.GetSearch().MatchCount());
    }
    std::printf("\n");
    double const perKey = total / double(query.size());
    std::printf("  (%zu matches for \"%s\"; the panel's own collection of the candidates takes %.3f ms of each)\n",
                panel.GetSearch().MatchCount(), query.c_str(), collect);
    Report("search keystroke over 100k candidates", perKey, 30.0);
}

} // namespace

int main()
{
    app::PluginPathResolver::Initialize();
    scripting::PythonHost::Get().Initialize();
    if (!scripting::PythonHost::Get().IsInitialized()) {
        std::fprintf(stderr, "Benchmark: the Python host did not start: %s\n",
                     scripting::PythonHost::Get().GetStartError().c_str());
        return 1;
    }
    BenchTemplates();
    BenchDefaultLayoutFrame();
    BenchSearch();
    return 0;
}
