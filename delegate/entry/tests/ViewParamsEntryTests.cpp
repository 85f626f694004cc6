// The refinement and colour-correction calls of libhdTavik's table, loaded
// as the editor loads it: a Catmull-Clark cube seen face-on comes closer to
// its smooth limit with each refine level in the primId AOV (and leaves the
// square's corners), and the colour AOV through OpenColorIO's sRGB view
// agrees with the built-in sRGB encoding, while "disabled" leaves linear
// values. Frames are written as artefacts beside the test binary.

#include "LoadedPlugin.h"
#include "PixelMismatches.h"
#include "SceneFixture.h"
#include "ScopedEnvironment.h"

#include "hdTavik/Entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace pxr;
using namespace hdtavik_test;

namespace {

// Width and height of the square render target, so one constant indexes both rows and columns in
// the helpers below.
constexpr int kSize = 64;
SdfPath const kCube("/Cube");
SdfPath const kCamera("/Camera");

// Holds the shared steps of both tests. A refine level or colour correction is set on the renderer
// and not reset by the helpers, so each helper sets its own value before it renders. The helpers
// that return pixels use EXPECT, because gtest's ASSERT macros only compile in functions returning
// void.
class ViewParamsEntry : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the renderer is used.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Table().SetAovSize(_renderer, kSize, kSize));
    }

    // A 2-unit Catmull-Clark cube filling most of an orthographic view.
    void AddCube()
    {
        // The last argument, 7, is the id the test expects in the primId AOV wherever the cube
        // covers a pixel.
        HdTavikMeshInput cube = BoxMesh({}, 2.0f, 7);
        cube.subdivisionScheme = TfToken("catmullClark");
        HdTavikPrimInput const mesh = cube;
        ASSERT_TRUE(Table().SetPrim(_renderer, &kCube, &mesh, nullptr));
        ASSERT_TRUE(LookThroughOrthographicCamera(_renderer, kCamera, 2.6f));
    }

    // Reads a whole AOV, choosing the layout from the element size: one-byte elements mean four
    // channels per pixel, larger ones a single value. At 64 by 64, uint8_t gives 16384 elements
    // and int32_t 4096, both 16384 bytes.
    template <class T>
    std::vector<T> Read(char const* name)
    {
        std::vector<T> pixels(kSize * kSize * (sizeof(T) == 1 ? 4 : 1));
        HdTavikAovInfo info;
        TfToken const aov(name);
        EXPECT_TRUE(Table().ReadAov(_renderer, &aov, pixels.data(), pixels.size() * sizeof(T), &info));
        return pixels;
    }

    // Renders one frame at the given level without waiting for convergence, and returns its ids; a
    // negative id is a pixel no prim covers.
    std::vector<int32_t> Silhouette(int level)
    {
        EXPECT_TRUE(Table().SetRefineLevel(_renderer, level));
        EXPECT_TRUE(Table().Render(_renderer, nullptr));
        std::vector<int32_t> ids = Read<int32_t>("primId");
        Save("refine_level_" + std::to_string(level) + "_primId.pgm", ids);
        return ids;
    }

    // Renders until converged; the converged colour AOV.
    std::vector<uint8_t> ConvergedColor(HdTavikColorCorrection const& correction, char const* artefact)
    {
        EXPECT_TRUE(Table().SetColorCorrection(_renderer, &correction));
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The body runs before convergence is asked, so at least one frame is drawn with the new
        // correction. The deadline ends the loop for a renderer that never converges.
        do {
            EXPECT_TRUE(Table().Render(_renderer, nullptr));
        } while (!Table().IsConverged(_renderer) && std::chrono::steady_clock::now() < deadline);
        std::vector<uint8_t> color = Read<uint8_t>("color");
        std::ofstream(std::string(artefact) + ".rgba", std::ios::binary)
            .write(reinterpret_cast<char const*>(color.data()), std::streamsize(color.size()));
        return color;
    }

    // Writes covered pixels white and the rest black as binary PGM. PGM stores its top row first,
    // so rows go out from the last to the first.
    static void Save(std::string const& name, std::vector<int32_t> const& ids)
    {
        std::ofstream out(name, std::ios::binary);
        out << "P5 " << kSize << " " << kSize << " 255\n";
        for (int row = kSize - 1; row >= 0; --row) {
            for (int x = 0; x < kSize; ++x) {
                out.put(ids[size_t(row) * kSize + x] >= 0 ? char(255) : char(0));
            }
        }
    }
};

// Counts pixels covered in exactly one of the two images; which id covers them does not matter, so
// 7 against -1 counts and 7 against 3 does not. Both images must have the same size.
size_t Differing(std::vector<int32_t> const& a, std::vector<int32_t> const& b)
{
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        count += (a[i] >= 0) != (b[i] >= 0);
    }
    return count;
}

TEST_F(ViewParamsEntry, EachRefineLevelBringsTheCubeCloserToItsLimit)
{
    AddCube();
    std::vector<int32_t> const level0 = Silhouette(0);
    std::vector<int32_t> const level1 = Silhouette(1);
    std::vector<int32_t> const level2 = Silhouette(2);
    std::vector<int32_t> const level4 = Silhouette(4); // close to the smooth limit at this size

    // The square fills its corners; the refined surfaces leave them.
    auto const at = [](std::vector<int32_t> const& ids, int x, int row) { return ids[size_t(row) * kSize + x]; };
    // The cube spans 2.0 of the view's 2.6 units, so its half width is 32 * 2.0 / 2.6 = 24.6
    // pixels, cut to 24, and corner is 32 - 24 + 2 = 10. The mirrored pixel checked below is 63 -
    // 10 = 53.
    int const corner = kSize / 2 - int(kSize / 2 * 2.0 / 2.6) + 2; // two pixels inside the square's corner
    EXPECT_EQ(at(level0, corner, corner), 7);
    EXPECT_EQ(at(level0, kSize / 2, kSize / 2), 7);
    for (auto const* ids : {&level1, &level2, &level4}) {
        EXPECT_EQ(at(*ids, corner, corner), -1);
        EXPECT_EQ(at(*ids, kSize - 1 - corner, kSize - 1 - corner), -1);
        EXPECT_EQ(at(*ids, kSize / 2, kSize / 2), 7);
    }
    // Level 4 stands in for the limit surface, so each count is a level's distance from it in
    // pixels.
    size_t const off0 = Differing(level0, level4);
    size_t const off1 = Differing(level1, level4);
    size_t const off2 = Differing(level2, level4);
    EXPECT_GT(off0, off1) << "level 1 is rounder than the authored cube";
    EXPECT_GT(off1, off2) << "level 2 is rounder than level 1";

    // Back to 0: the authored square again.
    EXPECT_EQ(Silhouette(0), level0);
}

TEST_F(ViewParamsEntry, OpenColorIoSrgbViewAgreesWithTheBuiltInEncoding)
{
    for (FixturePrim const& prim : FixtureScene(FixtureTexture())) {
        ASSERT_TRUE(Table().SetPrim(_renderer, &prim.path, &prim.record, nullptr)) << prim.path;
    }
    SdfPath const camera = FixturePaths::Camera();
    ASSERT_TRUE(Table().SetCamera(_renderer, &camera));
    // Sets OCIO until the end of the test, and must come before the OpenColorIO correction is
    // requested.
    vyncore::test::ScopedEnvironment const ocioConfig("OCIO", HDTAVIK_TEST_OCIO_CONFIG);

    std::vector<uint8_t> const srgb = ConvergedColor({TfToken("sRGB")}, "color_srgb");
    std::vector<uint8_t> const ocio =
        ConvergedColor({TfToken("openColorIO"), "sRGB", "Standard", "", ""}, "color_ocio_srgb");
    std::vector<uint8_t> const linear = ConvergedColor({TfToken("disabled")}, "color_disabled");

    size_t lit = 0;
    // Mismatches are gathered over the whole frame and judged after the loop, so one bad pixel
    // does not hide the others.
    vyncore::test::PixelMismatches ocioOff, alphaOff, linearOff;
    for (size_t i = 0; i < srgb.size(); ++i) {
        // Four bytes make a pixel: i = 1030 is pixel 257, which is x 1, y 4, channel 2.
        int const x = int(i / 4 % kSize), y = int(i / 4 / kSize), channel = int(i % 4);
        ocioOff.check(std::abs(int(ocio[i]) - int(srgb[i])) <= 2, x, y, [&](std::ostream& out) {
            out << "channel " << channel << ": OCIO " << int(ocio[i]) << ", sRGB " << int(srgb[i]);
        });
        // Alpha carries no transfer curve, so it must match exactly, and it skips the decoding
        // below.
        if (channel == 3) {
            alphaOff.check(linear[i] == srgb[i], x, y, [&](std::ostream& out) {
                out << "disabled " << int(linear[i]) << ", sRGB " << int(srgb[i]);
            });
            continue;
        }
        // Disabled holds the linear values the sRGB frame encodes.
        float const decoded = float(srgb[i]) / 255.0f;
        // The standard sRGB decoding, linear near black and a power curve above. A byte of 188 is
        // 0.737, decodes to about 0.503, and so should appear as about 128 in the disabled frame.
        // The tolerance of 2 absorbs rounding to bytes.
        float const expected = decoded <= 0.04045f ? decoded / 12.92f : std::pow((decoded + 0.055f) / 1.055f, 2.4f);
        linearOff.check(std::abs(float(linear[i]) - expected * 255.0f) <= 2.0f, x, y, [&](std::ostream& out) {
            out << "channel " << channel << ": disabled " << int(linear[i]) << ", decoded " << expected * 255.0f;
        });
        // Counts colour values that the encoding clearly brightened. Without this an all-black
        // frame would pass every comparison above; the final check asks for more than 16384 / 20 =
        // 819 of them.
        lit += srgb[i] > 64 && linear[i] + 8 < srgb[i];
    }
    EXPECT_TRUE(ocioOff.none()) << "OpenColorIO's sRGB against the built-in one";
    EXPECT_TRUE(alphaOff.none()) << "alpha";
    EXPECT_TRUE(linearOff.none()) << "disabled against the decoded sRGB frame";
    EXPECT_GT(lit, srgb.size() / 20) << "the encoded frame is brighter than the linear one";
}

} // namespace
