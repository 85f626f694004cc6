// Stage graph costs measured in one run (not a test): reading, building and
// laying out the graph of a generated 10,000-prim stage, and the CPU time of
// one frame's drawing zoomed out until about 1,000 nodes are on screen (the
// tree layout, one node per row, fits far fewer even at the smallest zoom:
// it says how many) and at a zoom that draws every detail.
#include "scripting/PythonHost.h"
#include "services/PluginPathResolver.h"
#include "ui/graph/GraphLayout.h"
#include "ui/graphs/StageGraphPanel.h"
#include "ui/graphs/tests/GraphPanelFixtures.h"
#include "usd/ui/NodeGraphNodeAPI.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tavik;

// CPU time of this thread: the figures should not depend on what else the
// machine runs (Python runs on this thread too, under the GIL).
struct ThreadClock {
    using time_point = double;
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
};

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
double CpuMillisecondsSince(double start) { return ThreadClock::now() - start; }

// The opening of one prim; with `grid`, a UsdUI position on a 100 x 100
// grid of cells 1.25 x 1.5 nodes apart.
std::string Open(char const* type, std::string const& name, int index, bool grid)
{
    std::string text = std::string("def ") + type + " \"" + name + "\"";
    if (grid)
        text += " (\n    prepend apiSchemas = [\"NodeGraphNodeAPI\"]\n)";
    text += "\n{\n";
    if (grid)
        text += "    uniform float2 ui:nodegraph:node:pos = (" + std::to_string((index % 100) * 1.25) + ", " +
                std::to_string((index / 100) * 1.5) + ")\n";
    return text;
}

// One root, 100 groups under it, 99 meshes in each: 10,000 prims.
std::string StageText(bool grid)
{
    std::string text = "#usda 1.0\n" + Open("Xform", "Root", 0, grid);
    int index = 1;
    for (int g = 0; g < 100; ++g) {
        text += Open("Xform", "Group_" + std::to_string(g), index++, grid);
        for (int c = 0; c < 99 && index < 10000; ++c)
            text += Open("Mesh", "Prim_" + std::to_string(c), index++, grid) + "}\n";
        text += "}\n";
    }
    return text + "}\n";
}

struct Median {
    std::vector<double> samples;
    double Get()
    {
        std::sort(samples.begin(), samples.end());
        return samples.empty() ? 0.0 : samples[samples.size() / 2];
    }
};

void Measure(char const* name, bool grid)
{
    usd::Stage const stage = ui::test::GraphStage(StageText(grid));
    std::size_t const prims = usd::ui::ReadNodeGraphHierarchy(stage).paths.size();

    // The steps one by one, then the panel's whole rebuild; medians of 5.
    Median read, build, layout;
    for (int run = 0; run < 5; ++run) {
        double start = ThreadClock::now();
        usd::ui::NodeGraphHierarchy const hierarchy = usd::ui::ReadNodeGraphHierarchy(stage);
        read.samples.push_back(CpuMillisecondsSince(start));
        ui::StageGraphPanel panel;
        panel.SetStage(stage);
        start = ThreadClock::now();
        ui::GraphPanel::GraphModel model;
        panel.BuildGraphModel(model); // read, build and lay out
        build.samples.push_back(CpuMillisecondsSince(start));
        start = ThreadClock::now();
        render::graph::GraphLayout::ApplyTreeLayout(model);
        layout.samples.push_back(CpuMillisecondsSince(start));
    }
    Median open, openWall;
    for (int run = 0; run < 5; ++run) {
        auto panel = ui::test::MakeGraphPanel<ui::StageGraphPanel>(ui::schema::Tokens()->StageGraphPanel, 1600, 900);
        Clock::time_point const wall = Clock::now();
        double const start = ThreadClock::now();
        panel->SetStage(stage);
        ui::test::Frame(*panel);
        open.samples.push_back(CpuMillisecondsSince(start));
        openWall.samples.push_back(MillisecondsSince(wall));
    }
    std::printf("%s, %zu prims (CPU ms, medians of 5): read %.1f; read + build + layout %.1f (layout alone %.2f); "
                "first panel frame %.1f, %.1f wall (goal < 100)\n",
                name, prims, read.Get(), build.Get(), layout.Get(), open.Get(), openWall.Get());

    // A frame zoomed out until about 1,000 nodes show (no text below 0.38),
    // or as far as the zoom goes; then one at 0.5, with all the detail.
    constexpr std::size_t kCrowd = 1000;
    for (bool const crowd : {true, false}) {
        auto panel = ui::test::MakeGraphPanel<ui::StageGraphPanel>(ui::schema::Tokens()->StageGraphPanel, 1600, 900);
        panel->SetStage(stage);
        ui::test::Frame(*panel);
        Bounds const canvas = panel->GetComponentBounds("Root/Canvas/Graph");
        auto const& view = panel->GetGraphInteraction();
        auto const visibleNodes = [&] {
            std::size_t visible = 0;
            for (auto const& n : panel->GetGraphModel().nodes) {
                auto const a = view.GraphToLocal(n.position);
                auto const b = view.GraphToLocal({n.position.x + n.size.x, n.position.y + n.size.y});
                visible += b.x >= canvas.x && a.x <= canvas.x + canvas.width && b.y >= canvas.y &&
                           a.y <= canvas.y + canvas.height;
            }
            return visible;
        };
        panel->DispatchCursorPos(canvas.x, canvas.y);
        if (crowd) {
            while (visibleNodes() < kCrowd && view.GetViewport().zoom > render::graph::kMinZoom * 1.0001f)
                panel->OnScroll(-1.0);
        } else {
            while (view.GetViewport().zoom > 0.5f)
                panel->OnScroll(-1.0);
        }
        std::size_t const visible = visibleNodes();
        Median frame;
        for (int run = 0; run < 200; ++run) {
            // A cursor move per frame, so the hover test runs as in use.
            panel->DispatchCursorPos(canvas.x + 300 + float(run % 2), canvas.y + 300);
            double const start = ThreadClock::now();
            ui::test::Frame(*panel);
            frame.samples.push_back(CpuMillisecondsSince(start));
        }
        std::printf("%s: one frame at zoom %.3f showing %zu nodes%s: %.3f ms CPU, median of 200 (goal < 2 ms), "
                    "%zu rectangles, %zu texts\n",
                    name, view.GetViewport().zoom, visible,
                    crowd && visible < kCrowd * 9 / 10 ? " (all that fit at the smallest zoom)" : "", frame.Get(),
                    panel->GetRectCommands().size(), panel->GetTextCommands().size());
    }
}

} // namespace

int main()
{
    app::PluginPathResolver::Initialize();
    scripting::PythonHost::Get().InitializeInterpreterOnly();
    if (!scripting::PythonHost::Get().IsInitialized()) {
        std::fprintf(stderr, "Benchmark: Python did not start: %s\n", scripting::PythonHost::Get().GetStartError().c_str());
        return 1;
    }
    Measure("tree of 100 groups x 99 meshes", false);
    Measure("the same with a UsdUI grid position on every prim", true);
    return 0;
}
