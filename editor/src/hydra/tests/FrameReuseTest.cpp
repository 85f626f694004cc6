// Render draws a new frame only when something the frame depends on
// changed, through the real libhdTavik at 64 x 64: the renderer's frame
// counter stays still while the panel asks for the same frame again, and
// moves on each kind of change the panel makes.
#include "hydra/tests/EngineTestSupport.h"
#include "hydra/tests/FeedFixtures.h"
#include "usd/Prim.h"

#include <pxr/gf/vec3d.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tavik::hydra {
namespace {

using pxr::SdfPath;
using pxr::TfToken;
using pxr::VtValue;

// Both paths exist in kFixtureStage. The box is selected at the start, so selecting the forest
// later is a real change.
const SdfPath kReusedBox("/World/Box");
const SdfPath kForest("/World/Forest");

// Tests change the fields or the engine, and Frame hands the fields over as a panel would. Settle
// brings the renderer to rest, after which ExpectIdle can show that further equal frames draw
// nothing.
struct FrameReuseTest : ::testing::Test {
    void SetUp() override
    {
        stage = test::OpenFixture(folder.Path(), test::kFixtureStage);
        engine = std::make_unique<TavikHydraEngine>(test::kTavikPlugin, true);
        // Stops here when another renderer was picked, since the frame counter read below belongs
        // to this plug-in.
        ASSERT_EQ(engine->GetCurrentRendererId(), test::kTavikPlugin);
        engine->SetRendererAovs({TfToken("color"), TfToken("primId"), TfToken("depth")});
        params.frame = usd::TimeCode(1.0);
        params.highlightSelection = true;
        engine->SetSelected({kReusedBox});
        SetSize(test::kSize);
        light.intensity = 2.0f;
    }
    void SetSize(int size)
    {
        this->size = size;
        // Both windows cover the whole buffer, [0, 64] in x and y for size 64. Only fields change
        // here; the engine learns of them in the next Frame. The pixel aspect ratio is left as it
        // was.
        framing.displayWindow = pxr::GfRange2f(pxr::GfVec2f(0.0f), pxr::GfVec2f(float(size)));
        framing.dataWindow = pxr::GfRect2i(pxr::GfVec2i(0), size, size);
    }
    // One panel frame: every setter as the viewport calls them, then Render.
    void Frame()
    {
        // Each value is sent again even when it is unchanged. The idle checks rely on this: they
        // show that a setter called with equal values does not cause a new frame.
        engine->SetRenderBufferSize(pxr::GfVec2i(size, size));
        engine->SetFraming(framing);
        engine->SetWindowPolicy(TavikHydraWindowPolicy::MatchVertically);
        engine->SetViewportGuide(500.0, true);
        engine->SetCameraState(view.ComputeViewMatrix(), view.ComputeProjectionMatrix());
        if (lightVisible) {
            engine->SetCameraLight(light, true);
        } else {
            engine->SetCameraLightVisible(false);
        }
        if (!contextLights.empty()) {
            // Hosts of a lighting context hand it over every frame, unchanged.
            engine->SetLightingState(contextLights, TavikHydraSimpleMaterial(), pxr::GfVec4f(0.1f));
        }
        engine->Render(stage.GetPseudoRoot(), params);
    }
    // Frames the renderer recorded, from its statistics.
    int64_t FramesDrawn() const
    {
        const pxr::VtDictionary stats = engine->GetRenderStats();
        const auto found = stats.find("tavikDeferredFrames");
        if (found == stats.end()) {
            // Marks a missing counter, as does the fallback below for another type. Two readings
            // of -1 would compare equal and look idle, so the first test asserts a count above 0
            // before it compares.
            return -1;
        }
        // Counts are published as int64.
        return found->second.IsHolding<int64_t>() ? found->second.UncheckedGet<int64_t>() : -1;
    }
    // Frames until the renderer says its image is final, then one more.
    void Settle()
    {
        // Turns a renderer that never finishes into a failed assertion instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        Frame();
        while (!engine->IsConverged() && std::chrono::steady_clock::now() < deadline) {
            Frame();
        }
        ASSERT_TRUE(engine->IsConverged()) << "the renderer never converged";
        Frame();
    }
    // The counter after `frames` idle frames, which must leave it still.
    void ExpectIdle(int frames, const char* after)
    {
        // Two counters are compared, the renderer's own and the engine's, so a frame counted on
        // either side is noticed.
        const int64_t before = FramesDrawn();
        const uint64_t framesBefore = engine->GetRenderedFrameCount();
        for (int i = 0; i < frames; ++i) {
            Frame();
        }
        EXPECT_EQ(FramesDrawn(), before) << frames << " idle frames after " << after;
        EXPECT_EQ(engine->GetRenderedFrameCount(), framesBefore) << after;
    }
    void SetDefault(const char* attributePath, const VtValue& value)
    {
        // Looks up an opinion already authored in the root layer and creates none, so the path
        // must name an attribute written in the fixture text.
        pxr::SdfAttributeSpecHandle spec = stage.GetRootLayer()->GetAttributeAtPath(SdfPath(attributePath));
        ASSERT_TRUE(spec) << attributePath;
        spec->SetDefaultValue(value);
    }

    // Members are destroyed in reverse order: the engine goes before the stage, and the stage
    // before the folder its files are in.
    testing::TempDirectory folder;
    usd::Stage stage;
    std::unique_ptr<TavikHydraEngine> engine;
    TavikHydraRenderParams params;
    TavikHydraFraming framing;
    TavikHydraCameraLight light;
    bool lightVisible = true;
    TavikHydraSimpleLightVector contextLights;
    pxr::GfFrustum view = test::FrontView();
    int size = test::kSize;
};

TEST_F(FrameReuseTest, AnIdleEngineKeepsTheLastFrameAndItsImage)
{
    // A fatal assertion inside Settle only leaves Settle; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(Settle());
    ASSERT_GT(FramesDrawn(), 0);
    const TavikHydraAovImage before = engine->GetAovTexture(TfToken("color"));
    ASSERT_TRUE(before);
    ExpectIdle(50, "settling");
    const TavikHydraAovImage after = engine->GetAovTexture(TfToken("color"));
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_TRUE(after.pixels == before.pixels) << "the colour AOV changed while nothing did";
}

TEST_F(FrameReuseTest, EachKindOfChangeDrawsOneNewFrame)
{
    struct Change {
        const char* name;
        std::function<void(FrameReuseTest&)> apply;
    };
    // The order counts, because changes add up and are not undone. The framing entry works on the
    // 48-pixel size set before it, and the colour entry indexes the second light that the lighting
    // state added. An entry must also differ from what is then in force, as the time does going
    // from 1 to 5.
    const Change changes[] = {
        {"a stage edit",
         [](FrameReuseTest& t) { t.SetDefault("/World/Box.xformOp:translate", VtValue(pxr::GfVec3d(0.1, 0, 0))); }},
        {"a scene light's edit",
         [](FrameReuseTest& t) { t.SetDefault("/World/Sky.inputs:intensity", VtValue(0.75f)); }},
        {"the time", [](FrameReuseTest& t) { t.params.frame = usd::TimeCode(5.0); }},
        {"the camera", [](FrameReuseTest& t) { t.view = test::FrontView(-1.25, 1.25, -1.25, 1.25); }},
        {"the buffer size and framing", [](FrameReuseTest& t) { t.SetSize(48); }},
        {"the framing alone", [](FrameReuseTest& t) { t.framing.pixelAspectRatio = 2.0f; }},
        {"the selection", [](FrameReuseTest& t) { t.engine->SetSelected({kForest}); }},
        {"the highlight", [](FrameReuseTest& t) { t.params.highlightSelection = false; }},
        {"a renderer setting",
         [](FrameReuseTest& t) { t.engine->SetRendererSetting(TfToken("tavik:enableSSAO"), VtValue(false)); }},
        {"a render parameter", [](FrameReuseTest& t) { t.params.clearColor = pxr::GfVec4f(0.2f, 0.1f, 0.0f, 1.0f); }},
        {"the shown purposes", [](FrameReuseTest& t) { t.params.showGuides = !t.params.showGuides; }},
        {"the camera light", [](FrameReuseTest& t) { t.light.intensity = 3.0f; }},
        {"the camera light hidden", [](FrameReuseTest& t) { t.lightVisible = false; }},
        {"a lighting state, then the same one every frame",
         [](FrameReuseTest& t) { t.contextLights = {TavikHydraSimpleLight(), TavikHydraSimpleLight()}; }},
        {"a lighting-state light's colour",
         [](FrameReuseTest& t) { t.contextLights[1].diffuse = pxr::GfVec4f(0.5f, 0.4f, 0.3f, 1.0f); }},
        {"the AOVs read back",
         [](FrameReuseTest& t) { t.engine->SetRendererAovs({TfToken("color"), TfToken("depth")}); }},
    };
    ASSERT_NO_FATAL_FAILURE(Settle());
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const int64_t before = FramesDrawn();
        change.apply(*this);
        Frame();
        EXPECT_GT(FramesDrawn(), before) << "no frame after " << change.name;
        // A change may start work that takes several frames, so the renderer has to come to rest
        // before the idle check and the next entry's count.
        ASSERT_NO_FATAL_FAILURE(Settle());
        ExpectIdle(3, change.name);
    }
}

TEST_F(FrameReuseTest, DrawsUntilTheMaterialsAndTheAccumulationAreDone)
{
    // The fixture's materials compile in the background: every frame asked
    // for while they are pending is drawn, so the finished ones show.
    Frame();
    int pendingFrames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!engine->IsConverged() && std::chrono::steady_clock::now() < deadline) {
        const int64_t before = FramesDrawn();
        Frame();
        // Exactly one per call: materials still compiling must neither hold a frame back nor cause
        // extra ones.
        EXPECT_EQ(FramesDrawn(), before + 1) << "a frame while materials were pending was skipped";
        ++pendingFrames;
    }
    ASSERT_TRUE(engine->IsConverged());
    Frame();
    ExpectIdle(10, "the materials finished");

    // Temporal accumulation runs for a bounded number of frames, then stops.
    engine->SetRendererSetting(TfToken("tavik:enableTAA"), VtValue(true));
    // Read before the first frame with the setting on, so that frame is included in the
    // difference.
    const int64_t start = FramesDrawn();
    int64_t last = start;
    int still = 0;
    // Ends after five calls in a row without a new frame, or after 200 calls. If 16 frames were
    // drawn, calls 17 to 21 would raise `still` to 5 and the difference would be 16. Accumulation
    // that never stops would reach 200 and fail the limit of 70.
    for (int i = 0; i < 200 && still < 5; ++i) {
        Frame();
        const int64_t now = FramesDrawn();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    EXPECT_GT(last - start, 8) << "accumulation stopped too early";
    EXPECT_LE(last - start, 70) << "accumulation never settled";
    ExpectIdle(20, "the accumulation settled");
}

} // namespace
} // namespace tavik::hydra
