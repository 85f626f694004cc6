// Outline costs measured in one run (not a test): search per keystroke over
// 100k prims, and one frame's layout and paint of a 10k-row outline.
#include "services/PluginPathResolver.h"
#include "scripting/PythonHost.h"
#include "ui/outline/tests/OutlineFixtures.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `groups` root prims with `perGroup` children each.
std::string StageText(int groups, int perGroup)
{
    std::string text = "#usda 1.0\n";
    for (int g = 0; g < groups; ++g) {
        text += "def Xform \"Group_" + std::to_string(g) + "\" {\n";
        for (int c = 0; c < perGroup; ++c)
            text += "  def Mesh \"Prim_" + std::to_string(g * perGroup + c) + "\" {}\n";
        text += "}\n";
    }
    return text;
}

} // namespace

int main()
{
    using namespace tavik;
    app::PluginPathResolver::Initialize();
    scripting::PythonHost::Get().InitializeInterpreterOnly();
    if (!scripting::PythonHost::Get().IsInitialized()) {
        std::fprintf(stderr, "Benchmark: Python did not start: %s\n", scripting::PythonHost::Get().GetStartError().c_str());
        return 1;
    }

    {
        // 100 groups of 1000: 100,100 prims.
        auto panel = ui::test::MakeOutline(480, 900);
        Clock::time_point start = Clock::now();
        usd::Stage const stage = ui::test::OutlineStage(StageText(100, 1000));
        double const composed = MillisecondsSince(start);
        start = Clock::now();
        panel->SetStage(stage);
        ui::test::Frame(*panel);
        std::printf("outline open, 100k prims: stage composed in %.1f ms, first outline frame %.1f ms\n", composed,
                    MillisecondsSince(start));

        panel->OpenSearch();
        std::string const query = "prim_4242";
        double total = 0.0, worst = 0.0;
        std::string perKey;
        for (char c : query) {
            start = Clock::now();
            panel->DispatchChar(static_cast<unsigned>(c));
            double const typed = MillisecondsSince(start);
            ui::test::Frame(*panel);
            double const ms = MillisecondsSince(start);
            total += ms;
            worst = std::max(worst, ms);
            char text[48];
            std::snprintf(text, sizeof text, " %c %.1f+%.1f", c, typed, ms - typed);
            perKey += text;
        }
        std::printf("per keystroke (search + frame, ms):%s\n", perKey.c_str());
        double const mean = total / static_cast<double>(query.size());
        std::printf("search over 100k prims per keystroke: mean %.2f ms, worst %.2f ms (goal < 30 ms: %.2fx of goal)\n",
                    mean, worst, worst / 30.0);
    }
    {
        // 10,000 rows listed: 10 expanded groups of 1000 is not the default,
        // so use one flat level of 10k root prims.
        std::string text = "#usda 1.0\n";
        for (int i = 0; i < 10000; ++i)
            text += "def Xform \"Row_" + std::to_string(i) + "\" {}\n";
        auto panel = ui::test::MakeOutline(480, 900);
        panel->SetStage(ui::test::OutlineStage(text));
        ui::test::Frame(*panel);
        int const frames = 500;
        Clock::time_point const start = Clock::now();
        for (int i = 0; i < frames; ++i)
            ui::test::Frame(*panel);
        double const ms = MillisecondsSince(start) / frames;
        std::printf("10k-row outline frame, layout and paint: %.3f ms (goal < 2 ms: %.2fx of goal; %zu rows)\n", ms,
                    ms / 2.0, panel->RowCount());
    }
    return 0;
}
