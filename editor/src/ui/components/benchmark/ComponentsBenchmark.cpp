// Costs of the component runtime, measured in one run (not a test):
//   1. building the components of every panel template (one Usd trip each);
//   2. laying out and painting a tree view per frame, at 10k rows against
//      100 rows (virtualised: the ratio should stay near 1).
// Usage: ui_components_benchmark [panels.usda]
#include "scripting/PythonHost.h"
#include "services/PluginPathResolver.h"
#include "ui/components/ComponentTree.h"
#include "ui/components/ComponentView.h"
#include "ui/components/TreeView.h"
#include "ui/components/tests/RecordingHost.h"
#include "usd/Stage.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace tavik;
using Clock = std::chrono::steady_clock;

namespace {

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each name is a prim under /Templates. The report in main spells out the count as 8, so a longer
// or shorter list needs that text changed too.
constexpr const char* kPanelTypes[] = {"EmptyPanel",         "ViewportPanel", "PropertiesPanel", "StageGraphPanel",
                                       "MaterialGraphPanel", "LogPanel",      "PlaybackPanel",   "ScriptingPanel"};

// The outline's tree: an indented name column with a toggle, and a type column.
constexpr const char* kOutline = R"(#usda 1.0
def Panel "Panel"
{
    def TreeView "Rows"
    {
        float2 anchorMax = (1, 1)
        token command = "select"
        color4f selectedColor = (0.2, 0.33, 0.55, 1)
        color4f hoverColor = (0.2, 0.2, 0.25, 1)
        def TableColumn "Name"
        {
            string label = "Name"
            bool indentByDepth = 1
            def ExpandToggle "Toggle"
            {
                float2 anchorMax = (0, 1)
                float2 offsetMax = (14, 0)
                token binding:expanded = "model.expanded"
                token command = "toggle"
            }
            def Label "Text"
            {
                float2 anchorMax = (1, 1)
                float2 offsetMin = (16, 0)
                token binding:text = "model.name"
                color4f color = (0.85, 0.88, 0.93, 1)
            }
        }
        def TableColumn "Type"
        {
            string label = "Type"
            float width = 120
            def Label "Text" { float2 anchorMax = (1, 1)
                token binding:text = "model.type"
                color4f color = (0.85, 0.88, 0.93, 1)
            }
        }
    }
}
)";

// The time is an average over all frames of a run, while the text count comes from its last frame
// alone.
struct FrameCost {
    double milliseconds = 0;
    std::size_t texts = 0; // text runs queued by the last frame
};

// Time per frame of laying out and painting the tree over `rows` rows.
FrameCost FrameMilliseconds(ui::ComponentTree& tree, std::size_t rows, int frames)
{
    // Host and model are new for each call, but the tree is the caller's, so its scroll offset
    // carries over from one run to the next until Layout clamps it to the new row count.
    ui::test::RecordingHost host;
    ui::test::ListModel model;
    for (std::size_t i = 0; i < rows; ++i) {
        // Depths cycle through 0 to 3, even rows are expanded and only row 3 is selected. Row 5,
        // for example, is "/World/Prim5" at depth 1, not expanded.
        model.rows.push_back({"/World/Prim" + std::to_string(i), static_cast<int>(i % 4),
                              {{pxr::TfToken("name"), pxr::VtValue("Prim" + std::to_string(i))},
                               {pxr::TfToken("type"), pxr::VtValue(std::string("Mesh"))},
                               {pxr::TfToken("expanded"), pxr::VtValue(i % 2 == 0)},
                               {pxr::TfToken("selected"), pxr::VtValue(i == 3)}}});
    }
    // The key has to match the name of the TreeView prim in kOutline, since models are looked up
    // by component name.
    host.models[pxr::TfToken("Rows")] = &model;
    // A cursor inside the panel makes hover handling part of the measured work.
    host.cursorX = 100;
    host.cursorY = 200;
    const Bounds panel{0, 0, 480, 720};
    // Started after the model is filled, so creating 10,000 rows does not count towards the frame
    // time.
    const auto start = Clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        // Drops what the previous frame recorded; otherwise the lists would grow with every frame
        // and the text count would cover the whole run.
        host.Clear();
        ui::ComponentView::Layout(host, tree.Roots(), panel, {&host, nullptr, 0});
        // One layout serves the three passes, which together cover everything a frame paints.
        for (auto pass : {ui::ComponentView::Pass::Base, ui::ComponentView::Pass::Overlay, ui::ComponentView::Pass::Popups}) {
            ui::ComponentView::Draw(host, tree.Roots(), tree.DrawOrder(), pass, nullptr);
        }
        // Keeps the visible rows changing between frames. A negative delta scrolls down, so each
        // pair of frames moves down 3 units and up 2; at 20 px per unit that is 20 px net, until
        // the end of the list stops it. The tree view has to be the first root.
        tree.Roots()[0].treeView->OnScroll(&model, frame % 2 == 0 ? -3 : 2);
    }
    return {MillisecondsSince(start) / frames, host.texts.size()};
}

} // namespace

// Returns 1 only when Python does not start. The goals are printed for comparison, and missing one
// does not change the exit code.
int main(int argc, char** argv)
{
    const std::string templates = argc > 1 ? argv[1] : TAVIK_PANEL_TEMPLATES_SOURCE;
    app::PluginPathResolver::Initialize();
    scripting::PythonHost::Get().InitializeInterpreterOnly();
    if (!scripting::PythonHost::Get().IsInitialized()) {
        std::fprintf(stderr, "Python did not start: %s\n", scripting::PythonHost::Get().GetStartError().c_str());
        return 1;
    }

    usd::Stage stage = usd::Stage::Open(templates);
    // The result is thrown away: one-time loading costs fall here, outside the timed rounds.
    ui::ComponentTree::Build(stage.GetPrimAtPath(pxr::SdfPath("/Templates/EmptyPanel")), {}); // warm-up
    constexpr int kBuilds = 20;
    std::size_t nodes = 0;
    const auto buildStart = Clock::now();
    for (int round = 0; round < kBuilds; ++round) {
        for (const char* type : kPanelTypes) {
            // Commands go to an empty handler, as nothing is clicked. Each tree is destroyed
            // before the next build, so the time includes tearing it down.
            ui::ComponentTree tree =
                ui::ComponentTree::Build(stage.GetPrimAtPath(pxr::SdfPath(std::string("/Templates/") + type)),
                                         [](const pxr::TfToken&, const ui::CommandArgs&) {});
            // Counted in the first round alone, so the total is for one set of templates and not
            // twenty.
            if (round == 0) {
                tree.ForEach([&](ui::ComponentNode&) { ++nodes; });
            }
        }
    }
    // Milliseconds for one round of all the templates, not for a single one: 800 ms over 20 rounds
    // gives 40, a ratio to goal of 0.8.
    const double buildMs = MillisecondsSince(buildStart) / kBuilds;
    std::printf("build all 8 templates (%zu components): %.2f ms (goal 50 ms, ratio to goal %.3f)\n", nodes, buildMs,
                buildMs / 50.0);

    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("outline.usda");
    layer->ImportFromString(kOutline);
    // The temporary Stage object is gone after this statement, so the tree is used from here on
    // without it.
    ui::ComponentTree outline =
        ui::ComponentTree::Build(usd::Stage::Open(pxr::SdfLayerHandle(layer)).GetPrimAtPath(pxr::SdfPath("/Panel")), {});
    FrameMilliseconds(outline, 100, 20); // warm-up
    // Both runs use the same tree, panel size and number of frames, so the row count is the main
    // difference between them.
    const FrameCost small = FrameMilliseconds(outline, 100, 500);
    const FrameCost large = FrameMilliseconds(outline, 10000, 500);
    // The last ratio is the check on virtualisation: 0.5 ms against 0.4 ms prints 1.25, while a
    // cost that grew with the rows would head towards 100.
    std::printf("tree view frame, layout + paint (%zu text runs): 100 rows %.4f ms, 10k rows %.4f ms (goal 2 ms, "
                "ratio to goal %.3f; 10k / 100 rows %.2f)\n",
                large.texts, small.milliseconds, large.milliseconds, large.milliseconds / 2.0,
                large.milliseconds / small.milliseconds);
    return 0;
}
