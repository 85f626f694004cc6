// Preferences and the viewport's header controls in the real program under
// the test's X display: Edit > Preferences... switches the shadow mode of a
// lamp-lit stage, the viewport changes, the choice survives a restart and
// Reset brings the shadows back; the header shows the renderer drop-down and
// the frame-rate read-out; a rectangle drag draws its rectangle. Pictures
// are kept in editor_preferences_tests_artefacts/.
#include "EditorDriver.h"
#include "WindowCaptureHelpers.h"

#include "testsupport/ReadFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;

int Difference(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

bool Near(Rgb a, Rgb b, int tolerance = 4) { return Difference(a, b) <= tolerance; }

// A UI colour as the 8-bit value the swapchain stores for it.
Rgb Expected(float r, float g, float b)
{
    auto const channel = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    return {channel(r), channel(g), channel(b)};
}

Rgb const kDimText = Expected(0.62f, 0.67f, 0.75f);
Rgb const kAccent = Expected(0.38f, 0.62f, 0.95f);

// A box on a ground plane under a lamp: its shadow falls on the ground.
constexpr char kLamplitStage[] = R"(#usda 1.0
(
    upAxis = "Y"
)
def Xform "Scene"
{
    def Mesh "Ground"
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(-6, 0, -6), (-6, 0, 6), (6, 0, 6), (6, 0, -6)]
        color3f[] primvars:displayColor = [(0.8, 0.8, 0.8)]
    }
    def Mesh "Box"
    {
        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
        int[] faceVertexIndices = [0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3]
        point3f[] points = [(-1, 0, -1), (-1, 0, 1), (-1, 2, -1), (-1, 2, 1), (1, 0, -1), (1, 0, 1), (1, 2, -1), (1, 2, 1)]
        color3f[] primvars:displayColor = [(0.8, 0.3, 0.2)]
    }
    def SphereLight "Lamp"
    {
        float inputs:intensity = 800
        float inputs:radius = 0.2
        double3 xformOp:translate = (4, 6, 3)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}
)";

// The default layout: a 26-pixel menu strip, the viewport in the upper 80 %
// and the left 70 %, under its 28-pixel header.
struct Layout {
    int width, height;
    int HeaderTop() const { return 26; }
    int Top() const { return 26 + 28; }
    int Bottom() const { return 26 + static_cast<int>((height - 26) * 0.8); }
    int Right() const { return static_cast<int>(width * 0.7); }
};

double ChangedShare(render::ImageData const& a, render::ImageData const& b, int left, int top, int right, int bottom)
{
    int changed = 0;
    int total = 0;
    for (int y = top; y < bottom; y += 2) {
        for (int x = left; x < right; x += 2) {
            ++total;
            if (Difference(PixelAt(a, x, y), PixelAt(b, x, y)) > 12)
                ++changed;
        }
    }
    return total ? double(changed) / total : 0.0;
}

double ViewChange(render::ImageData const& a, render::ImageData const& b, Layout const& l)
{
    return ChangedShare(a, b, 2, l.Top() + 2, l.Right() - 2, l.Bottom() - 2);
}

// Two captures in a row that agree: the renderer has settled (materials
// compiled, the feed idle).
render::ImageData Settled(EditorDriver& editor, Layout const& layout)
{
    render::ImageData previous = editor.Capture();
    for (int i = 0; i < 120; ++i) {
        render::ImageData next = editor.Capture();
        if (ViewChange(previous, next, layout) < 0.001)
            return next;
        previous = std::move(next);
    }
    return previous;
}

// Edit is the second menu; Preferences... its fifth row (rows 24 high below the strip).
void OpenPreferences(EditorDriver& editor)
{
    editor.Click(75, 10);
    editor.Click(75, 38 + 24 * 4);
}

void OpenStage(EditorDriver& editor, std::filesystem::path const& file)
{
    editor.AnswerDialogsWith(file);
    editor.Click(20, 10);
    editor.Click(20, 38 + 24 * 1);
}

// The drop-down arrow of the only setting with a choice list: three dim bars,
// each 2 pixels lower and 4 narrower than the one above, right-aligned 16
// pixels inside the field, whose right edge is 16 inside the dialog's.
std::optional<int> FindChoiceArrow(render::ImageData const& image, int dialogRight)
{
    int const x = dialogRight - 16 - 16;
    for (int y = 60; y + 5 < static_cast<int>(image.height); ++y) {
        if (Near(PixelAt(image, x + 1, y), kDimText, 40) && Near(PixelAt(image, x + 4, y + 2), kDimText, 40) &&
            Near(PixelAt(image, x + 5, y + 4), kDimText, 40) && !Near(PixelAt(image, x + 9, y + 4), kDimText, 40))
            return y;
    }
    return std::nullopt;
}

// The open choice list: the longest run of accent-blue border pixels down
// its right edge (the field's own border there is only 22 high).
std::optional<int> FindListTop(render::ImageData const& image, int dialogRight)
{
    int const x = dialogRight - 17;
    int bestTop = -1, bestLength = 0;
    for (int y = 0, run = 0; y < static_cast<int>(image.height); ++y) {
        run = Near(PixelAt(image, x, y), kAccent, 30) ? run + 1 : 0;
        if (run > bestLength) {
            bestLength = run;
            bestTop = y - run + 1;
        }
    }
    return bestLength >= 90 ? std::optional<int>(bestTop) : std::nullopt;
}

std::string SettingsText(EditorDriver const& editor) { return ReadFile(editor.ConfigFolder() / "settings.json"); }

TEST(EditorPreferences, ShadowModeFromTheDialogChangesTheViewAndSurvivesARestart)
{
    EditorDriver editor;
    std::filesystem::path const stage = editor.Root() / "lamplit.usda";
    WriteFile(stage, kLamplitStage);
    editor.Start();
    Layout const layout{editor.Width(), editor.Height()};
    render::ImageData const start = editor.Capture();
    OpenStage(editor, stage);
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return ViewChange(start, editor.Capture(), layout) > 0.05; }, 60s))
        << "the stage did not open:\n" << editor.Output();
    render::ImageData const shadowed = Settled(editor, layout);
    EditorDriver::Keep(shadowed, "lamplit-pcf.png");

    OpenPreferences(editor);
    render::ImageData const dialog = editor.Capture();
    EditorDriver::Keep(dialog, "preferences.png");
    int const dialogRight = (editor.Width() - 680) / 2 + 680;

    // The shadow mode's drop-down; its list opens below the row, or above it
    // when the dialog has no room below.
    std::optional<int> const arrow = FindChoiceArrow(dialog, dialogRight);
    ASSERT_TRUE(arrow.has_value()) << "no drop-down field found";
    int const rowMiddle = *arrow + 3; // the top bar is 11 below the row's top
    editor.Click(dialogRight - 60, rowMiddle);
    render::ImageData const list = editor.Capture();
    EditorDriver::Keep(list, "preferences-shadow-list.png");
    std::optional<int> const listTop = FindListTop(list, dialogRight);
    ASSERT_TRUE(listTop.has_value()) << "no open list found";
    editor.Click(dialogRight - 60, *listTop + 12); // "Off", the first entry
    ASSERT_TRUE(EditorDriver::WaitUntil(
        [&] { return SettingsText(editor).find("tavik:shadowMode=Off") != std::string::npos; }, 10s))
        << SettingsText(editor);
    EditorDriver::Keep(editor.Capture(), "preferences-shadow-off.png");

    editor.Key("Escape");
    render::ImageData unshadowed;
    bool const changed = EditorDriver::WaitUntil(
        [&] {
            unshadowed = editor.Capture();
            return ViewChange(shadowed, unshadowed, layout) > 0.0015; // the shadow is a small patch
        },
        60s);
    EditorDriver::Keep(unshadowed, "lamplit-off.png");
    EXPECT_TRUE(changed) << "changed share " << ViewChange(shadowed, unshadowed, layout);

    // Closed and started again: the file keeps the choice and the view shows it.
    editor.RequestClose();
    ASSERT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
    EXPECT_NE(SettingsText(editor).find("tavik:shadowMode=Off"), std::string::npos) << SettingsText(editor);
    editor.Start();
    OpenStage(editor, stage);
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return ViewChange(start, editor.Capture(), layout) > 0.05; }, 60s));
    render::ImageData const restarted = Settled(editor, layout);
    EditorDriver::Keep(restarted, "lamplit-off-restarted.png");
    EXPECT_LT(ViewChange(unshadowed, restarted, layout), ViewChange(shadowed, restarted, layout));

    // Reset (the button at the right end of the overridden row) brings the default back.
    OpenPreferences(editor);
    std::optional<int> const again = FindChoiceArrow(editor.Capture(), dialogRight);
    ASSERT_FALSE(again.has_value()) << "with a Reset button the field ends before the button";
    editor.Click(dialogRight - 16 - 28, rowMiddle);
    EXPECT_TRUE(EditorDriver::WaitUntil(
        [&] { return SettingsText(editor).find("tavik:shadowMode") == std::string::npos; }, 10s))
        << SettingsText(editor);
    editor.Key("Escape");
    render::ImageData reset;
    bool const back = EditorDriver::WaitUntil(
        [&] {
            reset = editor.Capture();
            return ViewChange(shadowed, reset, layout) < ViewChange(unshadowed, reset, layout);
        },
        60s);
    EditorDriver::Keep(reset, "lamplit-reset.png");
    EXPECT_TRUE(back);

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

TEST(EditorPreferences, TheViewportHeaderShowsRendererAndFrameRatesAndARectangleDragDrawsItsRectangle)
{
    EditorDriver editor;
    editor.Start();
    Layout const layout{editor.Width(), editor.Height()};
    render::ImageData const start = Settled(editor, layout);
    EditorDriver::Keep(start, "header-default.png");
    int const right = layout.Right();
    // The header's right end: the renderer drop-down (96) and the FPS box (52) after the tools.
    int const fpsX = right - 4 - 26;
    int const rendererX = right - 4 - 52 - 4 - 48;
    EXPECT_FALSE(Near(PixelAt(start, rendererX, 40), PixelAt(start, right / 2 - 40, 40), 6))
        << "the renderer drop-down stands out of the header";

    // FPS on: the read-out takes room in the header, the controls move left.
    editor.Click(fpsX, 40);
    render::ImageData stats;
    bool const shown = EditorDriver::WaitUntil(
        [&] {
            stats = editor.Capture();
            return ChangedShare(start, stats, right - 120, layout.HeaderTop() + 4, right - 4, layout.Top() - 4) > 0.05;
        },
        10s);
    EditorDriver::Keep(stats, "header-frame-rates.png");
    EXPECT_TRUE(shown);

    // The renderer drop-down lists the registered renderers below it.
    int const rendererShifted = rendererX - 3 * 36 - 3 * 4;
    editor.Click(rendererShifted, 40);
    render::ImageData const menu = editor.Capture();
    EditorDriver::Keep(menu, "header-renderer-list.png");
    EXPECT_GT(ChangedShare(stats, menu, rendererShifted - 40, layout.Top(), rendererShifted + 40, layout.Top() + 24),
              0.2)
        << "a list opens under the drop-down";
    editor.Key("Escape");
    editor.Click(rendererShifted, 40); // closes it again
    render::ImageData const before = Settled(editor, layout);

    // A left drag with the select tool draws the rectangle while it lasts.
    int const x0 = 80, y0 = layout.Top() + 60, x1 = 300, y1 = layout.Top() + 220;
    editor.MoveTo(x0, y0);
    editor.Press(1);
    for (int step = 1; step <= 5; ++step)
        editor.MoveTo(x0 + (x1 - x0) * step / 5, y0 + (y1 - y0) * step / 5);
    render::ImageData dragging;
    bool const drawn = EditorDriver::WaitUntil(
        [&] {
            dragging = editor.Capture();
            Rgb const edge = PixelAt(dragging, (x0 + x1) / 2, y0);
            return edge.b > edge.r + 60;
        },
        10s);
    EditorDriver::Keep(dragging, "selection-rectangle.png");
    EXPECT_TRUE(drawn) << "the top edge is the accent blue";
    Rgb const inside = PixelAt(dragging, (x0 + x1) / 2, (y0 + y1) / 2);
    Rgb const behind = PixelAt(before, (x0 + x1) / 2, (y0 + y1) / 2);
    EXPECT_GT(inside.b - inside.r, behind.b - behind.r) << "the inside is tinted";
    Rgb const outside = PixelAt(dragging, x1 + 30, y1 + 30);
    EXPECT_TRUE(Near(outside, PixelAt(before, x1 + 30, y1 + 30), 12));
    editor.Release(1);
    render::ImageData const released = editor.Capture();
    Rgb const gone = PixelAt(released, (x0 + x1) / 2, y0);
    EXPECT_FALSE(gone.b > gone.r + 60 && Near(gone, PixelAt(dragging, (x0 + x1) / 2, y0), 6))
        << "the rectangle goes with the release";

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

} // namespace
} // namespace tavik::testing
