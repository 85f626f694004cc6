// Frames of the fixture stage through the feed, the real libhdTavik and its
// engine at 64 x 64, looking at the box's front face from +z.
//
// These need the render engine to record whole frames: while its Render
// reports "... not built yet", each test is skipped with that text (any
// other failure still fails).
#include "render/hydra/tests/EngineTestSupport.h"
#include "render/hydra/tests/FeedFixtures.h"
#include "usd/Prim.h"

#include <pxr/gf/vec3d.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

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
    // Puts the translate right behind the opening brace. The searched text must match the fixture
    // down to its white space, because replace throws std::out_of_range when find fails. Only the
    // strip is edited; the forest already stands at x = 3, 5 and 7.
    text.replace(text.find(strip), strip.size(),
                 strip + "        double3 xformOp:translate = (-20, 0, 0)\n"
                         "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n");
    return text;
}

// Gives each test its own folder, stage and engine. A test calls Frame, usually edits the stage or
// the engine's settings, calls Frame again, and then compares the images read through Aov or
// BoxMask.
class EngineRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = test::OpenFixture(folder.Path(), FrontStage());
        engine = std::make_unique<TavikHydraEngine>(test::kTavikPlugin, true);
        // Stops here if another renderer is active, since the images would then say nothing about
        // this plugin.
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
        // The mark sees only errors raised since it was made. Clearing it keeps the expected error
        // from being reported when the mark goes out of scope, so the test ends as a skip.
        for (const pxr::TfError& error : mark) {
            if (error.GetCommentary().find("not built yet") != std::string::npos) {
                pending = error.GetCommentary();
                mark.Clear();
                return false;
            }
        }
        return true;
    }
    // Uses EXPECT, as a function that returns a value cannot use ASSERT. A failed check therefore
    // still returns the image, possibly empty, and callers must cope with that.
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
        // Looked up for each mask, so no test depends on which number the engine gave the box.
        const int32_t box = PrimIdOfBox();
        for (int y = 0; y < test::kSize; ++y) {
            for (int x = 0; x < test::kSize; ++x) {
                mask[y * test::kSize + x] = test::PixelInt(ids, x, y) == box;
            }
        }
        return mask;
    }
    // Asks the engine to decode the ids 0 to 63 until one yields the box's path. The fallback is
    // -2 rather than -1 because Hydra marks pixels without a prim with -1, and those would
    // otherwise count as the box.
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
    // Both ends are included: Square(16, 47, 16, 47) sets 32 x 32 = 1024 pixels.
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

    // Members are destroyed in reverse order, so the engine goes before the stage it renders, and
    // the stage before the folder that holds its file.
    testing::TempDirectory folder;
    usd::Stage stage;
    std::unique_ptr<TavikHydraEngine> engine;
    TavikHydraRenderParams params;
    std::string pending;
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// body itself.
#define FRAME_OR_SKIP()                                                                                    \
    if (!Frame()) {                                                                                        \
        GTEST_SKIP() << "the engine does not record frames yet: " << pending;                              \
    }

// The box is one unit wide and covers 32 of the 64 pixels, centred, hence 16 to 47. The whole mask
// is compared, so one stray or missing pixel fails the test.
TEST_F(EngineRenderTest, PrimIdSilhouetteOfTheBoxIsExact)
{
    FRAME_OR_SKIP();
    EXPECT_EQ(BoxMask(), Square(16, 47, 16, 47));
}

// At 32 pixels a unit, moving by 0.5 shifts the box 16 columns: 16 to 47 becomes 32 to 63, while
// the rows stay.
TEST_F(EngineRenderTest, TransformEditMovesTheSilhouette)
{
    FRAME_OR_SKIP();
    const TavikHydraAovImage before = Aov("color");
    // The fixture authors a zero translate on the box, so the layer has an attribute to edit here.
    // No engine call announces the edit; the next frame has to pick it up from the stage.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box.xformOp:translate"))
        ->SetDefaultValue(pxr::VtValue(pxr::GfVec3d(0.5, 0, 0)));
    FRAME_OR_SKIP();
    EXPECT_EQ(BoxMask(), Square(32, 63, 16, 47));
    EXPECT_NE(Aov("color").pixels, before.pixels);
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
    // Pixel (32, 32) lies inside the silhouette of 16 to 47, and (2, 2) further down lies outside
    // it.
    const pxr::GfFrustum inside = test::PixelView(32, 32);
    EXPECT_TRUE(engine->TestIntersection(inside.ComputeViewMatrix(), inside.ComputeProjectionMatrix(),
                                         stage.GetPseudoRoot(), params, nullptr, nullptr, &hit, nullptr, nullptr,
                                         nullptr));
    EXPECT_EQ(hit, kBox);

    // Starts as a path that is not in the stage, so a miss that cleared or overwrote the output
    // would show.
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
    // Compares the pixels on both sides of each silhouette edge, 15 and 16 as well as 47 and 48,
    // along rows and columns. Some corner pixels count twice, which does not matter because the
    // sum only has to exceed zero.
    for (int i = 16; i <= 47; ++i) {
        for (int edge : {15, 16, 47, 48}) {
            changedNearEdge += differs(i, edge) + differs(edge, i);
        }
    }
    EXPECT_GT(changedNearEdge, 0) << "the outline follows the silhouette";
    // Both probes are 14 pixels away from the silhouette: 16 - 2 and 61 - 47.
    EXPECT_FALSE(differs(2, 2)) << "far from the box nothing changes";
    EXPECT_FALSE(differs(61, 61));
}

TEST_F(EngineRenderTest, MaterialEditChangesTheFace)
{
    // The front face (face 0) is bound to the red paint for this test.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box/Top.indices"))
        ->SetDefaultValue(pxr::VtValue(pxr::VtIntArray({0})));
    // In the fixture the subset holds face 1, the top, which this view does not show; without the
    // new index the colour edit below would not reach the visible face.
    FRAME_OR_SKIP();
    const TavikHydraAovImage red = Aov("color");
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Looks/Paint/Surface.inputs:diffuseColor"))
        ->SetDefaultValue(pxr::VtValue(pxr::GfVec3f(0.1f, 0.1f, 0.8f)));
    FRAME_OR_SKIP();
    const TavikHydraAovImage blue = Aov("color");
    // Byte offset of pixel (32, 32), which lies on the front face.
    const size_t centre = 32 * red.rowBytes + 32 * (red.rowBytes / red.width);
    ASSERT_LT(centre + 4, red.pixels.size());
    EXPECT_NE(std::memcmp(red.pixels.data() + centre, blue.pixels.data() + centre, red.rowBytes / red.width), 0);
}

TEST_F(EngineRenderTest, CameraLightLightsAStageWithoutLights)
{
    std::string text = FrontStage();
    const std::string dome = "def DomeLight \"Sky\"";
    // A Scope of the same name takes the light's place, so the rest of the stage stays as it was.
    text.replace(text.find(dome), dome.size(), "def Scope \"Sky\"");
    // The second name writes unlit.usda beside the fixture.usda from SetUp, so this stage has a
    // layer file of its own.
    stage = test::OpenFixture(folder.Path(), text, "unlit");
    FRAME_OR_SKIP();
    EXPECT_FALSE(engine->HasSceneLights());
    const TavikHydraAovImage dark = Aov("color");

    TavikHydraCameraLight light;
    // The inverse of the view matrix maps camera space to world space, which puts the light at the
    // camera.
    light.transform = test::FrontView().ComputeViewMatrix().GetInverse();
    light.intensity = 100.0f;
    engine->SetCameraLight(light, true);
    FRAME_OR_SKIP();
    const TavikHydraAovImage lit = Aov("color");
    // The max avoids a division by zero for an empty image; the ASSERT below then ends the test
    // before the plain division is reached.
    const size_t centre = 32 * lit.rowBytes + 32 * (lit.rowBytes / std::max(lit.width, 1u));
    ASSERT_LT(centre + 4, lit.pixels.size());
    EXPECT_NE(std::memcmp(dark.pixels.data() + centre, lit.pixels.data() + centre, lit.rowBytes / lit.width), 0);
}

} // namespace
} // namespace tavik::hydra
