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

// Cube and Ball keep the positions the file gives them (UsdUI units of one
// 180 x 72 node): (396, 0) and (396, 216) in graph units.
constexpr char kStage[] = R"(#usda 1.0
def Xform "World"
{
    def Mesh "Cube" (
        prepend apiSchemas = ["NodeGraphNodeAPI"]
    )
    {
        uniform color3f ui:nodegraph:node:displayColor = (0.8, 0.3, 0.2)
        uniform float2 ui:nodegraph:node:pos = (2.2, 0)
    }

    def Sphere "Ball" (
        prepend apiSchemas = ["NodeGraphNodeAPI"]
    )
    {
        uniform float2 ui:nodegraph:node:pos = (2.2, 3)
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
    // The opened file sits under the editor's own /World, so the tree is
    // /World at (0, 0), /World/World one row and level further (260, 112),
    // and the file's Cube and Ball where it placed them.
    int const ox = 40, oy = strip + 28 + 40;
    struct Node {
        int x, y; // window pixels of the top-left corner
    };
    Node const world{ox, oy}, inner{ox + 260, oy + 112}, cube{ox + 396, oy}, ball{ox + 396, oy + 216};
    editor.MoveTo(sideDivider / 2, stackedDivider - 10);
    render::ImageData const shown = editor.Capture();
    EditorDriver::Keep(shown, "stage-graph.png");
    EXPECT_TRUE(Near(shown, 250, 420, kBackground));
    EXPECT_TRUE(Near(shown, world.x + 160, world.y + 56, kNodeBody)) << "World";
    EXPECT_TRUE(Near(shown, inner.x + 160, inner.y + 56, kNodeBody)) << "the file's World";
    EXPECT_TRUE(Near(shown, cube.x + 160, cube.y + 8, kHeaderBand)) << "Cube's header";
    EXPECT_TRUE(Near(shown, cube.x + 160, cube.y + 60, kCubeBody)) << "the file's UsdUI colour";
    EXPECT_TRUE(Near(shown, ball.x + 160, ball.y + 60, kNodeBody)) << "Ball";
    EXPECT_TRUE(Near(shown, world.x + 200, world.y + 36, kEdge)) << "the elbow from World";
    EXPECT_TRUE(Near(shown, cube.x, cube.y + 46, kBorder)) << "Cube's left border";

    // A click on Cube selects /World/World/Cube: drawn selected, and the
    // outline opens its ancestors and highlights its row (World, World,
    // Cube, Ball).
    auto const row = [](int index) { return 89 + 22 * index; };
    auto const highlighted = [&](render::ImageData const& image, int index) {
        Rgb const p = PixelAt(image, sideDivider + 200, row(index)); // the empty end of the Type column
        return p.b > 100 && p.b > p.r + 40;
    };
    editor.Click(cube.x + 100, cube.y + 46);
    render::ImageData const clicked = editor.Capture();
    EditorDriver::Keep(clicked, "stage-graph-clicked.png");
    EXPECT_TRUE(Near(clicked, cube.x, cube.y + 46, kBorderSelected));
    EXPECT_TRUE(highlighted(clicked, 2)) << "the outline's Cube row";
    EXPECT_FALSE(highlighted(clicked, 3));

    // Selected in the outline: the Ball node follows, Cube is plain again.
    editor.Click(sideDivider + 60, row(3));
    editor.MoveTo(250, 420); // off the nodes
    render::ImageData const followed = editor.CaptureUntil([&](render::ImageData const& image) {
        return Near(image, ball.x, ball.y + 46, kBorderSelected) && Near(image, cube.x, cube.y + 46, kBorder);
    });
    EditorDriver::Keep(followed, "stage-graph-followed.png");
    EXPECT_TRUE(Near(followed, ball.x, ball.y + 46, kBorderSelected)) << "Ball";
    EXPECT_TRUE(Near(followed, cube.x, cube.y + 46, kBorder)) << "Cube";

    // F frames the selected node, centred; keys go to the panel pressed
    // last, so a middle click (a pan without movement) focuses the graph.
    editor.Click(250, 420, 2);
    editor.Key("f");
    render::ImageData const framed = editor.Capture();
    EditorDriver::Keep(framed, "stage-graph-framed.png");
    int const cx = sideDivider / 2, cy = (strip + 28 + stackedDivider) / 2;
    EXPECT_TRUE(Near(framed, cx + 200, cy + 60, kNodeBody)) << "Ball's body, right of the centre";
    EXPECT_TRUE(Near(framed, cx - 200, cy + 60, kNodeBody)) << "and left of it";
    EXPECT_TRUE(Near(framed, cx + 200, cy - 60, kHeaderBand)) << "Ball's header above";

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

} // namespace
} // namespace tavik::testing
