// Costs of the panel half against the editor's frame budget (not a test):
// building the components of all eight templates, painting the editor's
// default layout with the start-up stage on the real renderer (text shaped
// into glyphs, recorded, submitted and presented on a window: needs an X
// display), and one search keystroke over 100k candidates. Prints each
// figure with its ratio to its goal, from one run.
#include "scene/StageOpening.h"
#include "scripting/PythonHost.h"
#include "services/FileLocations.h"
#include "services/PluginPathResolver.h"
#include "services/benchmarks/PrivateDisplay.h"
#include "ui/panels/Panel.h"
#include "ui/panels/tests/PanelFrames.h"
#include "ui/schema/Tokens.h"
#include "ui/store/LayoutStore.h"
#include "ui/views/View.h"
#include "usd/Stage.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of this thread, in milliseconds: what the main loop spends.
double ThreadMillis()
{
    timespec t{};
    // This clock stands still while the thread is blocked, so a wait inside presenting adds
    // nothing to the figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void Report(char const* what, double ms, double goalMs)
{
    // A ratio below 1 meets the goal: 25 ms against a goal of 50 ms prints 0.500.
    std::printf("%-58s %9.3f ms  goal %6.1f ms  ratio %.3f\n", what, ms, goalMs, ms / goalMs);
}

// Reports whatever type it was constructed with, so one class can stand in for the panel of each
// template without that panel's own behaviour.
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
        // Spreads the candidates over groups of 100: i = 250 gives /World/Group_2/Mesh_50, and
        // 100000 candidates fill 1000 groups.
        for (std::size_t i = 0; i < count; ++i)
            _paths.push_back("/World/Group_" + std::to_string(i / 100) + "/Mesh_" + std::to_string(i % 100));
    }
    void CollectSearchCandidates(std::vector<ui::functions::SearchCandidate>& candidates) override
    {
        candidates.reserve(_paths.size());
        // The id is the whole path and the searched text its last element, "Mesh_50" for
        // /World/Group_2/Mesh_50. A path without a slash would be offered whole, because npos + 1
        // wraps to 0.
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
    // The clock starts after the stage is open and the options are filled, so neither counts.
    // Making each panel and looking up its template prim do count.
    auto const start = Clock::now();
    for (int round = 0; round < kRounds; ++round)
        for (pxr::TfToken const& type : types) {
            TypedPanel panel(type);
            panel.SetBounds(0, 0, 480, 720);
            panel.BuildComponents(stage.GetPrimAtPath(pxr::SdfPath("/Templates").AppendChild(type)), options);
        }
    // Divides by the rounds only, so the figure covers all eight panels together and not one of
    // them.
    Report("build the components of all eight templates", Millis(Clock::now() - start) / kRounds, 50.0);
}

void BenchDefaultLayoutFrame()
{
    // Leaves before the window is made, and the other two benchmarks still report their figures.
    if (!std::getenv("DISPLAY")) {
        std::printf("  (no X display: the default layout is painted on a window, so that figure is left out)\n");
        return;
    }
    // Declared before the view tree and the store, so it is destroyed after them; the device used
    // below is a reference into it.
    ui::frames::RendererWindow window(1600, 900, "ui_panels_benchmark");
    render::VulkanDevice& device = window.device;
    VkExtent2D const extent = device.GetExtent();
    ui::View root = ui::BuildViewTree(app::MakeSceneLayout());
    root.UpdateLayout(VkRect2D{{0, 0}, extent});
    app::LayoutStore store;
    // Never saved: the user layer stays in memory.
    store.Open(std::filesystem::temp_directory_path() / "tavik-benchmark-layout.usda", app::PanelTemplatesFile());
    // A null panel synchronises every panel of the tree, not just one.
    store.SyncPanels(root, nullptr);
    usd::Stage const stage = scene::CreateDefaultStage();
    std::vector<ui::Panel*> const panels = root.GetActivePanels();
    for (ui::Panel* panel : panels)
        panel->SetStage(stage);
    for (int frame = 0; frame < 30; ++frame) // glyphs and images are made on first use
        ui::frames::PresentFrame(device, panels);
    constexpr int kFrames = 300;
    // Both clocks start after the warm-up frames, so the cost of first use stays out of the
    // averages.
    double const cpuStart = ThreadMillis();
    auto const start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame)
        ui::frames::PresentFrame(device, panels);
    // Wall time also counts any blocking while a frame is presented. It is therefore only printed
    // for information, and the CPU time is what is held against the goal.
    double const wall = Millis(Clock::now() - start) / kFrames;
    double const cpu = (ThreadMillis() - cpuStart) / kFrames;
    // Read once after the loop, so these are the counts of a single frame and are not divided by
    // kFrames.
    std::size_t rects = 0, texts = 0;
    for (ui::Panel* panel : panels)
        rects += panel->GetRectCommands().size(), texts += panel->GetTextCommands().size();
    std::printf("  (%zu panels at %ux%u, %zu rectangles and %zu text runs per frame; %.3f ms wall per presented "
                "frame)\n",
                panels.size(), extent.width, extent.height, rects, texts, wall);
    Report("paint, record and present the default layout, main-thread CPU per frame", cpu, 2.0);
    // The resources go back while the device still exists, since the window is destroyed only when
    // this function returns.
    for (ui::Panel* panel : panels)
        panel->ReleaseRenderResources(device);
}

void BenchSearch()
{
    OutlineLikePanel panel(100000);
    auto const collectStart = Clock::now();
    std::vector<ui::functions::SearchCandidate> candidates;
    // Fills a separate list once, to time the collection apart from the matching.
    panel.CollectSearchCandidates(candidates);
    double const collect = Millis(Clock::now() - collectStart);
    panel.OpenSearch();
    std::string const query = "mesh_42";
    double total = 0.0;
    std::printf("  per keystroke:");
    for (char c : query) {
        auto const keyStart = Clock::now();
        // The first key also pays for the panel's own collection, because a search gathers its
        // candidates at its first character and not when it opens. The cast is harmless as the
        // query is plain ASCII.
        panel.DispatchChar(unsigned(c));
        double const ms = Millis(Clock::now() - keyStart);
        total += ms;
        std::printf(" '%c' %.1f ms (%zu matches)", c, ms, panel.GetSearch().MatchCount());
    }
    std::printf("\n");
    // The mean over the seven keys of the query. The full query leaves one name in each group, so
    // 1000 matches are expected at the end.
    double const perKey = total / double(query.size());
    std::printf("  (%zu matches for \"%s\"; the panel's own collection of the candidates takes %.3f ms of each)\n",
                panel.GetSearch().MatchCount(), query.c_str(), collect);
    Report("search keystroke over 100k candidates", perKey, 30.0);
}

} // namespace

int main(int, char** argv)
{
    // Zero or more is an exit code and ends the program here; only a negative status lets this
    // process carry on with the benchmarks.
    if (int const status = tavik::app::bench::RunOnPrivateDisplay(argv); status >= 0)
        return status;
    app::PluginPathResolver::Initialize();
    scripting::PythonHost::Get().InitializeInterpreterOnly();
    // Without the host no benchmark runs, and the exit code 1 tells a calling script that there
    // are no figures.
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
