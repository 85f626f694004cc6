// The engine's own render-scene prims through a recording scene input.
#include "hydra/EngineOverlays.h"
#include "hydra/RenderScenePaths.h"
#include "hydra/tests/RecordingSceneInput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavik::hydra {
namespace {

using test::RecordingSceneInput;
using Call = RecordingSceneInput::Call;

// Gives each test a fresh EngineOverlays attached to a recording input, so what the overlays send
// can be read back as lists of paths. The input is declared first and so destroyed last, after the
// overlays that hold its address.
class EngineOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override { overlays.Attach(&input); }
    std::vector<std::string> Sets() const { return input.Paths(Call::Set); }
    std::vector<std::string> Removes() const { return input.Paths(Call::Remove); }

    RecordingSceneInput input;
    EngineOverlays overlays;
};

TEST_F(EngineOverlaysTest, GuideIsRebuiltOnlyWhenSizeOrVisibilityChange)
{
    overlays.SetViewportGuide(500.0, true);
    overlays.SetViewportGuide(500.0, true);
    // The size is compared with a tolerance: a difference of 0.0000005 counts as no change, while
    // the 0.1 further down rebuilds the guide.
    overlays.SetViewportGuide(500.0000005, true);
    EXPECT_EQ(Sets(), std::vector<std::string>{"/__TavikViewportGuide/Axes"});
    EXPECT_TRUE(Removes().empty());
    const auto* axes = input.Last<pxr::HdTavikBasisCurvesInput>(kViewportGuideAxesPath);
    ASSERT_NE(axes, nullptr);
    EXPECT_EQ(axes->purpose, "guide");
    // The points must be the first primvar, and the second point lies one guide size up the Y
    // axis.
    EXPECT_EQ(axes->primvars[0].value.Get<pxr::VtVec3fArray>()[1], pxr::GfVec3f(0, 500, 0));

    overlays.SetViewportGuide(500.1, true);
    // A rebuild removes the guide's root, which takes the axes below it along, and then sends the
    // axes again. Sets() counts from the start of the test, hence 2.
    EXPECT_EQ(Removes(), std::vector<std::string>{"/__TavikViewportGuide"});
    EXPECT_EQ(Sets().size(), 2u);

    // Size 0 (and a negative size) leaves the guide empty but shown.
    input.calls.clear();
    overlays.SetViewportGuide(-3.0, true);
    // The old axes are removed and nothing replaces them.
    EXPECT_EQ(Removes(), std::vector<std::string>{"/__TavikViewportGuide"});
    EXPECT_TRUE(Sets().empty());
}

TEST_F(EngineOverlaysTest, HidingAndShowingRemovesAndSendsTheSamePrims)
{
    overlays.SetViewportGuide(10.0, true);
    input.calls.clear();
    overlays.SetViewportGuideVisible(false);
    // The guide is already hidden, so this second call must not send another removal.
    overlays.SetViewportGuideVisible(false);
    EXPECT_EQ(Removes(), std::vector<std::string>{"/__TavikViewportGuide"});
    overlays.SetViewportGuideVisible(true);
    // The size of 10 was kept while hidden, so showing the guide needs no new size.
    EXPECT_EQ(Sets(), std::vector<std::string>{"/__TavikViewportGuide/Axes"});
}

TEST_F(EngineOverlaysTest, CameraLightIsResentOnlyWhenAParameterChanges)
{
    TavikHydraCameraLight light;
    light.transform.SetTranslate(pxr::GfVec3d(0, 0, 5));
    light.intensity = 4.0f;
    overlays.SetCameraLight(light, true);
    overlays.SetCameraLight(light, true);
    EXPECT_EQ(Sets(), std::vector<std::string>{"/__TavikCameraLight"});
    const auto* sent = input.Last<pxr::HdTavikLightInput>(kCameraLightPath);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->type, "diskLight");
    // The counts are asserted first because find() below would otherwise give end(), which must
    // not be dereferenced.
    ASSERT_EQ(sent->parameters.count("intensity"), 1u);
    ASSERT_EQ(sent->parameters.count("shadow:enable"), 1u);
    EXPECT_EQ(sent->parameters.find("intensity")->second, pxr::VtValue(4.0f));
    EXPECT_EQ(sent->parameters.find("shadow:enable")->second, pxr::VtValue(false));

    light.coneSoftness = 0.5f;
    overlays.SetCameraLight(light, true);
    EXPECT_EQ(Sets().size(), 2u);

    // NaN is unequal to itself, so the comparison sees a change on each call: two sends so far
    // plus two more make 4.
    light.radius = std::nanf("");
    overlays.SetCameraLight(light, true);
    overlays.SetCameraLight(light, true);
    EXPECT_EQ(Sets().size(), 4u) << "NaN never equals";

    overlays.SetCameraLightVisible(false);
    EXPECT_EQ(Removes(), std::vector<std::string>{"/__TavikCameraLight"});
}

TEST_F(EngineOverlaysTest, RequestsSurviveARendererSwitch)
{
    // With no input attached the requests are only stored.
    overlays.Attach(nullptr);
    overlays.SetViewportGuide(5.0, true);
    TavikHydraCameraLight light;
    overlays.SetCameraLight(light, true);
    EXPECT_TRUE(input.calls.empty()) << "nothing to send to";

    RecordingSceneInput next;
    overlays.Attach(&next);
    // Attaching sends the stored requests at once, the guide before the camera light, without the
    // setters being called again.
    EXPECT_EQ(next.Paths(Call::Set), (std::vector<std::string>{"/__TavikViewportGuide/Axes", "/__TavikCameraLight"}));
}

} // namespace
} // namespace tavik::hydra
