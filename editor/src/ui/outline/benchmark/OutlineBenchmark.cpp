// Outline costs measured in one run (not a test): search per keystroke over
// 100k prims (the first reads them all), one frame's layout and paint of a
// 10k-row outline, and the outline's part of a stage edit on 100k prims (one
// root of 1,000 groups of 99), collapsed and open, against a read of every
// prim.
#include "services/PluginPathResolver.h"
#include "scripting/PythonHost.h"
#include "ui/outline/tests/OutlineFixtures.h"
#include "usd/geom/Imageable.h"
#include "usd/geom/Tokens.h"
#include "usd/geom/XformOp.h"
#include "usd/geom/Xformable.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec3d.h>

#include <chrono>
#include <cstdio>
#include <functional>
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

// The outline's share of `edits` stage edits: each runs `edit(i)`, then the
// outline hears of it and draws.
double OutlineMillisecondsPerEdit(tavik::ui::PropertiesPanel& panel, int edits,
                                  std::function<void(int)> const& edit)
{
    double total = 0.0;
    for (int i = 0; i < edits; ++i) {
        edit(i);
        Clock::time_point const start = Clock::now();
        panel.OnStageContentsChanged();
        tavik::ui::test::Frame(panel);
        total += MillisecondsSince(start);
    }
    return total / edits;
}

// The outline's cost of a stage edit with the root collapsed (one row) and
// open as a fresh stage shows it (1,001 rows): a transform drag's frame
// (a value the rows do not show) and a visibility toggle (one they show),
// against a read of every prim, the least an outline that reads the whole
// stage per change pays.
void EditFigures()
{
    using namespace tavik;
    std::string text = "#usda 1.0\ndef Xform \"Root\" {\n";
    for (int g = 0; g < 1000; ++g) {
        text += "def Xform \"G" + std::to_string(g) + "\" {\n";
        for (int c = 0; c < 99; ++c)
            text += "def Xform \"C" + std::to_string(c) + "\" {}\n";
        text += "}\n";
    }
    text += "}\n";
    usd::Stage const stage = ui::test::OutlineStage(text);
    usd::Prim const moved = stage.GetPrimAtPath(pxr::SdfPath("/Root/G500"));
    usd::geom::XformOp const op = usd::geom::Xformable(moved).MakeMatrixXform();
    auto const drag = [&](int i) { op.Set(pxr::GfMatrix4d(1.0).SetTranslate(pxr::GfVec3d(0.1 * i, 0.0, 0.0))); };
    usd::Attribute const visibility = usd::geom::Imageable(moved).CreateVisibilityAttr();
    auto const toggle = [&](int i) {
        visibility.Set(i % 2 ? usd::geom::Tokens->inherited : usd::geom::Tokens->invisible);
    };
    auto panel = ui::test::MakeOutline(480, 900);
    panel->SetStage(stage);
    ui::test::Frame(*panel);
    std::size_t const openRows = panel->RowCount();
    int const edits = 30;
    double const openDrag = OutlineMillisecondsPerEdit(*panel, edits, drag);
    double const openToggle = OutlineMillisecondsPerEdit(*panel, edits, toggle);
    panel->RunCommand(pxr::TfToken("toggleExpanded"), ui::CommandArgs{.text = "/Root"});
    ui::test::Frame(*panel);
    std::size_t const collapsedRows = panel->RowCount();
    double const collapsedDrag = OutlineMillisecondsPerEdit(*panel, edits, drag);
    double const collapsedToggle = OutlineMillisecondsPerEdit(*panel, edits, toggle);

    Clock::time_point const start = Clock::now();
    for (int i = 0; i < 5; ++i)
        (void)stage.TraversePathsAndTypes(pxr::SdfPath(), /*allPrims=*/true);
    double const everyPrim = MillisecondsSince(start) / 5;
    std::printf("read of every prim (100k): %.1f ms\n", everyPrim);
    auto const report = [&](char const* what, std::size_t rows, double ms) {
        std::printf("outline per %s (%zu rows): %.2f ms (%.4fx of reading every prim; %.3fx of a 16.7 ms frame)\n",
                    what, rows, ms, ms / everyPrim, ms / 16.7);
    };
    report("drag frame, collapsed", collapsedRows, collapsedDrag);
    report("visibility toggle, collapsed", collapsedRows, collapsedToggle);
    report("drag frame, open", openRows, openDrag);
    report("visibility toggle, open", openRows, openToggle);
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
        // The first keystroke reads every prim as a candidate; the later
        // ones narrow what it found.
        double total = 0.0, worst = 0.0, worstLater = 0.0;
        std::string perKey;
        for (std::size_t key = 0; key < query.size(); ++key) {
            char const c = query[key];
            start = Clock::now();
            panel->DispatchChar(static_cast<unsigned>(c));
            double const typed = MillisecondsSince(start);
            ui::test::Frame(*panel);
            double const ms = MillisecondsSince(start);
            total += ms;
            worst = std::max(worst, ms);
            if (key > 0)
                worstLater = std::max(worstLater, ms);
            char text[48];
            std::snprintf(text, sizeof text, " %c %.1f+%.1f", c, typed, ms - typed);
            perKey += text;
        }
        std::printf("per keystroke (search + frame, ms):%s\n", perKey.c_str());
        double const mean = total / static_cast<double>(query.size());
        std::printf("search over 100k prims per keystroke: mean %.2f ms, worst %.2f ms (goal < 30 ms: %.2fx of goal)\n",
                    mean, worst, worst / 30.0);
        std::printf("search keystrokes after the first: worst %.2f ms (goal < 30 ms: %.2fx of goal)\n", worstLater,
                    worstLater / 30.0);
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
    EditFigures();
    return 0;
}
