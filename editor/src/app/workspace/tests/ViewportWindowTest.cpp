// The viewport in the real program under the test's X display: the default
// stage's mesh lit in the viewport, a middle drag orbits, a click selects
// (the outline row follows), a gizmo drag moves the prim and Ctrl+Z moves
// it back; an idle viewport shows the same picture turn after turn; an
// asymmetric stage shows upright and unmirrored; the renderer's images
// sampled on the UI renderer's device show what the read-back path shows.
// Pictures are kept in editor_viewport_tests_artefacts/.
#include "EditorDriver.h"
#include "WindowCaptureHelpers.h"

#include "testsupport/ReadFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace tavik::testing {
namespace {

using namespace std::chrono_literals;

int Difference(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

int Brightness(Rgb c) { return c.r + c.g + c.b; }

// Brightness of the darkest pixel within `radius` of (x, y): the ground
// grid's thin lines are brighter than the clear colour, so a single sample
// off the mesh can land on one; a small box always holds background there,
// while a box on the lit mesh stays lit throughout.
int DarkestAround(render::ImageData const& image, int x, int y, int radius)
{
    int darkest = 3 * 255;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            darkest = std::min(darkest, Brightness(PixelAt(image, x + dx, y + dy)));
    return darkest;
}

// The default layout: a 26-pixel menu strip, the upper 80 % split 70 / 30
// between the viewport and the outline; every panel has a 28-pixel header.
struct Layout {
    int width, height;
    int Top() const { return 26 + 28; }
    int Bottom() const { return 26 + static_cast<int>((height - 26) * 0.8); }
    int Right() const { return static_cast<int>(width * 0.7); }
    int CenterX() const { return Right() / 2; }
    int CenterY() const { return (26 + Bottom()) / 2; }
    int OutlineRowX() const { return Right() + 40; }
    int OutlineRowY(int index) const { return 89 + 22 * index; }
};

// Share of the viewport's pixels that differ between two pictures.
double ChangedShare(render::ImageData const& a, render::ImageData const& b, Layout const& layout)
{
    int changed = 0;
    int total = 0;
    for (int y = layout.Top() + 2; y < layout.Bottom() - 2; y += 3) {
        for (int x = 2; x < layout.Right() - 2; x += 3) {
            ++total;
            if (Difference(PixelAt(a, x, y), PixelAt(b, x, y)) > 12)
                ++changed;
        }
    }
    return total ? double(changed) / total : 0.0;
}

// Viewport pixels that differ at all between two pictures.
int ExactlyChanged(render::ImageData const& a, render::ImageData const& b, Layout const& layout)
{
    int changed = 0;
    for (int y = layout.Top() + 2; y < layout.Bottom() - 2; ++y)
        for (int x = 2; x < layout.Right() - 2; ++x)
            changed += Difference(PixelAt(a, x, y), PixelAt(b, x, y)) != 0 ? 1 : 0;
    return changed;
}

std::string SaveAndRead(EditorDriver& editor, std::filesystem::path const& file,
                        std::function<bool(std::string const&)> const& done)
{
    return tavik::testing::SaveAndRead(editor, file, done, 30s);
}

TEST(EditorViewport, ShowsTheLitMeshOrbitsSelectsAndMovesWithUndo)
{
    EditorDriver editor;
    std::filesystem::path const saved = editor.Root() / "viewport.usda";
    editor.Start();
    editor.AnswerDialogsWith(saved);
    Layout const layout{editor.Width(), editor.Height()};
    int const cx = layout.CenterX();
    int const cy = layout.CenterY();

    // The framed mesh sits in the middle of the viewport, lit by the camera
    // light; the corner shows the clear colour or the grid, far darker.
    render::ImageData first;
    bool const lit = EditorDriver::WaitUntil(
        [&] {
            first = editor.Capture();
            Rgb const centre = PixelAt(first, cx, cy);
            int const corner = DarkestAround(first, 6, layout.Bottom() - 6, 4);
            return Brightness(centre) > 150 && Brightness(centre) > corner + 90;
        },
        180s);
    EditorDriver::Keep(first, "viewport-default.png");
    ASSERT_TRUE(lit) << "centre " << PixelAt(first, cx, cy).r << "," << PixelAt(first, cx, cy).g << ","
                     << PixelAt(first, cx, cy).b << "\n"
                     << editor.Output();
    // The mesh is smaller than the view: well off the centre it is not drawn.
    int const side = DarkestAround(first, cx - layout.Right() * 45 / 100, cy, 4);
    EXPECT_LT(side, Brightness(PixelAt(first, cx, cy)) - 90);
    EXPECT_EQ(editor.Output().find("Cannot activate Hydra renderer"), std::string::npos) << editor.Output();

    // A middle-button drag orbits about the framed centre.
    editor.MoveTo(cx, cy);
    editor.Press(2);
    for (int step = 1; step <= 4; ++step)
        editor.MoveTo(cx + 30 * step, cy + 10 * step);
    editor.Release(2);
    render::ImageData orbited;
    bool const turned = EditorDriver::WaitUntil(
        [&] {
            orbited = editor.Capture();
            return ChangedShare(first, orbited, layout) > 0.02;
        },
        60s);
    EditorDriver::Keep(orbited, "viewport-orbited.png");
    EXPECT_TRUE(turned) << "changed share " << ChangedShare(first, orbited, layout);

    // A click on the mesh selects it: its outline row (World, then the mesh) lights up.
    Rgb const rowBefore = PixelAt(orbited, layout.OutlineRowX(), layout.OutlineRowY(1));
    editor.Click(cx, cy);
    render::ImageData selected;
    bool const rowFollows = EditorDriver::WaitUntil(
        [&] {
            selected = editor.Capture();
            return Difference(PixelAt(selected, layout.OutlineRowX(), layout.OutlineRowY(1)), rowBefore) > 20;
        },
        60s);
    EditorDriver::Keep(selected, "viewport-selected.png");
    EXPECT_TRUE(rowFollows) << editor.Output();

    // Nothing authored yet.
    std::string text = SaveAndRead(editor, saved, [](std::string const& t) { return !t.empty(); });
    EXPECT_EQ(text.find("xformOp:transform"), std::string::npos) << text;

    // The move tool (W) shows the gizmo at the mesh's centre; a drag from
    // there takes the X handle (the nearest on a tie) and moves the mesh.
    editor.MoveTo(cx, cy);
    editor.Key("w");
    render::ImageData gizmo;
    EditorDriver::WaitUntil(
        [&] {
            gizmo = editor.Capture();
            return ChangedShare(selected, gizmo, layout) > 0.001;
        },
        30s);
    EditorDriver::Keep(gizmo, "viewport-gizmo.png");
    EXPECT_GT(ChangedShare(selected, gizmo, layout), 0.001) << "the gizmo is drawn";
    editor.Press(1);
    for (int step = 1; step <= 4; ++step)
        editor.MoveTo(cx + 25 * step, cy);
    editor.Release(1);
    text = SaveAndRead(editor, saved,
                       [](std::string const& t) { return t.find("xformOp:transform") != std::string::npos; });
    EXPECT_NE(text.find("xformOp:transform"), std::string::npos) << text << editor.Output();
    EditorDriver::Keep(editor.Capture(), "viewport-moved.png");

    // Ctrl+Z takes the whole drag back in one step.
    editor.MoveTo(cx, cy);
    editor.Key("ctrl+z");
    text = SaveAndRead(editor, saved,
                       [](std::string const& t) { return !t.empty() && t.find("xformOp:transform") == std::string::npos; });
    EXPECT_EQ(text.find("xformOp:transform"), std::string::npos) << text;

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

// Settled: materials finished, two pictures a moment apart agree.
render::ImageData SettledPicture(EditorDriver& editor, Layout const& layout)
{
    render::ImageData before = editor.Capture();
    bool const settled = EditorDriver::WaitUntil(
        [&] {
            std::this_thread::sleep_for(500ms);
            render::ImageData const next = editor.Capture();
            bool const same = ExactlyChanged(before, next, layout) == 0 &&
                              Brightness(PixelAt(next, layout.CenterX(), layout.CenterY())) > 150;
            before = next;
            return same;
        },
        180s);
    EXPECT_TRUE(settled) << editor.Output();
    return before;
}

TEST(EditorViewport, AnIdleViewportShowsTheSamePicture)
{
    EditorDriver editor;
    editor.Start();
    Layout const layout{editor.Width(), editor.Height()};
    render::ImageData const before = SettledPicture(editor, layout);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Fifty captures, each from a later turn of the loop, composite the
    // kept image again.
    for (int turn = 0; turn < 25; ++turn)
        editor.Sync();
    render::ImageData const after = editor.Capture();
    EditorDriver::Keep(after, "viewport-idle.png");
    EXPECT_EQ(ExactlyChanged(before, after, layout), 0);

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

TEST(EditorViewport, TheSharedDeviceShowsWhatTheReadBackShows)
{
    std::string const readBackLine = "the renderer's frames come through the CPU";
    EditorDriver shared;
    shared.Start();
    Layout const layout{shared.Width(), shared.Height()};
    render::ImageData const direct = SettledPicture(shared, layout);
    EditorDriver::Keep(direct, "viewport-shared-device.png");
    EXPECT_EQ(shared.Output().find(readBackLine), std::string::npos) << shared.Output();
    shared.RequestClose();
    EXPECT_EQ(shared.WaitForExit(60s), 0) << shared.Output();

    EditorDriver copied;
    // GCC 12 at -O2 takes the moved string's short buffer for its whole text
    // and reports an over-read that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
    copied.AddEnvironment("TAVIK_FORCE_STAGING=1");
#pragma GCC diagnostic pop
    copied.Start();
    render::ImageData const readBack = SettledPicture(copied, layout);
    EditorDriver::Keep(readBack, "viewport-read-back.png");
    EXPECT_NE(copied.Output().find(readBackLine), std::string::npos) << copied.Output();
    copied.RequestClose();
    EXPECT_EQ(copied.WaitForExit(60s), 0) << copied.Output();

    ASSERT_EQ(direct.width, readBack.width);
    ASSERT_EQ(direct.height, readBack.height);
    EXPECT_EQ(ExactlyChanged(direct, readBack, layout), 0) << "the two paths composite different pictures";
}

// Two lit cards facing +Z: a post over the whole height at the left, and a
// small card at the top right. Seen from the front, upright, nothing about
// the picture is symmetric: a picture turned upside down or mirrored differs.
constexpr char kAsymmetricStage[] = R"(#usda 1.0
def Xform "Cards"
{
    def Mesh "Post"
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(-3, -2, 0), (-2, -2, 0), (-2, 2, 0), (-3, 2, 0)]
        color3f[] primvars:displayColor = [(0.9, 0.9, 0.9)]
        uniform bool doubleSided = 1
    }
    def Mesh "Corner"
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(2, 1, 0), (3, 1, 0), (3, 2, 0), (2, 2, 0)]
        color3f[] primvars:displayColor = [(0.9, 0.9, 0.9)]
        uniform bool doubleSided = 1
    }
}
)";

// Where the cards show: the box around the lit viewport pixels, and samples
// at fractions of it (0, 0 the top left).
struct LitBox {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left || bottom < top; }
    int X(double u) const { return left + static_cast<int>(u * (right - left)); }
    int Y(double v) const { return top + static_cast<int>(v * (bottom - top)); }
};

// Brighter than the ground grid's lines, darker than the lit cards.
constexpr int kLitCard = 260;

LitBox FindLit(render::ImageData const& image, Layout const& layout)
{
    LitBox box{layout.Right(), layout.Bottom(), -1, -1};
    for (int y = layout.Top() + 2; y < layout.Bottom() - 2; ++y)
        for (int x = 2; x < layout.Right() - 2; ++x)
            if (Brightness(PixelAt(image, x, y)) > kLitCard) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The post's top and bottom and the corner card are lit; below the corner
// card and between the cards is dark.
std::string Misplaced(render::ImageData const& image, LitBox const& box)
{
    struct Sample {
        char const* what;
        double u, v;
        bool lit;
    };
    Sample const samples[] = {
        {"top of the post", 0.08, 0.1, true},    {"bottom of the post", 0.08, 0.9, true},
        {"corner card", 0.92, 0.12, true},       {"below the corner card", 0.92, 0.85, false},
        {"between the cards", 0.5, 0.3, false},
    };
    std::string wrong;
    for (Sample const& s : samples) {
        int const x = box.X(s.u);
        int const y = box.Y(s.v);
        bool const lit = s.lit ? DarkestAround(image, x, y, 2) > kLitCard : Brightness(PixelAt(image, x, y)) > kLitCard;
        if (lit != s.lit)
            wrong += std::string(s.what) + (s.lit ? " is dark" : " is lit") + " at " + std::to_string(x) + "," +
                     std::to_string(y) + "; ";
    }
    return wrong;
}

TEST(EditorViewport, AnAsymmetricStageShowsUprightAndUnmirrored)
{
    EditorDriver editor;
    std::filesystem::path const file = editor.Root() / "cards.usda";
    WriteFile(file, kAsymmetricStage);
    editor.Start();
    Layout const layout{editor.Width(), editor.Height()};
    editor.AnswerDialogsWith(file);
    editor.Click(20, 10);
    editor.Click(20, 38 + 24); // File > Open...
    ASSERT_TRUE(EditorDriver::WaitUntil([&] { return editor.DialogCalls().size() == 1; }, 20s)) << editor.Output();

    // The opened stage is framed from above and in front, upright.
    render::ImageData shown;
    LitBox box;
    bool const upright = EditorDriver::WaitUntil(
        [&] {
            shown = editor.Capture();
            box = FindLit(shown, layout);
            return !box.Empty() && box.right - box.left > box.bottom - box.top && Misplaced(shown, box).empty();
        },
        180s);
    EditorDriver::Keep(shown, "viewport-cards.png");
    EXPECT_TRUE(upright) << "lit box " << box.left << "," << box.top << " - " << box.right << "," << box.bottom
                         << ": " << (box.Empty() ? std::string("nothing lit") : Misplaced(shown, box)) << "\n"
                         << editor.Output();

    editor.RequestClose();
    EXPECT_EQ(editor.WaitForExit(60s), 0) << editor.Output();
}

} // namespace
} // namespace tavik::testing
