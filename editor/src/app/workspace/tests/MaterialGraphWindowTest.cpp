// The material graph in the real program: a mesh bound to a standard_surface
// is selected in the outline, the first slot becomes the material graph, a
// link dragged from an image node's output onto base_color connects them, and
// the viewport shows the textured colour instead of the surface's own; Ctrl+Z
// takes it back. Pictures are kept in editor_material_graph_tests_artefacts/.
#include "EditorDriver.h"
#include "WindowCaptureHelpers.h"

#include "testsupport/ReadFile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;

// Every node placed by UsdUI (node units of 240 x 92), so the ports sit at
// known places: Image at (0, 0) with rows file, default, texcoord, out; the
// surface at (360, 0) with base_color as its first row.
constexpr char kStage[] = R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Y"
)

def Xform "World"
{
    def Mesh "Box" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
        int[] faceVertexIndices = [0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4]
        point3f[] points = [(-1, -1, 1), (1, -1, 1), (-1, 1, 1), (1, 1, 1), (-1, 1, -1), (1, 1, -1), (-1, -1, -1), (1, -1, -1)]
        rel material:binding = </World/Looks/Paint>
    }

    def Scope "Looks"
    {
        def Material "Paint" (
            prepend apiSchemas = ["NodeGraphNodeAPI"]
        )
        {
            token outputs:mtlx:surface.connect = </World/Looks/Paint/Surface.outputs:out>
            uniform float2 ui:nodegraph:node:pos = (3, 0)

            def Shader "Surface" (
                prepend apiSchemas = ["NodeGraphNodeAPI"]
            )
            {
                uniform token info:id = "ND_standard_surface_surfaceshader"
                color3f inputs:base_color = (0.8, 0.08, 0.08)
                token outputs:out
                uniform float2 ui:nodegraph:node:pos = (1.5, 0)
            }

            def Shader "Image" (
                prepend apiSchemas = ["NodeGraphNodeAPI"]
            )
            {
                uniform token info:id = "ND_image_color3"
                asset inputs:file = @./green.png@
                color3f outputs:out
                uniform float2 ui:nodegraph:node:pos = (0, 0)
            }
        }
    }
}
)";

// A 4 x 4 PNG of one green, (20, 230, 40).
constexpr unsigned char kGreenPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x79, 0xa6, 0x01, 0x47, 0x0c, 0xc4, 0x71, 0x00, 0xd6, 0x43, 0x12, 0x21,
    0xb2, 0x08, 0xc7, 0x70, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

bool Reddish(Rgb c) { return c.r > 60 && c.r > 2 * c.g; }
bool Greenish(Rgb c) { return c.g > 60 && c.g > 2 * c.r; }

TEST(MaterialGraphWindow, ADraggedLinkChangesTheRenderedColourAndUndoTakesItBack)
{
    EditorDriver editor;
    std::filesystem::path const file = editor.Root() / "paint.usda";
    WriteFile(file, kStage);
    {
        std::ofstream png(editor.Root() / "green.png", std::ios::binary);
        png.write(reinterpret_cast<char const*>(kGreenPng), sizeof(kGreenPng));
    }
    editor.Start();
    int const strip = 26;
    int const sideDivider = static_cast<int>(editor.Width() * 0.7);
    int const stackedDivider = strip + static_cast<int>((editor.Height() - strip) * 0.8);
    int const cx = sideDivider / 2, cy = (strip + stackedDivider) / 2;

    editor.AnswerDialogsWith(file);
    editor.Click(20, 10);
    editor.Click(20, 38 + 24); // File > Open...
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return editor.DialogCalls().size() == 1; }, 20s));

    // The box in its own colour, once the plug-in has its material.
    render::ImageData red;
    bool const painted = EditorDriver::WaitUntil(
        [&] {
            red = editor.Capture();
            return Reddish(PixelAt(red, cx, cy));
        },
        240s);
    EditorDriver::Keep(red, "material-graph-before.png");
    ASSERT_TRUE(painted) << PixelAt(red, cx, cy).r << "," << PixelAt(red, cx, cy).g << "," << PixelAt(red, cx, cy).b
                         << "\n" << editor.Output();

    // Select the box with a click on it (the opened file sits under the
    // editor's own /World/Content), then make the first slot the material
    // graph (its type menu's fifth option).
    editor.Click(cx, cy);
    editor.Click(88, 39);
    editor.Click(22, 141);
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] { return ReadFile(editor.LayoutFile()).find("</Templates/MaterialGraphPanel>") != std::string::npos; },
        20s))
        << ReadFile(editor.LayoutFile()) << editor.Output();

    // Graph origin 40 pixels into the canvas below the slot's header. Image's
    // output anchor: its right edge (240), row 3 (34 + 3 * 22 + 11 = 111);
    // base_color: row 0 of the surface at x 360.
    int const ox = 40, oy = strip + 28 + 40;
    editor.MoveTo(cx, stackedDivider - 20);
    EditorDriver::Keep(editor.Capture(), "material-graph.png");
    editor.MoveTo(ox + 240, oy + 111);
    editor.Press();
    for (int step = 1; step <= 6; ++step)
        editor.MoveTo(ox + 240 + (100 + 120) * step / 6, oy + 111 + (45 - 111) * step / 6);
    editor.Release();
    render::ImageData const linked = editor.Capture();
    EditorDriver::Keep(linked, "material-graph-linked.png");

    // Back to the viewport: the box shows the image's green.
    editor.Click(88, 39);
    editor.Click(22, 81);
    render::ImageData green;
    bool const textured = EditorDriver::WaitUntil(
        [&] {
            green = editor.Capture();
            return Greenish(PixelAt(green, cx, cy));
        },
        240s);
    EditorDriver::Keep(green, "material-graph-after.png");
    ASSERT_TRUE(textured) << PixelAt(green, cx, cy).r << "," << PixelAt(green, cx, cy).g << ","
                          << PixelAt(green, cx, cy).b << "\n" << editor.Output();

    // One undo step: the surface's own colour again.
    editor.Click(cx, stackedDivider - 20, 2); // focus the viewport without selecting
    editor.Key("ctrl+z");
    render::ImageData undone;
    bool const back = EditorDriver::WaitUntil(
        [&] {
            undone = editor.Capture();
            return Reddish(PixelAt(undone, cx, cy));
        },
        240s);
    EditorDriver::Keep(undone, "material-graph-undone.png");
    EXPECT_TRUE(back) << PixelAt(undone, cx, cy).r << "," << PixelAt(undone, cx, cy).g << ","
                      << PixelAt(undone, cx, cy).b;

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

} // namespace
} // namespace tavik::testing
