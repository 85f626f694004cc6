// Frames of the fixture stage through the feed, the real libhdTavik and its
// engine at 64 x 64, looking at the box's front face from +z.
//
// These need the render engine to record whole frames: while its Render
// reports "... not built yet", each test is skipped with that text (any
// other failure still fails).
#include "hydra/tests/AovPictures.h"
#include "hydra/tests/EngineTestSupport.h"
#include "hydra/tests/FeedFixtures.h"
#include "hydra/tests/TestCard.h"
#include "usd/Prim.h"

#include <pxr/gf/vec3d.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/relationshipSpec.h>
#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>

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
        MakeEngine();
        params.frame = usd::TimeCode(1.0);
    }
    // A new engine for `stage` (an engine images one stage).
    void MakeEngine()
    {
        engine = std::make_unique<TavikHydraEngine>(test::kTavikPlugin, true);
        ASSERT_EQ(engine->GetCurrentRendererId(), test::kTavikPlugin);
        engine->SetRendererAovs({TfToken("color"), TfToken("primId"), TfToken("depth")});
    }
    // Frames until materials are generated and textures decoded; false
    // while the engine does not record frames.
    bool FrameConverged()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        do {
            if (!Frame()) {
                return false;
            }
        } while (!engine->IsConverged() && std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(engine->IsConverged()) << "the materials never finished";
        return Frame();
    }
    // Saves the colour AOV under the test's name (and `suffix`) in the
    // working folder.
    void SaveColour(const TavikHydraAovImage& colour, const std::string& suffix = "")
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        test::WriteColourPng(colour, std::filesystem::current_path() / (name + suffix + "_color.png"));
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
    std::vector<bool> BoxMask() { return MaskOf(kBox); }
    std::vector<bool> MaskOf(const SdfPath& prim)
    {
        const TavikHydraAovImage ids = Aov("primId");
        std::vector<bool> mask(test::kSize * test::kSize, false);
        if (!ids) {
            return mask;
        }
        const int32_t box = PrimIdOf(prim);
        for (int y = 0; y < test::kSize; ++y) {
            for (int x = 0; x < test::kSize; ++x) {
                mask[y * test::kSize + x] = test::PixelInt(ids, x, y) == box;
            }
        }
        return mask;
    }
    // The prims the last frame's primId AOV shows.
    std::set<SdfPath> PrimsShown()
    {
        std::set<SdfPath> shown;
        const TavikHydraAovImage ids = Aov("primId");
        for (int y = 0; y < int(ids.height); ++y) {
            for (int x = 0; x < int(ids.width); ++x) {
                SdfPath path;
                if (engine->DecodeIntersection(test::PixelInt(ids, x, y), -1, &path, nullptr, nullptr, nullptr)) {
                    shown.insert(path);
                }
            }
        }
        return shown;
    }
    // The stage without its dome light, which lights it otherwise.
    void OpenUnlitStage()
    {
        std::string text = FrontStage();
        const std::string dome = "def DomeLight \"Sky\"";
        text.replace(text.find(dome), dome.size(), "def Scope \"Sky\"");
        stage = test::OpenFixture(folder.Path(), text, "unlit");
    }
    float CentreRed() { return test::ColourChannel(Aov("color"), 32, 32, 0); }
    int32_t PrimIdOf(const SdfPath& prim)
    {
        SdfPath path;
        for (int id = 0; id < 64; ++id) {
            if (engine->DecodeIntersection(id, -1, &path, nullptr, nullptr, nullptr) && path == prim) {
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
#define CONVERGED_OR_SKIP()                                                                                \
    if (!FrameConverged()) {                                                                               \
        GTEST_SKIP() << "the engine does not record frames yet: " << pending;                              \
    }

TEST_F(EngineRenderTest, PrimIdSilhouetteOfTheBoxIsExact)
{
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(16, 47, 16, 47));
}

TEST_F(EngineRenderTest, FramingAndWindowPoliciesPlaceTheBox)
{
    // The box covers the middle half of the 2 x 2 view (pixels 16 to 47).
    FRAME_OR_SKIP();
    TavikHydraFraming framing;
    framing.displayWindow = pxr::GfRange2f(pxr::GfVec2f(0.0f), pxr::GfVec2f(64.0f));
    // A data window of columns 24 to 63: the frame there, nothing else.
    framing.dataWindow = pxr::GfRect2i(pxr::GfVec2i(24, 0), 40, 64);
    engine->SetFraming(framing);
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(24, 47, 16, 47));
    // A 32 x 32 display window at (0, 16): the view at half size there.
    framing.dataWindow = pxr::GfRect2i(pxr::GfVec2i(0), 64, 64);
    framing.displayWindow = pxr::GfRange2f(pxr::GfVec2f(0.0f, 16.0f), pxr::GfVec2f(32.0f, 48.0f));
    engine->SetFraming(framing);
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(8, 23, 24, 39));
    // The top half, twice as wide as the square view: matched vertically the
    // view spans 32 rows; the override matches it horizontally instead.
    framing.displayWindow = pxr::GfRange2f(pxr::GfVec2f(0.0f), pxr::GfVec2f(64.0f, 32.0f));
    engine->SetFraming(framing);
    engine->SetWindowPolicy(TavikHydraWindowPolicy::MatchVertically);
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(24, 39, 8, 23));
    engine->SetOverrideWindowPolicy(TavikHydraWindowPolicy::MatchHorizontally);
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(16, 47, 0, 31));
    engine->SetOverrideWindowPolicy(std::nullopt);
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(24, 39, 8, 23));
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

TEST_F(EngineRenderTest, ComplexityRefinesTheSubdivisionBox)
{
    // The box has no authored scheme, so it is a Catmull-Clark surface:
    // complexity 1.2 (level 2) rounds its corners off, 1.0 gives the square back.
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(16, 47, 16, 47));
    params.complexity = 1.2f;
    FRAME_OR_SKIP();
    const std::vector<bool> rounded = BoxMask();
    for (const auto& [x, y] : {std::pair{17, 17}, {46, 17}, {17, 46}, {46, 46}}) {
        EXPECT_FALSE(rounded[y * test::kSize + x]) << "corner " << x << ", " << y;
    }
    EXPECT_TRUE(rounded[32 * test::kSize + 32]);
    // The limit surface lies inside the box (its face centres a third of
    // the way in), so the outline is a rounded one about 27 pixels wide.
    const auto covered = std::count(rounded.begin(), rounded.end(), true);
    EXPECT_GT(covered, 32 * 32 * 2 / 5);
    EXPECT_LT(covered, 32 * 32 * 3 / 4);
    params.complexity = 1.0f;
    FRAME_OR_SKIP();
    ExpectBoxMask(Square(16, 47, 16, 47));
}

TEST_F(EngineRenderTest, FlatHullDrawModesNeverRefine)
{
    // At complexity 2.0 (level 8) the box is rounded in the smooth modes,
    // and the square it is authored as in the flat hull modes 3 and 6.
    params.complexity = 2.0f;
    for (const auto& [mode, hull] : {std::pair{3, true}, {4, false}, {6, true}, {5, false}, {3, true}}) {
        SCOPED_TRACE("draw mode " + std::to_string(mode));
        params.drawMode = mode;
        FRAME_OR_SKIP();
        if (hull) {
            ExpectBoxMask(Square(16, 47, 16, 47));
        } else {
            EXPECT_FALSE(BoxMask()[17 * test::kSize + 17]) << "a rounded corner";
        }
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

TEST_F(EngineRenderTest, AColourOnlyInTimeSamplesDrawsAtEachFrame)
{
    // The front face in the paint, whose colour has no default: red at
    // frame 1, blue at frame 10.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box/Top.indices"))
        ->SetDefaultValue(pxr::VtValue(pxr::VtIntArray({0})));
    const SdfPath colourPath("/World/Looks/Paint/Surface.inputs:diffuseColor");
    stage.GetRootLayer()->GetAttributeAtPath(colourPath)->ClearDefaultValue();
    stage.GetRootLayer()->SetTimeSample(colourPath, 1.0, pxr::GfVec3f(0.8f, 0.1f, 0.1f));
    stage.GetRootLayer()->SetTimeSample(colourPath, 10.0, pxr::GfVec3f(0.1f, 0.1f, 0.8f));
    const auto centre = [&](int channel) { return test::ColourChannel(Aov("color"), 32, 32, channel); };
    CONVERGED_OR_SKIP();
    SaveColour(Aov("color"), "_frame1");
    EXPECT_GT(centre(0), 3.0f * centre(2)) << "red at frame 1, not the grey fallback";
    params.frame = usd::TimeCode(10.0);
    CONVERGED_OR_SKIP();
    SaveColour(Aov("color"), "_frame10");
    EXPECT_GT(centre(2), 3.0f * centre(0)) << "blue at frame 10";
}

TEST_F(EngineRenderTest, ADualQuaternionRibbonBendsWithItsSkeleton)
{
    // The strip one unit down, in view, its ribbon skinned with dual
    // quaternions (which the GPU pass leaves to the CPU). From frame 1 to 10
    // its tip joint, at the centre of the view, turns a quarter to the left.
    std::string text = test::kFixtureStage;
    const std::string strip = "def SkelRoot \"Strip\"\n    {\n";
    text.replace(text.find(strip), strip.size(),
                 strip + "        double3 xformOp:translate = (0, -1, 0)\n"
                         "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n");
    const std::string skeleton = "rel skel:skeleton = </World/Strip/Skeleton>";
    text.replace(text.find(skeleton), skeleton.size(),
                 skeleton + "\n            uniform token primvars:skel:skinningMethod = \"dualQuaternion\"");
    stage = test::OpenFixture(folder.Path(), text, "dual");
    MakeEngine();
    ASSERT_TRUE(stage.GetPrimAtPath(kBox).SetActive(false));
    const SdfPath ribbon("/World/Strip/Ribbon");
    // (0, 0.75) lies on the upright tip, (-0.5, 0.25) on the turned one.
    const auto at = [](const std::vector<bool>& mask, int x, int row) { return bool(mask[row * test::kSize + x]); };
    FRAME_OR_SKIP();
    const std::vector<bool> upright = MaskOf(ribbon);
    EXPECT_TRUE(at(upright, 32, 8));
    EXPECT_FALSE(at(upright, 16, 24));
    params.frame = usd::TimeCode(10.0);
    FRAME_OR_SKIP();
    const std::vector<bool> turned = MaskOf(ribbon);
    EXPECT_FALSE(at(turned, 32, 8));
    EXPECT_TRUE(at(turned, 16, 24));
    EXPECT_TRUE(at(turned, 32, 48)) << "the root stays";
    if (HasFailure()) {
        test::WriteMaskPng(turned, test::kSize, std::filesystem::current_path() / "dual_ribbon_frame10.png");
        ADD_FAILURE() << "frame 10 (row 0 first):\n" << test::MaskText(turned, test::kSize);
    }
}

TEST_F(EngineRenderTest, TexturedFaceShowsTheWoodTexture)
{
    // The front face maps the brown checker (sRGB red 160 or 180, green 110,
    // blue 60) over pixels 16 to 47; the material's untextured fallback is
    // grey. The material is generated and its texture decoded on the
    // engine's workers: frames are rendered until nothing is pending.
    CONVERGED_OR_SKIP();
    const TavikHydraAovImage colour = Aov("color");
    ASSERT_TRUE(colour);
    SaveColour(colour);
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
    CONVERGED_OR_SKIP();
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

TEST_F(EngineRenderTest, SceneMaterialsAndLightsCanBeSwitchedOff)
{
    // The red paint on the front face under the uniform dome (red 0.4, as
    // above); without scene materials the face takes the fallback grey,
    // without scene lights the dome neither lights nor shows and the
    // automatic camera light takes over.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box/Top.indices"))
        ->SetDefaultValue(pxr::VtValue(pxr::VtIntArray({0})));
    engine->SetRendererSetting(TfToken("tavik:enableSSAO"), pxr::VtValue(false));
    const auto centre = [&](int channel) { return test::ColourChannel(Aov("color"), 32, 32, channel); };
    const auto corner = [&] { return test::ColourChannel(Aov("color"), 2, 2, 0); };
    CONVERGED_OR_SKIP();
    SaveColour(Aov("color"), "_all");
    EXPECT_NEAR(centre(0), 0.4f, 0.03f);
    EXPECT_GT(centre(0), 3.0f * centre(1)) << "red paint";

    params.enableSceneMaterials = false;
    CONVERGED_OR_SKIP();
    SaveColour(Aov("color"), "_no_materials");
    EXPECT_GT(centre(1), 0.05f);
    EXPECT_LT(centre(0), 1.3f * centre(1)) << "the fallback is grey";
    EXPECT_NEAR(corner(), 0.5f, 0.02f) << "the dome still lights";

    params.enableSceneMaterials = true;
    params.enableSceneLights = false;
    CONVERGED_OR_SKIP();
    SaveColour(Aov("color"), "_no_lights");
    EXPECT_LT(corner(), 0.1f) << "no dome behind the box";
    EXPECT_GT(centre(0), 0.02f) << "the camera light lights the face";
    EXPECT_GT(centre(0), 3.0f * centre(1)) << "the paint is back";
    EXPECT_GT(std::abs(centre(0) - 0.4f), 0.03f) << "not the dome's light";

    params.enableSceneLights = true;
    CONVERGED_OR_SKIP();
    EXPECT_NEAR(corner(), 0.5f, 0.02f) << "the dome is back";
    EXPECT_NEAR(centre(0), 0.4f, 0.03f);
}

TEST_F(EngineRenderTest, CameraLightLightsAStageWithoutLights)
{
    OpenUnlitStage();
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

TEST_F(EngineRenderTest, TextureCornersLandWhereTheirCoordinatesSay)
{
    // st (0, 0) is the image's bottom-left corner: the box's front face maps
    // it to its own bottom-left, so each quadrant of the face shows the
    // card's quadrant on the same side, through a UsdPreviewSurface texture
    // and through MaterialX's image node.
    const std::string mtlxMaterial = R"(
        def Material "Card"
        {
            token outputs:mtlx:surface.connect = </World/Looks/Card/Surface.outputs:out>

            def Shader "Surface"
            {
                uniform token info:id = "ND_standard_surface_surfaceshader"
                color3f inputs:base_color.connect = </World/Looks/Card/Image.outputs:out>
                float inputs:specular = 0
                token outputs:out
            }

            def Shader "Image"
            {
                uniform token info:id = "ND_image_color3"
                asset inputs:file = @card.png@
                color3f outputs:out
            }
        }
)";
    std::string preview = FrontStage();
    preview.replace(preview.find("@wood.png@"), 10, "@card.png@");
    std::string mtlx = FrontStage();
    const std::string looks = "def Scope \"Looks\"\n    {\n";
    mtlx.insert(mtlx.find(looks) + looks.size(), mtlxMaterial);
    const std::string wood = "rel material:binding = </World/Looks/Wood>";
    mtlx.replace(mtlx.find(wood), wood.size(), "rel material:binding = </World/Looks/Card>");
    ASSERT_TRUE(test::WriteTestCard(folder.Path() / "card.png"));

    struct Sample {
        int x, y;
        test::CardCorner corner;
    };
    const Sample samples[] = {{24, 24, test::CardCorner::TopLeft},
                              {39, 24, test::CardCorner::TopRight},
                              {24, 39, test::CardCorner::BottomLeft},
                              {39, 39, test::CardCorner::BottomRight}};
    const std::pair<const char*, std::string> cases[] = {{"preview", preview}, {"mtlx", mtlx}};
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        stage = test::OpenFixture(folder.Path(), text, name);
        MakeEngine();
        CONVERGED_OR_SKIP();
        const TavikHydraAovImage colour = Aov("color");
        ASSERT_TRUE(colour);
        SaveColour(colour, std::string("_") + name);
        for (const Sample& s : samples) {
            EXPECT_STREQ(test::CornerName(test::CornerAt(colour, s.x, s.y)), test::CornerName(s.corner))
                << "pixel (" << s.x << ", " << s.y << ")";
        }
    }
}

// A box without its front face, seen from +z: the inside of its back wall
// faces away from the camera, the other walls are seen edge on.
constexpr char kOpenBoxStage[] = R"USDA(#usda 1.0
(
    upAxis = "Y"
)

def Xform "World"
{
    def Mesh "Box"
    {
        int[] faceVertexCounts = [4, 4, 4, 4, 4]
        int[] faceVertexIndices = [2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4]
        point3f[] points = [(-0.5, -0.5, 0.5), (0.5, -0.5, 0.5), (-0.5, 0.5, 0.5), (0.5, 0.5, 0.5), (-0.5, 0.5, -0.5), (0.5, 0.5, -0.5), (-0.5, -0.5, -0.5), (0.5, -0.5, -0.5)]
        uniform bool doubleSided = 0
    }

    def DomeLight "Sky"
    {
        float inputs:intensity = 0.5
    }
}
)USDA";

TEST_F(EngineRenderTest, CullStylesDropBackFacesOfOneSidedMeshesInFramesAndPicks)
{
    // Whether the back wall shows through the open side, by cull style and
    // doubleSided; a pick through the middle finds it exactly then.
    struct Case {
        TavikHydraCullStyle style;
        bool oneSidedShows;
        bool doubleSidedShows;
    };
    const Case cases[] = {
        {TavikHydraCullStyle::NoOpinion, true, true},
        {TavikHydraCullStyle::Nothing, true, true},
        {TavikHydraCullStyle::Back, false, false},
        {TavikHydraCullStyle::Front, true, true},
        {TavikHydraCullStyle::BackUnlessDoubleSided, false, true},
    };
    stage = test::OpenFixture(folder.Path(), kOpenBoxStage, "open");
    MakeEngine();
    const auto doubleSided = stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box.doubleSided"));
    ASSERT_TRUE(doubleSided);
    for (const bool twoSided : {false, true}) {
        doubleSided->SetDefaultValue(pxr::VtValue(twoSided));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "cull style " << static_cast<int>(c.style)
                                              << (twoSided ? ", double-sided" : ", one-sided"));
            params.cullStyle = c.style;
            FRAME_OR_SKIP();
            const bool shows = twoSided ? c.doubleSidedShows : c.oneSidedShows;
            ExpectBoxMask(shows ? Square(16, 47, 16, 47) : std::vector<bool>(test::kSize * test::kSize, false));
            SdfPath hit;
            const pxr::GfFrustum middle = test::PixelView(32, 32);
            EXPECT_EQ(engine->TestIntersection(middle.ComputeViewMatrix(), middle.ComputeProjectionMatrix(),
                                               stage.GetPseudoRoot(), params, nullptr, nullptr, &hit, nullptr,
                                               nullptr, nullptr),
                      shows);
            EXPECT_EQ(hit, shows ? kBox : SdfPath());
        }
    }
}

TEST_F(EngineRenderTest, ImplicitSurfacesArriveAsMeshesWithTheirOutlines)
{
    // Each shape alone at the origin, seen along -z over [-1, 1]^2. Pixels
    // farther than a pixel from the true outline must be inside or outside
    // the primId silhouette as the outline says.
    struct Shape {
        const char* name;
        const char* prim;
        std::function<bool(double, double)> inside;
    };
    const auto capsule = [](double x, double y) {
        const double dy = std::max(0.0, std::abs(y) - 0.4);
        return x * x + dy * dy <= 0.4 * 0.4;
    };
    const Shape shapes[] = {
        {"sphere", "def Sphere \"Shape\"\n    {\n        double radius = 0.8\n    }",
         [](double x, double y) { return x * x + y * y <= 0.64; }},
        {"cube", "def Cube \"Shape\"\n    {\n        double size = 1.2\n    }",
         [](double x, double y) { return std::max(std::abs(x), std::abs(y)) <= 0.6; }},
        {"cylinder", "def Cylinder \"Shape\"\n    {\n        double radius = 0.5\n        double height = 1.4\n        uniform token axis = \"Y\"\n    }",
         [](double x, double y) { return std::abs(x) <= 0.5 && std::abs(y) <= 0.7; }},
        {"cone", "def Cone \"Shape\"\n    {\n        double radius = 0.6\n        double height = 1.2\n        uniform token axis = \"Y\"\n    }",
         [](double x, double y) { return y >= -0.6 && y <= 0.6 && std::abs(x) <= 0.5 * (0.6 - y); }},
        {"capsule", "def Capsule \"Shape\"\n    {\n        double radius = 0.4\n        double height = 0.8\n        uniform token axis = \"Y\"\n    }",
         capsule},
        {"plane", "def Plane \"Shape\"\n    {\n        double width = 1.0\n        double length = 1.6\n    }",
         [](double x, double y) { return std::abs(x) <= 0.5 && std::abs(y) <= 0.8; }},
    };
    const SdfPath shapePath("/World/Shape");
    const double pixel = 2.0 / test::kSize;
    const auto expectOutline = [&](const std::function<bool(double, double)>& inside) {
        const std::vector<bool> mask = MaskOf(shapePath);
        int wrong = 0;
        for (int y = 0; y < test::kSize; ++y) {
            for (int x = 0; x < test::kSize; ++x) {
                const double cx = -1.0 + (x + 0.5) * pixel, cy = 1.0 - (y + 0.5) * pixel;
                const bool centre = inside(cx, cy);
                bool certain = true;
                for (int k = 0; k < 8 && certain; ++k) {
                    const double a = k * 3.14159265358979 / 4.0;
                    certain = inside(cx + 1.5 * pixel * std::cos(a), cy + 1.5 * pixel * std::sin(a)) == centre;
                }
                wrong += certain && mask[y * test::kSize + x] != centre;
            }
        }
        EXPECT_EQ(wrong, 0) << "silhouette (row 0 first):\n" << test::MaskText(mask, test::kSize);
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string text = std::string("#usda 1.0\n(\n    upAxis = \"Y\"\n)\n\ndef Xform \"World\"\n{\n    ") +
                                 shape.prim + "\n    def DomeLight \"Sky\"\n    {\n        float inputs:intensity = 0.5\n    }\n}\n";
        stage = test::OpenFixture(folder.Path(), text, shape.name);
        MakeEngine();
        FRAME_OR_SKIP();
        expectOutline(shape.inside);
    }
    // A changed attribute tessellates the shape again.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Shape.width"))->SetDefaultValue(pxr::VtValue(1.6));
    FRAME_OR_SKIP();
    expectOutline([](double x, double y) { return std::abs(x) <= 0.8 && std::abs(y) <= 0.8; });
}

TEST_F(EngineRenderTest, DecodedIdsOfInstanceCopiesNameTheirInstancer)
{
    // The forest's tree is drawn three times by the point instancer; a
    // plain prim's id decodes with no instancer.
    FRAME_OR_SKIP();
    const SdfPath tree("/World/Forest/Prototypes/Tree");
    const int32_t treeId = PrimIdOf(tree);
    ASSERT_GE(treeId, 0);
    SdfPath path, instancer;
    int index = -5;
    std::vector<std::pair<SdfPath, int>> context;
    ASSERT_TRUE(engine->DecodeIntersection(treeId, 2, &path, &instancer, &index, &context));
    EXPECT_EQ(path, tree);
    EXPECT_EQ(instancer, SdfPath("/World/Forest"));
    EXPECT_EQ(index, 2);
    ASSERT_EQ(context.size(), 1u);
    EXPECT_EQ(context[0], std::make_pair(SdfPath("/World/Forest"), 2));

    SdfPath untouched("/Untouched");
    ASSERT_TRUE(engine->DecodeIntersection(PrimIdOf(kBox), -1, &path, &untouched, &index, &context));
    EXPECT_EQ(path, kBox);
    EXPECT_EQ(untouched, SdfPath("/Untouched")) << "a plain prim leaves the instancer path as it was";
    EXPECT_TRUE(context.empty());
}

TEST_F(EngineRenderTest, EachLightTypeShadesAGreySphereAsUsdLuxSays)
{
    // A Lambertian albedo of 0.8 leaves radiance 0.8 / pi x E (the colour
    // output is linear), E the illuminance UsdLux gives:
    // - distant: its intensity when normalized, else intensity times the
    //   solid angle of its disc (the schema's 50000 over 0.53 degrees is
    //   about 3.36), times cos(theta);
    // - sphere, disk, rect (radiance L = intensity x 2^exposure x colour):
    //   L times the emitter's area (pi r^2 for a sphere's disc and a disk,
    //   width x height for a rect) over the squared distance, times
    //   cos(theta); disks and rects emit from one side, so also times the
    //   cosine off their axis. normalize divides L by the surface area
    //   (4 pi r^2 for a sphere, whose disc then keeps a quarter);
    // - colour temperature tints with luminance 1;
    // - a uniform dome of radiance L: E = pi L from every hemisphere.
    // The sphere's centre faces the camera at +z; 0.693 to the side the
    // normal is 60 degrees from +z. Screen-space occlusion is off.
    const std::string text = R"USDA(#usda 1.0
(
    upAxis = "Y"
)

def Xform "World"
{
    def Sphere "Ball" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        double radius = 0.8
        rel material:binding = </World/Grey>
    }

    def Material "Grey"
    {
        token outputs:surface.connect = </World/Grey/Surface.outputs:surface>

        def Shader "Surface"
        {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor = (0.8, 0.8, 0.8)
            float inputs:roughness = 1
            token outputs:surface
        }
    }

    LIGHT
}
)USDA";
    const double pi = 3.14159265358979;
    const double sunSolidAngle = 2.0 * pi * (1.0 - std::cos(0.53 / 2.0 * pi / 180.0));
    const std::string atTen = "double3 xformOp:translate = (0, 0, 10)\n";
    const std::string order = "uniform token[] xformOpOrder = [\"xformOp:translate\"]\n";
    const std::string tilted = "double3 xformOp:translate = (0, 0, 10)\n        float xformOp:rotateY = 60\n"
                               "        uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateY\"]\n";
    struct Light {
        const char* name;
        std::string prim;
        enum { Distant, Local, Dome } kind;
        double power;        // distant: E; local: L x area; dome: L
        pxr::GfVec3d emitAxis; // local lights: the direction a flat emitter faces; zero for spheres
        bool luminanceOnly = false; // tinted: only the luminance is compared
    };
    const pxr::GfVec3d sphereLike(0.0);
    const pxr::GfVec3d facing(0.0, 0.0, -1.0);
    const pxr::GfVec3d turned(-std::sin(pi / 3.0), 0.0, -std::cos(pi / 3.0));
    const Light lights[] = {
        {"distant_normalized", "def DistantLight \"L\" {\n float inputs:intensity = 1\n bool inputs:normalize = 1\n}",
         Light::Distant, 1.0, sphereLike},
        {"distant_schema_default", "def DistantLight \"L\" {\n float inputs:angle = 0.53\n}", Light::Distant,
         50000.0 * sunSolidAngle, sphereLike},
        {"distant_exposure", "def DistantLight \"L\" {\n float inputs:intensity = 0.5\n float inputs:exposure = 1\n"
                             " bool inputs:normalize = 1\n}",
         Light::Distant, 1.0, sphereLike},
        {"distant_temperature", "def DistantLight \"L\" {\n float inputs:intensity = 1\n bool inputs:normalize = 1\n"
                                " bool inputs:enableColorTemperature = 1\n float inputs:colorTemperature = 3000\n}",
         Light::Distant, 1.0, sphereLike, true},
        {"sphere", "def SphereLight \"L\" {\n float inputs:intensity = 300\n " + atTen + order + "}", Light::Local,
         300.0 * pi * 0.25, sphereLike},
        {"sphere_normalized", "def SphereLight \"L\" {\n float inputs:intensity = 300\n bool inputs:normalize = 1\n " +
                                  atTen + order + "}",
         Light::Local, 300.0 / (4.0 * pi * 0.25) * pi * 0.25, sphereLike},
        {"sphere_radius", "def SphereLight \"L\" {\n float inputs:intensity = 80\n float inputs:radius = 1\n " +
                              atTen + order + "}",
         Light::Local, 80.0 * pi, sphereLike},
        {"disk", "def DiskLight \"L\" {\n float inputs:intensity = 300\n " + atTen + order + "}", Light::Local,
         300.0 * pi * 0.25, facing},
        {"disk_normalized", "def DiskLight \"L\" {\n float inputs:intensity = 80\n bool inputs:normalize = 1\n " +
                                atTen + order + "}",
         Light::Local, 80.0, facing},
        {"disk_turned", "def DiskLight \"L\" {\n float inputs:intensity = 300\n " + tilted + "}", Light::Local,
         300.0 * pi * 0.25, turned},
        {"rect", "def RectLight \"L\" {\n float inputs:intensity = 100\n float inputs:width = 2\n " + atTen + order +
                     "}",
         Light::Local, 200.0, facing},
        {"rect_normalized", "def RectLight \"L\" {\n float inputs:intensity = 80\n float inputs:width = 2\n"
                            " bool inputs:normalize = 1\n " + atTen + order + "}",
         Light::Local, 80.0, facing},
        {"dome", "def DomeLight \"L\" {\n float inputs:intensity = 0.5\n}", Light::Dome, 0.5, sphereLike},
    };
    const pxr::GfVec3d lightAt(0.0, 0.0, 10.0);
    for (const Light& light : lights) {
        SCOPED_TRACE(light.name);
        std::string stageText = text;
        stageText.replace(stageText.find("LIGHT"), 5, light.prim);
        // A file of its own: an open layer of the same name would be reused.
        stage = test::OpenFixture(folder.Path(), stageText, light.name);
        MakeEngine();
        engine->SetRendererSetting(TfToken("tavik:enableSSAO"), pxr::VtValue(false));
        CONVERGED_OR_SKIP();
        const TavikHydraAovImage colour = Aov("color");
        ASSERT_TRUE(colour);
        SaveColour(colour, std::string("_") + light.name);
        for (const double cosine : {1.0, 0.5}) {
            const double x = 0.8 * std::sqrt(1.0 - cosine * cosine);
            const int px = static_cast<int>(std::floor((x + 1.0) / 2.0 * test::kSize));
            const double sampleX = -1.0 + (px + 0.5) * 2.0 / test::kSize;
            const pxr::GfVec3d p(sampleX, 0.0, std::sqrt(std::max(0.0, 0.64 - sampleX * sampleX)));
            const pxr::GfVec3d n = p / 0.8;
            double illuminance = 0.0;
            if (light.kind == Light::Distant) {
                illuminance = light.power * n[2];
            } else if (light.kind == Light::Dome) {
                illuminance = pi * light.power;
            } else {
                const pxr::GfVec3d toLight = lightAt - p;
                const double d2 = pxr::GfDot(toLight, toLight);
                const pxr::GfVec3d l = toLight / std::sqrt(d2);
                const double emitter = light.emitAxis.GetLength() > 0.0 ? std::max(0.0, pxr::GfDot(-l, light.emitAxis))
                                                                       : 1.0;
                illuminance = light.power * std::max(0.0, pxr::GfDot(n, l)) * emitter / d2;
            }
            const double expected = 0.8 / pi * illuminance;
            const double tolerance = 0.05 * expected + 0.01;
            double channels[3];
            for (int c = 0; c < 3; ++c) {
                channels[c] = test::ColourChannel(colour, px, 32, c);
            }
            if (light.luminanceOnly) {
                EXPECT_NEAR(0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2], expected, tolerance)
                    << "pixel " << px << ", cos " << cosine;
                EXPECT_GT(channels[0], channels[1]) << "3000 K is warm";
                EXPECT_GT(channels[1], channels[2]) << "3000 K is warm";
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(channels[c], expected, tolerance) << "pixel " << px << ", cos " << cosine << ", channel " << c;
            }
        }
    }
}

// ---- What a frame covers, lights given to the engine -------------------------------------

// Four cubes in a row: under A one of each purpose but guide, under B a
// plain one.
constexpr char kPurposeStage[] = R"USDA(#usda 1.0
(
    upAxis = "Y"
)
def Xform "World"
{
    def Xform "A"
    {
        def Cube "Plain"
        {
            double size = 0.4
            double3 xformOp:translate = (-0.75, 0, 0)
            uniform token[] xformOpOrder = ["xformOp:translate"]
        }
        def Cube "Proxy"
        {
            uniform token purpose = "proxy"
            double size = 0.4
            double3 xformOp:translate = (-0.25, 0, 0)
            uniform token[] xformOpOrder = ["xformOp:translate"]
        }
        def Cube "Final"
        {
            uniform token purpose = "render"
            double size = 0.4
            double3 xformOp:translate = (0.25, 0, 0)
            uniform token[] xformOpOrder = ["xformOp:translate"]
        }
    }
    def Xform "B"
    {
        def Cube "Plain"
        {
            double size = 0.4
            double3 xformOp:translate = (0.75, 0, 0)
            uniform token[] xformOpOrder = ["xformOp:translate"]
        }
    }
}
def RenderPass "PruneB" (
    prepend apiSchemas = ["CollectionAPI:prune"]
)
{
    rel collection:prune:includes = [</World/B>, </World/A/Final>]
    rel collection:prune:excludes = [</World/A/Final>]
}
)USDA";

TEST_F(EngineRenderTest, OnlyRenderProductsTakeTheViewOffTheViewportCamera)
{
    // The stage's render-settings prim names a camera that looks away from
    // the box; of its own, so do its products. Only a product's camera
    // counts: without products the viewport's camera and size apply.
    struct Case {
        const char* name;
        const char* products;
        bool boxShows;
    };
    const Case cases[] = {
        {"no products", "", true},
        {"a product with a camera", "        rel products = </Render/Beauty>\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = FrontStage();
        const std::string header = "startTimeCode = 1\n";
        text.replace(text.find(header), header.size(), header + "    renderSettingsPrimPath = \"/Render/Film\"\n");
        text += std::string(R"USDA(
def Xform "Cameras"
{
    def Camera "Away"
    {
        double3 xformOp:translate = (0, 0, -10)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}

def Scope "Render"
{
    def RenderSettings "Film"
    {
        uniform int2 resolution = (16, 16)
        rel camera = </Cameras/Away>
)USDA") + c.products + R"USDA(    }

    def RenderProduct "Beauty"
    {
    }
}
)USDA";
        stage = test::OpenFixture(folder.Path(), text, std::string("film") + (c.boxShows ? "" : "Product"));
        MakeEngine();
        FRAME_OR_SKIP();
        ExpectBoxMask(c.boxShows ? Square(16, 47, 16, 47) : std::vector<bool>(test::kSize * test::kSize, false));
    }
}

TEST_F(EngineRenderTest, ABatchDrawsOnlyItsRootsAndRenderTags)
{
    stage = test::OpenFixture(folder.Path(), kPurposeStage, "purposes");
    const SdfPath plainA("/World/A/Plain"), proxy("/World/A/Proxy"), renderCube("/World/A/Final"),
        plainB("/World/B/Plain");
    const auto batch = [&](const pxr::SdfPathVector& roots) {
        const pxr::GfFrustum view = test::FrontView();
        engine->SetRenderBufferSize(pxr::GfVec2i(test::kSize, test::kSize));
        engine->SetCameraState(view.ComputeViewMatrix(), view.ComputeProjectionMatrix());
        engine->PrepareBatch(stage.GetPseudoRoot(), params);
        engine->RenderBatch(roots, params);
    };
    FRAME_OR_SKIP();
    EXPECT_EQ(PrimsShown(), (std::set<SdfPath>{plainA, proxy, plainB})) << "proxy shown, render not, by default";

    struct Case {
        const char* name;
        pxr::SdfPathVector roots;
        bool showProxy, showRender;
        std::set<SdfPath> shown;
    };
    const Case cases[] = {
        {"sub-tree A, proxy", {SdfPath("/World/A")}, true, false, {plainA, proxy}},
        {"sub-tree A, render", {SdfPath("/World/A")}, false, true, {plainA, renderCube}},
        {"two roots, no extra tags", {SdfPath("/World/B"), plainA}, false, false, {plainA, plainB}},
        {"everything", {SdfPath::AbsoluteRootPath()}, true, true, {plainA, proxy, renderCube, plainB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.showProxy = c.showProxy;
        params.showRender = c.showRender;
        batch(c.roots);
        EXPECT_EQ(PrimsShown(), c.shown);
    }

    // The render pass prunes B (its exclusion takes A's render cube back).
    params.showProxy = true;
    engine->SetActiveRenderPassPrimPath(SdfPath("/PruneB"));
    EXPECT_EQ(engine->GetActiveRenderPassPrimPath(), SdfPath("/PruneB"));
    batch({SdfPath::AbsoluteRootPath()});
    EXPECT_EQ(PrimsShown(), (std::set<SdfPath>{plainA, proxy, renderCube}));
    engine->SetActiveRenderPassPrimPath(SdfPath());
    batch({SdfPath::AbsoluteRootPath()});
    EXPECT_EQ(PrimsShown(), (std::set<SdfPath>{plainA, proxy, renderCube, plainB}));

    // A pick sees what such a frame draws: the render cube only with its tag.
    params.showRender = false;
    const pxr::GfFrustum pixel = test::PixelView(40, 32); // over /World/A/Final
    SdfPath hit;
    EXPECT_FALSE(engine->TestIntersection(pixel.ComputeViewMatrix(), pixel.ComputeProjectionMatrix(),
                                          stage.GetPseudoRoot(), params, nullptr, nullptr, &hit, nullptr, nullptr,
                                          nullptr));
    params.showRender = true;
    EXPECT_TRUE(engine->TestIntersection(pixel.ComputeViewMatrix(), pixel.ComputeProjectionMatrix(),
                                         stage.GetPseudoRoot(), params, nullptr, nullptr, &hit, nullptr, nullptr,
                                         nullptr));
    EXPECT_EQ(hit, renderCube);
}

TEST_F(EngineRenderTest, ARenderPassPrunesExactlyItsCollectionsMembersFromFramesAndPicks)
{
    // The purpose stage's four cubes under passes whose "prune" collection
    // holds, as Usd's membership query says: a subtree with a hole deeper
    // in it, the whole stage but a subtree, what an expression matches.
    std::string text = kPurposeStage;
    text += R"USDA(
def RenderPass "Hole" (
    prepend apiSchemas = ["CollectionAPI:prune"]
)
{
    rel collection:prune:includes = </World/A>
    rel collection:prune:excludes = </World/A/Proxy>
}
def RenderPass "AllButB" (
    prepend apiSchemas = ["CollectionAPI:prune"]
)
{
    uniform bool collection:prune:includeRoot = 1
    rel collection:prune:excludes = </World/B>
}
def RenderPass "Plains" (
    prepend apiSchemas = ["CollectionAPI:prune"]
)
{
    uniform pathExpression collection:prune:membershipExpression = "/World//Plain"
}
)USDA";
    stage = test::OpenFixture(folder.Path(), text, "passes");
    MakeEngine();
    params.showProxy = true;
    params.showRender = true;
    const SdfPath plainA("/World/A/Plain"), proxy("/World/A/Proxy"), renderCube("/World/A/Final"),
        plainB("/World/B/Plain");
    struct Case {
        const char* pass;
        std::set<SdfPath> shown;
    };
    const Case cases[] = {
        {"/Hole", {proxy, plainB}},
        {"/AllButB", {plainB}},
        {"/Plains", {proxy, renderCube}},
        {"", {plainA, proxy, renderCube, plainB}},
    };
    // Pixels over each cube's middle, for the picks.
    const std::pair<SdfPath, int> columns[] = {{plainA, 8}, {proxy, 24}, {renderCube, 40}, {plainB, 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        engine->SetActiveRenderPassPrimPath(*c.pass ? SdfPath(c.pass) : SdfPath());
        FRAME_OR_SKIP();
        EXPECT_EQ(PrimsShown(), c.shown);
        for (const auto& [cube, column] : columns) {
            const pxr::GfFrustum pixel = test::PixelView(column, 32);
            SdfPath hit;
            engine->TestIntersection(pixel.ComputeViewMatrix(), pixel.ComputeProjectionMatrix(),
                                     stage.GetPseudoRoot(), params, nullptr, nullptr, &hit, nullptr, nullptr,
                                     nullptr);
            EXPECT_EQ(hit, c.shown.count(cube) ? cube : SdfPath()) << "a pick at column " << column;
        }
    }
    // An edit of the collection reaches the next frame.
    engine->SetActiveRenderPassPrimPath(SdfPath("/Hole"));
    stage.GetRootLayer()->GetRelationshipAtPath(SdfPath("/Hole.collection:prune:excludes"))->GetTargetPathList()
        .ClearEditsAndMakeExplicit();
    FRAME_OR_SKIP();
    EXPECT_EQ(PrimsShown(), (std::set<SdfPath>{plainB}));
}

TEST_F(EngineRenderTest, APickOnANestedInstanceListsEveryInstancerOutermostFirst)
{
    // Two rows of two cubes: the outer instancer places the inner one twice.
    stage = test::OpenFixture(folder.Path(), R"USDA(#usda 1.0
(
    upAxis = "Y"
)
def PointInstancer "Outer"
{
    rel prototypes = [</Outer/Protos/Row>]
    int[] protoIndices = [0, 0]
    point3f[] positions = [(-0.5, 0.5, 0), (-0.5, -0.5, 0)]

    def Scope "Protos"
    {
        def PointInstancer "Row"
        {
            rel prototypes = [</Outer/Protos/Row/Protos/Cube>]
            int[] protoIndices = [0, 0]
            point3f[] positions = [(0, 0, 0), (0.5, 0, 0)]

            def Scope "Protos"
            {
                def Cube "Cube"
                {
                    double size = 0.2
                }
            }
        }
    }
}
)USDA",
                                "nested");
    FRAME_OR_SKIP();
    // The copy at (0, -0.5): the outer instance 1, the row's instance 1.
    const pxr::GfFrustum pixel = test::PixelView(32, 47);
    SdfPath prim, instancer;
    int index = -5;
    std::vector<std::pair<SdfPath, int>> context;
    ASSERT_TRUE(engine->TestIntersection(pixel.ComputeViewMatrix(), pixel.ComputeProjectionMatrix(),
                                         stage.GetPseudoRoot(), params, nullptr, nullptr, &prim, &instancer, &index,
                                         &context));
    EXPECT_EQ(prim, SdfPath("/Outer/Protos/Row/Protos/Cube"));
    const std::vector<std::pair<SdfPath, int>> expected{{SdfPath("/Outer"), 1}, {SdfPath("/Outer/Protos/Row"), 1}};
    EXPECT_EQ(context, expected);
    EXPECT_EQ(instancer, SdfPath("/Outer/Protos/Row")) << "the innermost instancer";
}

TEST_F(EngineRenderTest, DecodedIdsOfNestedAndMaskedCopiesAgreeWithPicks)
{
    // Two levels of instancers, each with one instance hidden: the id
    // buffer's instance number of each copy decodes to the context a pick
    // on that copy reports, every level with its own instance number.
    stage = test::OpenFixture(folder.Path(), R"USDA(#usda 1.0
(
    upAxis = "Y"
)
def PointInstancer "Outer"
{
    rel prototypes = [</Outer/Protos/Row>]
    int[] protoIndices = [0, 0, 0]
    point3f[] positions = [(-0.8, 0.5, 0), (0, 0, 0), (-0.8, -0.5, 0)]
    int64[] invisibleIds = [1]

    def Scope "Protos"
    {
        def PointInstancer "Row"
        {
            rel prototypes = [</Outer/Protos/Row/Protos/Cube>]
            int[] protoIndices = [0, 0, 0]
            point3f[] positions = [(0, 0, 0), (0.3, 0, 0), (0.7, 0, 0)]
            int64[] invisibleIds = [0]

            def Scope "Protos"
            {
                def Cube "Cube"
                {
                    double size = 0.2
                }
            }
        }
    }
}
)USDA",
                                "nestedMasked");
    MakeEngine();
    engine->SetRendererAovs({TfToken("color"), TfToken("primId"), TfToken("instanceId"), TfToken("depth")});
    FRAME_OR_SKIP();
    const SdfPath cube("/Outer/Protos/Row/Protos/Cube");
    const int32_t cubeId = PrimIdOf(cube);
    ASSERT_GE(cubeId, 0);
    const TavikHydraAovImage prims = Aov("primId");
    const TavikHydraAovImage instances = Aov("instanceId");
    // One pixel of each copy: the middle one of its pixels in row order.
    std::map<int32_t, std::vector<std::pair<int, int>>> copies;
    for (int y = 0; y < test::kSize; ++y) {
        for (int x = 0; x < test::kSize; ++x) {
            if (test::PixelInt(prims, x, y) == cubeId) {
                copies[test::PixelInt(instances, x, y)].emplace_back(x, y);
            }
        }
    }
    ASSERT_EQ(copies.size(), 4u) << "two shown rows of two shown cubes";
    std::set<std::vector<std::pair<SdfPath, int>>> decodedContexts;
    for (const auto& [copy, pixels] : copies) {
        SCOPED_TRACE(::testing::Message() << "copy " << copy);
        const auto [x, y] = pixels[pixels.size() / 2];
        SdfPath path, instancer;
        int index = -5;
        std::vector<std::pair<SdfPath, int>> decoded;
        ASSERT_TRUE(engine->DecodeIntersection(cubeId, copy, &path, &instancer, &index, &decoded));
        const pxr::GfFrustum pixel = test::PixelView(x, y);
        SdfPath hitPath, hitInstancer;
        int hitIndex = -5;
        std::vector<std::pair<SdfPath, int>> picked;
        ASSERT_TRUE(engine->TestIntersection(pixel.ComputeViewMatrix(), pixel.ComputeProjectionMatrix(),
                                             stage.GetPseudoRoot(), params, nullptr, nullptr, &hitPath,
                                             &hitInstancer, &hitIndex, &picked));
        EXPECT_EQ(path, hitPath);
        EXPECT_EQ(decoded, picked);
        EXPECT_EQ(instancer, hitInstancer);
        EXPECT_EQ(index, hitIndex) << "the instance index is the id buffer's, as a pick's";
        ASSERT_EQ(decoded.size(), 2u);
        EXPECT_NE(decoded[0].second, 1) << "the outer instance 1 is hidden";
        EXPECT_NE(decoded[1].second, 0) << "the row's instance 0 is hidden";
        decodedContexts.insert(decoded);
    }
    EXPECT_EQ(decodedContexts.size(), 4u) << "each copy decodes to its own context";
}

TEST_F(EngineRenderTest, ADomeHiddenFromTheCameraLeavesTheClearColourAndStillLights)
{
    // As in DomeLightsThePaintAsAlbedoTimesRadiance: red 0.4 on the face,
    // the dome's 0.5 behind the box.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Box/Top.indices"))
        ->SetDefaultValue(pxr::VtValue(pxr::VtIntArray({0})));
    engine->SetRendererSetting(TfToken("tavik:enableSSAO"), pxr::VtValue(false));
    params.clearColor = pxr::GfVec4f(0.0f, 0.25f, 0.0f, 1.0f);
    const auto corner = [&](int channel) { return test::ColourChannel(Aov("color"), 2, 2, channel); };
    CONVERGED_OR_SKIP();
    EXPECT_NEAR(corner(0), 0.5f, 0.02f) << "the dome behind the box";

    engine->SetRendererSetting(TfToken("domeLightCameraVisibility"), pxr::VtValue(false));
    CONVERGED_OR_SKIP();
    SaveColour(Aov("color"), "_hidden");
    EXPECT_NEAR(corner(0), 0.0f, 0.01f) << "the clear colour behind the box";
    EXPECT_NEAR(corner(1), 0.25f, 0.02f);
    EXPECT_NEAR(CentreRed(), 0.4f, 0.03f) << "the dome still lights the face";

    engine->SetRendererSetting(TfToken("domeLightCameraVisibility"), pxr::VtValue(true));
    CONVERGED_OR_SKIP();
    EXPECT_NEAR(corner(0), 0.5f, 0.02f) << "shown again";
}

TEST_F(EngineRenderTest, TheRenderersCameraLightSettingTurnsTheEnginesCameraLightOff)
{
    // On a stage without lights the engine's camera light stands in for the
    // renderer's own, so the renderer's setting governs it too.
    OpenUnlitStage();
    TavikHydraCameraLight light;
    light.transform = test::FrontView().ComputeViewMatrix().GetInverse();
    light.intensity = 100.0f;
    engine->SetCameraLight(light, true);
    CONVERGED_OR_SKIP();
    EXPECT_GT(CentreRed(), 0.05f) << "lit by the camera light";

    engine->SetRendererSetting(TfToken("tavik:enableCameraLight"), pxr::VtValue(false));
    CONVERGED_OR_SKIP();
    EXPECT_LT(CentreRed(), 0.01f) << "no light at all";

    engine->SetRendererSetting(TfToken("tavik:enableCameraLight"), pxr::VtValue(true));
    CONVERGED_OR_SKIP();
    EXPECT_GT(CentreRed(), 0.05f);
}

TEST_F(EngineRenderTest, LightingStateLightsReachTheRenderer)
{
    // No stage light and no camera light of either kind: the face is dark
    // until the lighting state brings a light from the front.
    OpenUnlitStage();
    engine->SetRendererSetting(TfToken("tavik:enableCameraLight"), pxr::VtValue(false));
    CONVERGED_OR_SKIP();
    EXPECT_LT(CentreRed(), 0.01f);

    TavikHydraSimpleLight front;
    front.position = pxr::GfVec4f(0.0f, 0.0f, 1.0f, 0.0f); // from +z, towards the face
    TavikHydraSimpleLight behind;
    behind.position = pxr::GfVec4f(0.0f, 0.0f, -1.0f, 0.0f);
    struct Case {
        const char* name;
        TavikHydraSimpleLightVector lights;
        bool lit;
    };
    const Case cases[] = {
        {"a distant light from the front", {front}, true},
        {"one from behind", {behind}, false},
        {"none: lighting off", {}, false},
        {"a point light in front", {[] {
             TavikHydraSimpleLight point;
             point.position = pxr::GfVec4f(0.0f, 0.0f, 2.0f, 1.0f);
             point.diffuse = pxr::GfVec4f(20.0f);
             return point;
         }()},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->SetLightingState(c.lights, TavikHydraSimpleMaterial(), pxr::GfVec4f(0.0f));
        CONVERGED_OR_SKIP();
        if (c.lit) {
            EXPECT_GT(CentreRed(), 0.05f);
        } else {
            EXPECT_LT(CentreRed(), 0.01f);
        }
    }

    // A context of the caller's own, handed over as a weak pointer.
    const std::shared_ptr<TavikHydraLightingContext> context = TavikHydraLightingContext::New();
    context->SetLights({front});
    context->SetUseLighting(true);
    engine->SetLightingState(std::weak_ptr<const TavikHydraLightingContext>(context));
    CONVERGED_OR_SKIP();
    EXPECT_GT(CentreRed(), 0.05f);
    pxr::TfErrorMark mark;
    engine->SetLightingState(std::weak_ptr<const TavikHydraLightingContext>());
    EXPECT_FALSE(mark.IsClean()) << "an expired context is a coding error";
    mark.Clear();
}

TEST_F(EngineRenderTest, RenderBuffersAndTheViewportKeepTheRenderersRows)
{
    FRAME_OR_SKIP();
    // The render buffer holds the primId AOV as the renderer does: the
    // read-back's rows in the other order.
    const TavikHydraAovImage ids = Aov("primId");
    const TavikHydraRenderBuffer* buffer = engine->GetAovRenderBuffer(TfToken("primId"));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width, ids.width);
    EXPECT_EQ(buffer->height, ids.height);
    EXPECT_EQ(buffer->format, ids.format);
    ASSERT_EQ(buffer->data.size(), ids.pixels.size());
    for (uint32_t row = 0; row < ids.height; ++row) {
        EXPECT_EQ(std::memcmp(buffer->data.data() + row * buffer->rowBytes,
                              ids.pixels.data() + (ids.height - 1 - row) * ids.rowBytes, ids.rowBytes),
                  0)
            << "row " << row;
    }
    EXPECT_EQ(engine->GetAovRenderBuffer(TfToken("normal")), nullptr) << "an AOV the renderer does not produce";

    // A viewport 32 x 32 at (16, 8) from the bottom left: the buffer reaches
    // its far corner (48 x 40) and the view fills only the viewport, the
    // box the middle half of it.
    auto viewEngine = std::make_unique<TavikHydraEngine>(test::kTavikPlugin, true);
    viewEngine->SetRendererAovs({TfToken("primId")});
    const pxr::GfFrustum view = test::FrontView();
    viewEngine->SetRenderViewport(pxr::GfVec4d(16, 8, 32, 32));
    viewEngine->SetCameraState(view.ComputeViewMatrix(), view.ComputeProjectionMatrix());
    viewEngine->Render(stage.GetPseudoRoot(), params);
    const TavikHydraAovImage offset = viewEngine->GetAovTexture(TfToken("primId"));
    ASSERT_EQ(offset.width, 48u);
    ASSERT_EQ(offset.height, 40u);
    int32_t boxId = -2;
    for (int id = 0; id < 64 && boxId < 0; ++id) {
        SdfPath path;
        if (viewEngine->DecodeIntersection(id, -1, &path, nullptr, nullptr, nullptr) && path == kBox) {
            boxId = id;
        }
    }
    std::string wrong;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 48; ++x) {
            const bool inBox = x >= 24 && x <= 39 && y >= 8 && y <= 23; // rows from the top
            if ((test::PixelInt(offset, x, y) == boxId) != inBox) {
                wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << "pixels on the wrong side of the box's outline:" << wrong.substr(0, 200);
}

TEST_F(EngineRenderTest, CubesWithoutNormalsAreFacetedOrSmoothByTheirSubdivisionScheme)
{
    // A grey cube of eight shared points, its front face lit head-on by a
    // normalized distant light: faceted, the face is 0.8 / pi everywhere;
    // smooth, its corners lean away from the light (their normals are
    // diagonal) and darken.
    const std::string text = R"USDA(#usda 1.0
(
    upAxis = "Y"
)

def Xform "World"
{
    def Mesh "Cube" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
        int[] faceVertexIndices = [0, 4, 6, 2, 1, 3, 7, 5, 0, 1, 5, 4, 2, 6, 7, 3, 0, 2, 3, 1, 4, 5, 7, 6]
        point3f[] points = [(-0.6, -0.6, -0.6), (0.6, -0.6, -0.6), (-0.6, 0.6, -0.6), (0.6, 0.6, -0.6),
                            (-0.6, -0.6, 0.6), (0.6, -0.6, 0.6), (-0.6, 0.6, 0.6), (0.6, 0.6, 0.6)]
        SCHEME
        rel material:binding = </World/Grey>
    }

    def Material "Grey"
    {
        token outputs:surface.connect = </World/Grey/Surface.outputs:surface>

        def Shader "Surface"
        {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor = (0.8, 0.8, 0.8)
            float inputs:roughness = 1
            token outputs:surface
        }
    }

    def DistantLight "Sun"
    {
        float inputs:intensity = 1
        bool inputs:normalize = 1
    }
}
)USDA";
    struct Case {
        const char* name;
        const char* scheme; // empty: unauthored (catmullClark)
        bool faceted;
    };
    const Case cases[] = {
        {"none", "uniform token subdivisionScheme = \"none\"", true},
        {"bilinear", "uniform token subdivisionScheme = \"bilinear\"", true},
        {"catmullClark", "", false},
    };
    const double lit = 0.8 / 3.14159265358979;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stageText = text;
        stageText.replace(stageText.find("SCHEME"), 6, c.scheme);
        stage = test::OpenFixture(folder.Path(), stageText, std::string("cube_") + c.name);
        MakeEngine();
        engine->SetRendererSetting(TfToken("tavik:enableSSAO"), pxr::VtValue(false));
        CONVERGED_OR_SKIP();
        const TavikHydraAovImage colour = Aov("color");
        ASSERT_TRUE(colour);
        SaveColour(colour, std::string("_") + c.name);
        // The face's centre, and a pixel near each of its corners.
        EXPECT_NEAR(test::ColourChannel(colour, 32, 32, 1), lit, 0.05 * lit);
        for (const auto& [x, y] : {std::pair{15, 15}, std::pair{48, 15}, std::pair{15, 48}, std::pair{48, 48}}) {
            const double corner = test::ColourChannel(colour, x, y, 1);
            if (c.faceted) {
                EXPECT_NEAR(corner, lit, 0.05 * lit) << "pixel " << x << ", " << y;
            } else {
                EXPECT_LT(corner, 0.9 * lit) << "pixel " << x << ", " << y;
            }
        }
    }
}


// Pixels of one quarter of the frame (x0, y0 its top-left pixel, 32 x 32)
// that show anything: a colour above the black clear colour.
std::vector<std::pair<int, int>> DrawnPixels(const TavikHydraAovImage& colour, int x0, int y0)
{
    std::vector<std::pair<int, int>> drawn;
    for (int y = y0; y < y0 + 32; ++y) {
        for (int x = x0; x < x0 + 32; ++x) {
            float brightest = 0.0f;
            for (int c = 0; c < 3; ++c) {
                brightest = std::max(brightest, test::ColourChannel(colour, x, y, c));
            }
            if (brightest > 0.05f) {
                drawn.emplace_back(x, y);
            }
        }
    }
    return drawn;
}

TEST_F(EngineRenderTest, DrawModesDrawStandInsInPlaceOfTheirModels)
{
    // Four copies of one box model (kDrawModeStage), each filling pixels 6
    // to 25 of its quarter: the "default" one draws its box, "bounds" only
    // the box's edges in green, "origin" only its +x and +y axes (9.6
    // pixels long; +z points at the camera) in blue, "cards" its +z card
    // with the test card. Edits of model:drawMode switch a copy between
    // its box and its stand-in.
    ASSERT_TRUE(test::WriteTestCard(folder.Path() / "card.png"));
    stage = test::OpenFixture(folder.Path(), test::kDrawModeStage, "drawmodes");
    MakeEngine();
    CONVERGED_OR_SKIP();
    TavikHydraAovImage colour = Aov("color");
    ASSERT_TRUE(colour);
    SaveColour(colour);
    EXPECT_EQ(PrimsShown(), (std::set<SdfPath>{SdfPath("/World/Default/Body"), SdfPath("/World/Cards")}))
        << "the cards pick as their model; curves draw no ids";
    EXPECT_EQ(MaskOf(SdfPath("/World/Default/Body")), Square(6, 25, 6, 25));

    const auto green = [&](int x, int y) {
        return test::ColourChannel(colour, x, y, 1) > 0.9f && test::ColourChannel(colour, x, y, 0) < 0.1f &&
               test::ColourChannel(colour, x, y, 2) < 0.1f;
    };
    const auto blue = [&](int x, int y) {
        return test::ColourChannel(colour, x, y, 2) > 0.9f && test::ColourChannel(colour, x, y, 0) < 0.1f &&
               test::ColourChannel(colour, x, y, 1) < 0.1f;
    };
    const auto near = [](int value, int line) { return std::abs(value - line) <= 1; };
    // The box's outline: columns 38 and 57, rows 6 and 25.
    int sides[4] = {0, 0, 0, 0};
    for (const auto& [x, y] : DrawnPixels(colour, 32, 0)) {
        SCOPED_TRACE(::testing::Message() << "bounds pixel " << x << ", " << y);
        EXPECT_TRUE(green(x, y));
        const bool across = y >= 5 && y <= 26, along = x >= 37 && x <= 58;
        EXPECT_TRUE((across && (near(x, 38) || near(x, 57))) || (along && (near(y, 6) || near(y, 25))));
        sides[0] += across && near(x, 38);
        sides[1] += across && near(x, 57);
        sides[2] += along && near(y, 6);
        sides[3] += along && near(y, 25);
    }
    for (int side : sides) {
        EXPECT_GE(side, 16) << "each edge of the outline is drawn";
    }
    // The axes from the origin at (16, 48): +x to column 25, +y to row 38.
    int axes[2] = {0, 0};
    for (const auto& [x, y] : DrawnPixels(colour, 0, 32)) {
        SCOPED_TRACE(::testing::Message() << "origin pixel " << x << ", " << y);
        EXPECT_TRUE(blue(x, y));
        const bool alongX = near(y, 48) && x >= 15 && x <= 26, alongY = near(x, 16) && y >= 37 && y <= 49;
        EXPECT_TRUE(alongX || alongY);
        axes[0] += alongX && x > 17;
        axes[1] += alongY && y < 46;
    }
    EXPECT_GE(axes[0], 7) << "the x axis";
    EXPECT_GE(axes[1], 7) << "the y axis";
    // The +z card covers the quarter's box with the test card, unmirrored.
    EXPECT_EQ(MaskOf(SdfPath("/World/Cards")), Square(38, 57, 38, 57));
    const std::pair<int, test::CardCorner> corners[] = {{0, test::CardCorner::TopLeft},
                                                        {1, test::CardCorner::TopRight},
                                                        {2, test::CardCorner::BottomLeft},
                                                        {3, test::CardCorner::BottomRight}};
    for (const auto& [quadrant, corner] : corners) {
        const int x = 43 + 10 * (quadrant % 2), y = 43 + 10 * (quadrant / 2);
        EXPECT_STREQ(test::CornerName(test::CornerAt(colour, x, y)), test::CornerName(corner))
            << "card pixel (" << x << ", " << y << ")";
    }

    // The default copy switches to its bounds (in the fallback grey), the
    // bounds copy back to its box.
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Default.model:drawMode"))
        ->SetDefaultValue(pxr::VtValue(TfToken("bounds")));
    stage.GetRootLayer()->GetAttributeAtPath(SdfPath("/World/Bounds.model:drawMode"))
        ->SetDefaultValue(pxr::VtValue(TfToken("default")));
    CONVERGED_OR_SKIP();
    colour = Aov("color");
    SaveColour(colour, "_switched");
    EXPECT_EQ(PrimsShown(), (std::set<SdfPath>{SdfPath("/World/Bounds/Body"), SdfPath("/World/Cards")}));
    EXPECT_EQ(MaskOf(SdfPath("/World/Bounds/Body")), Square(38, 57, 6, 25));
    EXPECT_NEAR(test::ColourChannel(colour, 6, 16, 0), 0.18f, 0.02f) << "the default copy's left edge";
    EXPECT_NEAR(test::ColourChannel(colour, 6, 16, 2), 0.18f, 0.02f);
    EXPECT_LT(test::ColourChannel(colour, 16, 16, 0), 0.05f) << "nothing inside its outline";

    // An engine made without USD draw modes draws every copy's box.
    TavikHydraEngine::Parameters parameters;
    parameters.rendererPluginId = test::kTavikPlugin;
    parameters.enableUsdDrawModes = false;
    engine = std::make_unique<TavikHydraEngine>(parameters);
    engine->SetRendererAovs({TfToken("color"), TfToken("primId"), TfToken("depth")});
    FRAME_OR_SKIP();
    EXPECT_EQ(PrimsShown(), (std::set<SdfPath>{SdfPath("/World/Default/Body"), SdfPath("/World/Bounds/Body"),
                                               SdfPath("/World/Origin/Body"), SdfPath("/World/Cards/Body")}));
}


} // namespace
} // namespace tavik::hydra
