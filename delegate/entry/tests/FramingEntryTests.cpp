// The framing and highlight calls of libhdTavik's table, loaded as the
// editor loads it: window policies conform a square orthographic camera to
// wide, tall and non-square-pixel display windows; a display window placed
// inside the AOV frames the camera there (y down); a data window keeps its
// pixels as the unframed frame draws them and clears the rest; the selection
// outline takes the colour given. Measured through the primId and colour AOVs.

#include "LoadedPlugin.h"
#include "SceneFixture.h"

#include "hdTavik/Entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

using namespace pxr;
using namespace hdtavik_test;

namespace {

SdfPath const kBox("/Box");
SdfPath const kCamera("/Camera");
constexpr int kBoxId = 7;

struct Extent {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1; // top-down pixel rows
    int Width() const { return maxX < 0 ? 0 : maxX - minX + 1; }
    int Height() const { return maxY < 0 ? 0 : maxY - minY + 1; }
};

class FramingEntry : public RendererTest {
protected:
    // A box of side `side` at the origin, seen along -z through an
    // orthographic camera whose window is 2 x 2 units.
    void AddScene(int width, int height, float side, bool selected = false)
    {
        _width = width;
        _height = height;
        ASSERT_TRUE(Table().SetAovSize(_renderer, uint32_t(width), uint32_t(height)));
        HdTavikMeshInput box = BoxMesh({}, side, kBoxId);
        box.selected = selected;
        HdTavikPrimInput const mesh = box;
        ASSERT_TRUE(Table().SetPrim(_renderer, &kBox, &mesh, nullptr));
        ASSERT_TRUE(LookThroughOrthographicCamera(_renderer, kCamera, 2.0f));
    }

    HdTavikFraming Framing(GfVec2f displayMin, GfVec2f displayMax, int32_t policy, float pixelAspect = 1.0f) const
    {
        HdTavikFraming framing;
        framing.displayWindow = GfRange2f(displayMin, displayMax);
        framing.dataWindow = GfVec4i(0, 0, _width - 1, _height - 1);
        framing.pixelAspectRatio = pixelAspect;
        framing.windowPolicy = policy;
        return framing;
    }

    // One AOV of the last frame with rows turned top-down.
    template <class T>
    std::vector<T> Read(char const* name, int channels = 1)
    {
        size_t const rowValues = size_t(_width) * channels;
        std::vector<T> rows(rowValues * _height);
        HdTavikAovInfo info;
        TfToken const aov(name);
        EXPECT_TRUE(Table().ReadAov(_renderer, &aov, rows.data(), rows.size() * sizeof(T), &info));
        std::vector<T> topDown(rows.size());
        for (int y = 0; y < _height; ++y) {
            std::copy_n(rows.begin() + std::ptrdiff_t((_height - 1 - y) * rowValues), rowValues,
                        topDown.begin() + std::ptrdiff_t(y * rowValues));
        }
        return topDown;
    }

    std::vector<int32_t> RenderIds(std::string const& artefact)
    {
        EXPECT_TRUE(Table().Render(_renderer, nullptr));
        std::vector<int32_t> ids = Read<int32_t>("primId");
        std::ofstream out(artefact + ".pgm", std::ios::binary);
        out << "P5 " << _width << " " << _height << " 255\n";
        for (int32_t id : ids) {
            out.put(id >= 0 ? char(255) : char(0));
        }
        return ids;
    }

    Extent BoxExtent(std::vector<int32_t> const& ids) const
    {
        Extent e;
        for (int y = 0; y < _height; ++y) {
            for (int x = 0; x < _width; ++x) {
                if (ids[size_t(y * _width + x)] == kBoxId) {
                    e.minX = std::min(e.minX, x);
                    e.maxX = std::max(e.maxX, x);
                    e.minY = std::min(e.minY, y);
                    e.maxY = std::max(e.maxY, y);
                }
            }
        }
        return e;
    }

    int _width = 0;
    int _height = 0;
};

// The camera's 2 x 2 window conformed to the display window's aspect:
// matching keeps one extent, fit shows all of the window, crop fills the
// display window with part of it, don't-conform stretches.
TEST_F(FramingEntry, WindowPoliciesConformTheCameraToTheDisplayWindow)
{
    struct Case {
        char const* name;
        int width, height;
        float pixelAspect;
        int32_t policy;
        int boxWidth, boxHeight; // pixels the box of side 1 covers
    };
    Case const cases[] = {
        {"wide_match_vertically", 64, 32, 1.0f, 0, 16, 16},
        {"wide_match_horizontally", 64, 32, 1.0f, 1, 32, 32},
        {"wide_fit", 64, 32, 1.0f, 2, 16, 16},
        {"wide_crop", 64, 32, 1.0f, 3, 32, 32},
        {"wide_dont_conform", 64, 32, 1.0f, 4, 32, 16},
        {"tall_fit", 32, 64, 1.0f, 2, 16, 16},
        {"tall_crop", 32, 64, 1.0f, 3, 32, 32},
        // Pixels twice as wide as tall: a square spans half as many columns.
        {"wide_pixels_match_vertically", 32, 32, 2.0f, 0, 8, 16},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        AddScene(c.width, c.height, 1.0f);
        HdTavikFraming const framing =
            Framing(GfVec2f(0.0f), GfVec2f(float(c.width), float(c.height)), c.policy, c.pixelAspect);
        ASSERT_TRUE(Table().SetFraming(_renderer, &framing));
        Extent const e = BoxExtent(RenderIds(std::string("framing_") + c.name + "_primId"));
        EXPECT_NEAR(e.Width(), c.boxWidth, 1);
        EXPECT_NEAR(e.Height(), c.boxHeight, 1);
        // Centred in the AOV.
        EXPECT_NEAR(e.minX + e.maxX + 1, c.width, 1);
        EXPECT_NEAR(e.minY + e.maxY + 1, c.height, 1);
    }
}

// A display window inside the AOV frames the camera's window there; rows
// count from the top as in the framing's pixel space.
TEST_F(FramingEntry, TheDisplayWindowPlacesTheCameraInTheAov)
{
    AddScene(64, 64, 2.0f); // the box fills the camera's window
    HdTavikFraming const framing = Framing(GfVec2f(8.0f, 0.0f), GfVec2f(40.0f, 32.0f), 0);
    ASSERT_TRUE(Table().SetFraming(_renderer, &framing));
    Extent const e = BoxExtent(RenderIds("framing_display_window_primId"));
    EXPECT_NEAR(e.minX, 8, 1);
    EXPECT_NEAR(e.maxX, 39, 1);
    EXPECT_NEAR(e.minY, 0, 1);
    EXPECT_NEAR(e.maxY, 31, 1);

    // Null framing: the camera fills the AOV again.
    ASSERT_TRUE(Table().SetFraming(_renderer, nullptr));
    Extent const whole = BoxExtent(RenderIds("framing_none_primId"));
    EXPECT_EQ(whole.Width(), 64);
    EXPECT_EQ(whole.Height(), 64);
}

// Inside the data window the frame is the unframed one; outside, every AOV
// holds its clear value, the colour one encoded as the frame's background.
TEST_F(FramingEntry, TheDataWindowKeepsItsPixelsAndClearsTheRest)
{
    AddScene(64, 64, 0.8f); // rows 19 to 44: the data window ends inside it
    HdTavikFrameParams params;
    params.clearColor = GfVec4f(0.2f, 0.4f, 0.6f, 1.0f);
    ASSERT_TRUE(Table().SetFrameParams(_renderer, &params));
    ASSERT_TRUE(Table().Render(_renderer, nullptr));
    std::vector<int32_t> const fullIds = Read<int32_t>("primId");
    std::vector<uint8_t> const fullColor = Read<uint8_t>("color", 4);

    HdTavikFraming framing = Framing(GfVec2f(0.0f), GfVec2f(64.0f), 0);
    framing.dataWindow = GfVec4i(16, 8, 47, 39);
    ASSERT_TRUE(Table().SetFraming(_renderer, &framing));
    std::vector<int32_t> const ids = RenderIds("framing_data_window_primId");
    std::vector<uint8_t> const color = Read<uint8_t>("color", 4);
    std::vector<float> const depth = Read<float>("depth");

    uint8_t const* background = &fullColor[0]; // the top-left corner shows no box
    ASSERT_EQ(fullIds[0], -1);
    int inside = 0;
    int insideBox = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            size_t const i = size_t(y * 64 + x);
            if (x >= 16 && x <= 47 && y >= 8 && y <= 39) {
                ++inside;
                insideBox += ids[i] == kBoxId;
                ASSERT_EQ(ids[i], fullIds[i]) << x << ", " << y;
                continue;
            }
            ASSERT_EQ(ids[i], -1) << x << ", " << y;
            ASSERT_EQ(depth[i], 1.0f) << x << ", " << y;
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(color[i * 4 + c], background[c], 1) << x << ", " << y << " channel " << c;
            }
        }
    }
    EXPECT_EQ(inside, 32 * 32);
    EXPECT_GT(insideBox, 0);
    EXPECT_LT(insideBox, inside) << "the data window cuts the box";
}

TEST_F(FramingEntry, RefusesFramingsThatFrameNothing)
{
    AddScene(32, 32, 1.0f);
    struct Case {
        char const* name;
        HdTavikFraming framing;
    };
    HdTavikFraming const good = Framing(GfVec2f(0.0f), GfVec2f(32.0f), 0);
    std::vector<Case> cases(5, Case{"", good});
    cases[0].name = "empty display window";
    cases[0].framing.displayWindow = GfRange2f(GfVec2f(4.0f), GfVec2f(4.0f));
    cases[1].name = "inverted data window";
    cases[1].framing.dataWindow = GfVec4i(10, 0, 5, 31);
    cases[2].name = "zero pixel aspect";
    cases[2].framing.pixelAspectRatio = 0.0f;
    cases[3].name = "unknown policy";
    cases[3].framing.windowPolicy = 5;
    cases[4].name = "NaN pixel aspect";
    cases[4].framing.pixelAspectRatio = std::nanf("");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Diagnostics diagnostics;
        EXPECT_FALSE(Table().SetFraming(_renderer, &c.framing));
        EXPECT_EQ(diagnostics.Errors().size(), 1u);
    }
    // The refused ones left the renderer unframed.
    Extent const e = BoxExtent(RenderIds("framing_refused_primId"));
    EXPECT_NEAR(e.Width(), 16, 1);
}

// The outline around a selected box: yellow unless told otherwise, then the
// colour given, blended over the background by its alpha.
TEST_F(FramingEntry, TheSelectionOutlineTakesTheHighlightColour)
{
    AddScene(32, 32, 1.0f, true);
    HdTavikFrameParams params;
    params.clearColor = GfVec4f(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(Table().SetFrameParams(_renderer, &params));
    auto outlinePixel = [&] {
        EXPECT_TRUE(Table().Render(_renderer, nullptr));
        std::vector<int32_t> const ids = Read<int32_t>("primId");
        std::vector<uint8_t> const color = Read<uint8_t>("color", 4);
        Extent const e = BoxExtent(ids);
        // The background pixel just left of the box, halfway down.
        int const x = e.minX - 1;
        int const y = (e.minY + e.maxY) / 2;
        EXPECT_EQ(ids[size_t(y * 32 + x)], -1);
        uint8_t const* p = &color[size_t(y * 32 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    std::vector<int> const yellow = outlinePixel();
    EXPECT_EQ(yellow, (std::vector<int>{255, 255, 0}));

    GfVec4f const blue(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(Table().SetSelectionColor(_renderer, &blue));
    EXPECT_EQ(outlinePixel(), (std::vector<int>{0, 0, 255}));

    GfVec4f const halfRed(1.0f, 0.0f, 0.0f, 0.5f);
    ASSERT_TRUE(Table().SetSelectionColor(_renderer, &halfRed));
    std::vector<int> const blended = outlinePixel();
    EXPECT_NEAR(blended[0], 128, 2);
    EXPECT_EQ(blended[1], 0);
    EXPECT_EQ(blended[2], 0);

    Diagnostics diagnostics;
    EXPECT_FALSE(Table().SetSelectionColor(_renderer, nullptr));
    EXPECT_EQ(diagnostics.Errors().size(), 1u);
}

} // namespace
