// Frames of the fixture stage through the feed, the real libhdTavik and its
// engine at 64 x 64, looking at the box's front face from +z.
//
// These need the render engine to record whole frames: while its Render
// reports "... not built yet", each test is skipped with that text (any
// other failure still fails).
#include "hydra/tests/AovPictures.h"
#include "hydra/tests/EngineTestSupport.h"
#include "hydra/tests/FeedFixtures.h"
#include "usd/Prim.h"

#include <pxr/gf/vec3d.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

#include <chrono>

namespace tavik::hydra {
namespace {

using pxr::SdfPath;
using pxr::TfToken;

const SdfPath kBox("/World/Box");

// The box seen from +z, with the strip and the forest moved out of view.
std::string FrontStage()
{
    std::string text = test::kFixtureStage;
    const std::string strip = "def SkelRoot \"Strip\"\n    {\n";
    text.replace(text.find(strip), strip.size(),
                 strip + "        double3 xformOp:translate = (-20, 0, 0)\n"
                         "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n");
    return text;
}

class EngineRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = test::OpenFixture(folder.Path(), FrontStage());
        engine = std::make_unique<TavikHydraEngine>(test::kTavikPlugin, true);
        ASSERT_EQ(engine->GetCurrentRendererId(), test::kTavikPlugin);
        engine->SetRendererAovs({TfToken("color"), TfToken("primId"), TfToken("depth")});
        params.frame = usd::TimeCode(1.0);
    }
    // Renders one frame; false (with `pending` saying why) while the engine
    // does not record frames yet.
    bool Frame()
    {
        const pxr::GfFrustum view = test::FrontView();
        engine->SetRenderBufferSize(pxr::GfVec2i(test::kSize, test::kSize));
        engine->SetCameraState(view.ComputeViewMatrix(), view.ComputeProjectionMatrix());
        pxr::TfErrorMark mark;
        engine->Render(stage.GetPseudoRoot(), params);
        for (const pxr::TfError& error : mark) {
            if (error.GetCommentary().find("not built yet") != std::string::npos) {
                pending = error.GetCommentary();
                mark.Clear();
                return false;
            }
        }
        return true;
    }
    TavikHydraAovImage Aov(const char* name)
    {
        TavikHydraAovImage image = engine->GetAovTexture(TfToken(name));
        EXPECT_TRUE(image) << name << " after a frame";
        EXPECT_EQ(image.width, uint32_t(test::kSize));
        EXPECT_EQ(image.height, uint32_t(test::kSize));
        return image;
    }
    // Pixels whose primId is the box's, as a 64 x 64 mask.
    std::vector<bool> BoxMask()
    {
        const TavikHydraAovImage ids = Aov("primId");
        std::vector<bool> mask(test::kSize * test::kSize, false);
        if (!ids) {
            return mask;
        }
        const int32_t box = PrimIdOfBox();
        for (int y = 0; y < test::kSize; ++y) {
            for (int x = 0; x < test::kSize; ++x) {
                mask[y * test::kSize + x] = test::PixelInt(ids, x, y) == box;
            }
        }
        return mask;
    }
    int32_t PrimIdOfBox()
    {
        SdfPath path;
        for (int id = 0; id < 64; ++id) {
            if (engine->DecodeIntersection(id, -1, &path, nullptr, nullptr, nullptr) && path == kBox) {
                return id;
            }
        }
        return -2;
    }
    // Compares the box's silhouette with `expected`; on a mismatch shows both
    // as text and leaves the frame's colour and mask as PNGs in the working
    // folder, named after the test.
    void ExpectBoxMask(const std::vector<bool>& expected)
    {
        const std::vector<bool> mask = BoxMask();
        if (mask == expected) {
            return;
        }
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::filesystem::path where = std::filesystem::current_path();
        test::WriteMaskPng(mask, test::kSize, where / (name + "_boxMask.png"));
        if (const TavikHydraAovImage colour = Aov("color")) {
            test::WriteColourPng(colour, where / (name + "_color.png"));
        }
        ADD_FAILURE() << "box silhouette (row 0 first):\n"
                      << test::MaskText(mask, test::kSize) << "expected:\n"
                      << test::MaskText(expected, test::kSize) << "prim ids:\n"
                      << test::IdText(Aov("primId")) << "pictures in " << where.string();
    }
    static std::vector<bool> Square(int x0, int x1, int y0, int y1)
    {
        std::vector<bool> mask(test::kSize * test::kSize, false);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                mask[y * test::kSize + x] = true;
            }
        }
        return mask;
    }

    testing::TempDirectory folder;
    usd::Stage stage;
    std::unique_ptr<TavikHydraEngine> engine;
    TavikHydraRenderParams params;
    std::string pending;
};

#define FRAME_OR_SKIP()                                                                                    \
    if (!Frame()) {                                                                                        \
        GTEST_SKIP() << "the engine does not record frames yet: " << pending;                              \
    }

TEST_F(EngineRenderTest, PrimIdSilhouetteOfTheBoxIsExact)
{
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(16, 47, 16, 47));
}

TEST_F(EngineRenderTest, TransformEditMovesTheSilhouette)
{
    // Up in the scene is up in the image: row 0 is the top of the view.
    struct Move {
        pxr::GfVec3d translate;
        std::vector<bool> silhouette;
    };
    const Move moves[] = {
        {{0.5, 0, 0}, Square(32, 63, 16, 47)},
        {{0, 0.5, 0}, Square(16, 47, 0, 31)},
        {{-0.25, -0.5, 0}, Square(8, 39, 32, 63)},
    };
    FRAME_OR_SKIP();
    TavikHydraAovImage before = Aov("color");
    for (const Move& move : moves) {
        SCOPED_TRACE(::testing::Message() << "translate " << move.translate);
        stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box.xformOp:translate"))
            ->SetDefaultValue(pxr::VtValue(move.translate));
        FRAME_OR_SKIP();
        ExpectBoxMask(move.silhouette);
        const TavikHydraAovImage after = Aov("color");
        EXPECT_NE(after.pixels, before.pixels);
        before = after;
    }
}

TEST_F(EngineRenderTest, DeactivatedBoxDisappears)
{
    FRAME_OR_SKIP();
    ASSERT_TRUE(stage.GetPrimAtPath(kBox).SetActive(false));
    FRAME_OR_SKIP();
    const std::vector<bool> mask = BoxMask();
    EXPECT_EQ(std::count(mask.begin(), mask.end(), true), 0);
}

TEST_F(EngineRenderTest, PickAtAPixelReturnsThePrimsPath)
{
    FRAME_OR_SKIP();
    SdfPath hit;
    const pxr::GfFrustum inside = test::PixelView(32, 32);
    EXPECT_TRUE(engine->TestIntersection(inside.ComputeViewMatrix(), inside.ComputeProjectionMatrix(),
                                         stage.GetPseudoRoot(), params, nullptr, nullptr, &hit, nullptr, nullptr,
                                         nullptr));
    EXPECT_EQ(hit, kBox);

    SdfPath untouched("/Untouched");
    const pxr::GfFrustum outside = test::PixelView(2, 2);
    EXPECT_FALSE(engine->TestIntersection(outside.ComputeViewMatrix(), outside.ComputeProjectionMatrix(),
                                          stage.GetPseudoRoot(), params, nullptr, nullptr, &untouched, nullptr,
                                          nullptr, nullptr));
    EXPECT_EQ(untouched, SdfPath("/Untouched")) << "a miss writes nothing";
}

TEST_F(EngineRenderTest, SelectionDrawsAnOutlineAroundTheBoxOnly)
{
    FRAME_OR_SKIP();
    const TavikHydraAovImage plain = Aov("color");
    engine->SetSelected({kBox});
    params.highlightSelection = true;
    FRAME_OR_SKIP();
    const TavikHydraAovImage selected = Aov("color");
    ASSERT_EQ(plain.pixels.size(), selected.pixels.size());
    const size_t pixelBytes = plain.rowBytes / plain.width;
    const auto differs = [&](int x, int y) {
        const size_t at = static_cast<size_t>(y) * plain.rowBytes + static_cast<size_t>(x) * pixelBytes;
        return std::memcmp(plain.pixels.data() + at, selected.pixels.data() + at, pixelBytes) != 0;
    };
    int changedNearEdge = 0;
    for (int i = 16; i <= 47; ++i) {
        for (int edge : {15, 16, 47, 48}) {
            changedNearEdge += differs(i, edge) + differs(edge, i);
        }
    }
    EXPECT_GT(changedNearEdge, 0) << "the outline follows the silhouette";
    EXPECT_FALSE(differs(2, 2)) << "far from the box nothing changes";
    EXPECT_FALSE(differs(61, 61));
}

TEST_F(EngineRenderTest, MaterialEditChangesTheFace)
{
    // The front face (face 0) is bound to the red paint for this test.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box/Top.indices"))
        ->SetDefaultValue(pxr::VtValue(pxr::VtIntArray({0})));
    FRAME_OR_SKIP();
    const TavikHydraAovImage red = Aov("color");
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Looks/Paint/Surface.inputs:diffuseColor"))
        ->SetDefaultValue(pxr::VtValue(pxr::GfVec3f(0.1f, 0.1f, 0.8f)));
    FRAME_OR_SKIP();
    const TavikHydraAovImage blue = Aov("color");
    const size_t centre = 32 * red.rowBytes + 32 * (red.rowBytes / red.width);
    ASSERT_LT(centre + 4, red.pixels.size());
    EXPECT_NE(std::memcmp(red.pixels.data() + centre, blue.pixels.data() + centre, red.rowBytes / red.width), 0);
}

TEST_F(EngineRenderTest, TexturedFaceShowsTheWoodTexture)
{
    // The front face maps the brown checker (sRGB red 160 or 180, green 110,
    // blue 60) over pixels 16 to 47; the material's untextured fallback is
    // grey. The material is generated and its texture decoded on the
    // engine's workers: frames are rendered until nothing is pending.
    FRAME_OR_SKIP();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!engine->IsConverged() && std::chrono::steady_clock::now() < deadline) {
        FRAME_OR_SKIP();
    }
    ASSERT_TRUE(engine->IsConverged()) << "the box's materials never finished";
    FRAME_OR_SKIP();
    const TavikHydraAovImage colour = Aov("color");
    ASSERT_TRUE(colour);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    test::WriteColourPng(colour, std::filesystem::current_path() / (name + "_color.png"));
    // The dome's sampling is noisy per pixel: the face's mean colour is
    // compared, its channels in the texture's order.
    float mean[3] = {0.0f, 0.0f, 0.0f};
    for (int y = 18; y < 46; ++y) {
        for (int x = 18; x < 46; ++x) {
            for (int c = 0; c < 3; ++c) {
                mean[c] += test::ColourChannel(colour, x, y, c) / (28.0f * 28.0f);
            }
        }
    }
    SCOPED_TRACE(::testing::Message() << "mean colour " << mean[0] << " " << mean[1] << " " << mean[2]);
    EXPECT_GT(mean[2], 0.0f) << "the face is lit";
    EXPECT_GT(mean[0], 1.5f * mean[1]) << "brown, not grey: red over green";
    EXPECT_GT(mean[1], 1.5f * mean[2]) << "green over blue";
}

TEST_F(EngineRenderTest, DomeLightsThePaintAsAlbedoTimesRadiance)
{
    // A uniform dome of radiance 0.5 on the paint's Lambertian albedo 0.8
    // gives red 0.4 over the whole face, seen flat on. Screen-space
    // occlusion is off: nothing occludes the face, so it would only take
    // light away.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box/Top.indices"))
        ->SetDefaultValue(pxr::VtValue(pxr::VtIntArray({0})));
    engine->SetRendererSetting(TfToken("tavik:enableSSAO"), pxr::VtValue(false));
    FRAME_OR_SKIP();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!engine->IsConverged() && std::chrono::steady_clock::now() < deadline) {
        FRAME_OR_SKIP();
    }
    ASSERT_TRUE(engine->IsConverged()) << "the box's materials never finished";
    FRAME_OR_SKIP();
    const TavikHydraAovImage colour = Aov("color");
    ASSERT_TRUE(colour);
    float lowest = 1.0f, highest = 0.0f;
    for (int y = 17; y <= 46; ++y) {
        for (int x = 17; x <= 46; ++x) {
            const float red = test::ColourChannel(colour, x, y, 0);
            lowest = std::min(lowest, red);
            highest = std::max(highest, red);
        }
    }
    EXPECT_NEAR(lowest, 0.4f, 0.03f) << "darkest red of the face";
    EXPECT_NEAR(highest, 0.4f, 0.03f) << "brightest red of the face";
    EXPECT_NEAR(test::ColourChannel(colour, 2, 2, 0), 0.5f, 0.02f) << "the dome seen behind the box";
}

TEST_F(EngineRenderTest, CameraLightLightsAStageWithoutLights)
{
    std::string text = FrontStage();
    const std::string dome = "def DomeLight \"Sky\"";
    text.replace(text.find(dome), dome.size(), "def Scope \"Sky\"");
    stage = test::OpenFixture(folder.Path(), text, "unlit");
    FRAME_OR_SKIP();
    EXPECT_FALSE(engine->HasSceneLights());
    const TavikHydraAovImage dark = Aov("color");

    TavikHydraCameraLight light;
    light.transform = test::FrontView().ComputeViewMatrix().GetInverse();
    light.intensity = 100.0f;
    engine->SetCameraLight(light, true);
    FRAME_OR_SKIP();
    const TavikHydraAovImage lit = Aov("color");
    const size_t centre = 32 * lit.rowBytes + 32 * (lit.rowBytes / std::max(lit.width, 1u));
    ASSERT_LT(centre + 4, lit.pixels.size());
    EXPECT_NE(std::memcmp(dark.pixels.data() + centre, lit.pixels.data() + centre, lit.rowBytes / lit.width), 0);
}

} // namespace
} // namespace tavik::hydra
