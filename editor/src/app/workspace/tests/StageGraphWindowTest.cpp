// The stage graph in the real program: chosen in a slot's panel-type menu,
// it shows the opened stage as a tree with the file's UsdUI colour, a click
// on a node selects the prim (the outline follows), a selection made in the
// outline highlights the node, and F frames it.
#include "EditorDriver.h"
#include "WindowCaptureHelpers.h"

#include "testsupport/ReadFile.h"

#include <gtest/gtest.h>

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kStage[] = R"(#usda 1.0
def Xform "World"
{
    def Mesh "Cube" (
        prepend apiSchemas = ["NodeGraphNodeAPI"]
    )
    {
        uniform color3f ui:nodegraph:node:displayColor = (0.8, 0.3, 0.2)
    }

    def Sphere "Ball"
    {
    }
}
)";

Rgb const kBackground = Expected(0.10f, 0.12f, 0.16f);
Rgb const kHeaderBand = Expected(0.15f, 0.18f, 0.24f);
Rgb const kNodeBody = Expected(0.2f, 0.25f, 0.34f);
Rgb const kCubeBody = Expected(0.8f, 0.3f, 0.2f);
Rgb const kEdge = Expected(0.34f, 0.42f, 0.56f);
Rgb const kBorder = Expected(0.31f, 0.38f, 0.50f);
Rgb const kBorderSelected = Expected(0.78f, 0.86f, 1.0f);

TEST(StageGraphWindow, ShowsTheStageAndSharesTheSelectionWithTheOutline)
{
    EditorDriver editor;
    std::filesystem::path const file = editor.Root() / "graph.usda";
    WriteFile(file, kStage);
    editor.Start();
    int const strip = 26;
    int const sideDivider = static_cast<int>(editor.Width() * 0.7);
    int const stackedDivider = strip + static_cast<int>((editor.Height() - strip) * 0.8);

    editor.AnswerDialogsWith(file);
    editor.Click(20, 10);
    editor.Click(20, 38 + 24); // File > Open...
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return editor.DialogCalls().size() == 1; }, 20s));

    // The first slot's type menu: the fourth option is the stage graph.
    editor.Click(88, 39);
    editor.Click(22, 121);
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] { return ReadFile(editor.LayoutFile()).find("</Templates/StageGraphPanel>") != std::string::npos; },
        20s))
        << ReadFile(editor.LayoutFile()) << editor.Output();

    // Canvas below the slot's 28-pixel header; graph origin 40 pixels in.
    // Rows 112 apart, levels 260 apart, nodes 180 x 72: World at (40, 94),
    // Cube at (300, 206), Ball at (300, 318).
    int const ox = 40, oy = strip + 28 + 40;
    editor.MoveTo(sideDivider / 2, stackedDivider - 20);
    render::ImageData const shown = editor.Capture();
    EditorDriver::Keep(shown, "stage-graph.png");
    EXPECT_TRUE(Near(shown, 600, 500, kBackground));
    EXPECT_TRUE(Near(shown, ox + 160, oy + 60, kNodeBody)) << "World";
    EXPECT_TRUE(Near(shown, ox + 420, oy + 112 + 8, kHeaderBand)) << "Cube's header";
    EXPECT_TRUE(Near(shown, ox + 420, oy + 112 + 60, kCubeBody)) << "the file's UsdUI colour";
    EXPECT_TRUE(Near(shown, ox + 420, oy + 224 + 60, kNodeBody)) << "Ball";
    EXPECT_TRUE(Near(shown, ox + 200, oy + 36, kEdge)) << "the elbow from World";
    EXPECT_TRUE(Near(shown, ox + 260, oy + 112 + 40, kBorder)) << "Cube's left border";

    // A click on Cube selects /World/Cube: drawn selected, and the outline's
    // row 1 (of World, Cube, Ball) changes.
    int const outlineX = sideDivider + 120;
    auto const row = [](int index) { return 89 + 22 * index; };
    editor.Click(ox + 350, oy + 112 + 50);
    render::ImageData const clicked = editor.Capture();
    EditorDriver::Keep(clicked, "stage-graph-clicked.png");
    EXPECT_TRUE(Near(clicked, ox + 260, oy + 112 + 40, kBorderSelected));
    EXPECT_FALSE(Near(clicked, outlineX, row(1), PixelAt(shown, outlineX, row(1)), 0)) << "outline row of Cube";
    EXPECT_TRUE(Near(clicked, outlineX, row(2), PixelAt(shown, outlineX, row(2)), 0));

    // Selected in the outline: the Ball node follows, Cube is plain again.
    editor.Click(sideDivider + 60, row(2));
    render::ImageData const followed = editor.Capture();
    EditorDriver::Keep(followed, "stage-graph-followed.png");
    EXPECT_TRUE(Near(followed, ox + 260, oy + 224 + 40, kBorderSelected)) << "Ball";
    EXPECT_TRUE(Near(followed, ox + 260, oy + 112 + 40, kBorder)) << "Cube";

    // F frames the selected node (zoom 3.5, centred); keys go to the panel
    // pressed last, so a middle click (a pan without movement) focuses the graph.
    editor.Click(sideDivider / 2, stackedDivider - 20, 2);
    editor.Key("f");
    render::ImageData const framed = editor.Capture();
    EditorDriver::Keep(framed, "stage-graph-framed.png");
    int const cx = sideDivider / 2, cy = (strip + 28 + stackedDivider) / 2;
    EXPECT_TRUE(Near(framed, cx + 250, cy + 60, kNodeBody));
    EXPECT_TRUE(Near(framed, cx - 250, cy + 60, kNodeBody));
    EXPECT_FALSE(Near(framed, 600, 500, kBackground)) << "the view moved";

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

} // namespace
} // namespace tavik::testing
