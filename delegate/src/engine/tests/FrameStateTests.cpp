// Frame rules without a device: target-set reuse, shadow-map sizes, the
// shadow-map key, timer arithmetic, and the temporal accumulation key,
// counter and jitter.

#include "FramePasses.h"
#include "FrameTargets.h"
#include "FrameTimers.h"
#include "ShadowMapKey.h"
#include "TaaAccumulation.h"

#include "vynengine/Frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace vynengine {
namespace {

// Turns a plain number into a Vulkan handle. Such handles can be stored and compared, but must not
// be passed to a Vulkan call, because no object stands behind them.
VkImage FakeImage(uintptr_t value) { return reinterpret_cast<VkImage>(value); }
VkImageView FakeView(uintptr_t value) { return reinterpret_cast<VkImageView>(value); }

// Fills all four outputs with the same size but with a distinct image and view each, such as image
// 0x1002 and view 0x2002 for output 2. A repeated call yields the same handles, so two requests of
// equal size differ in nothing, and a test can alter a single item.
FrameRequest RequestOf(uint32_t width, uint32_t height)
{
    FrameRequest request;
    for (uint32_t i = 0; i < 4; ++i) {
        request.outputs[i].image = FakeImage(0x1000 + i);
        request.outputs[i].view = FakeView(0x2000 + i);
        request.outputs[i].width = width;
        request.outputs[i].height = height;
    }
    // Only output 1 is given the depth format; the other three keep the default of the request.
    request.outputs[1].format = VK_FORMAT_D32_SFLOAT;
    return request;
}

// The pairs sit on both sides of each step: 1 and 2, 12 and 13, 48 and 49 layers. Zero layers
// still give a size of 1 rather than 0. Halving the edge at 13 layers keeps memory level: 12
// layers of 2048 squared and 48 layers of 1024 squared are both 50,331,648 texels.
TEST(FrameTargets, ShadowMapSizeFallsAsLayersGrow)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1},     {1, 4096},  {2, 2048}, {12, 2048},
                                                   {13, 1024}, {48, 1024}, {49, 512}, {400, 512}};
    for (const auto& [layers, size] : cases) {
        EXPECT_EQ(ShadowMapSize(layers), size) << layers << " layers";
    }
}

// One identity is built up front, then each row builds another with a single difference and asks
// whether the built set still serves. Going from mode 1 to mode 2 needs no new targets, while a
// changed handle, size, layer count or pointer does.
TEST(FrameTargets, ReuseNeedsEveryIdentityItem)
{
    const FrameRequest request = RequestOf(64, 64);
    // Only the addresses of these locals count. Both environments hold 0, yet the row with the
    // other one must not fit.
    int environment = 0;
    int otherEnvironment = 0;
    int history = 0;
    // The pipeline pointer is an invented address as well, so the identity may compare it but must
    // never read through it.
    const auto display = reinterpret_cast<const vyncore::Pipeline*>(0x10);
    const TargetIdentity built = FrameTargetIdentity(request, 2, 1, 2, &environment, display, &history);
    EXPECT_EQ(built.shadowLayers, 2u);
    EXPECT_EQ(built.shadowMapSize, 2048u);
    // In mode 1 the ray-traced width is 1 although the outputs are 64 wide, so a set built for
    // shadow maps cannot serve the ray-traced row.
    EXPECT_EQ(built.rayTracedWidth, 1u);

    struct Case {
        const char* what;
        // The rows capture the locals above by reference and build their identity when called, so
        // they must run while those locals are alive.
        std::function<TargetIdentity()> needed;
        bool fits;
    };
    const Case cases[] = {
        {"same inputs", [&] { return FrameTargetIdentity(request, 2, 1, 2, &environment, display, &history); },
         true},
        {"PCSS instead of PCF", [&] { return FrameTargetIdentity(request, 2, 2, 2, &environment, display, &history); },
         true},
        {"ray traced", [&] { return FrameTargetIdentity(request, 0, 3, 2, &environment, display, &history); },
         false},
        {"one pixel wider",
         [&] {
             FrameRequest wider = RequestOf(65, 64);
             return FrameTargetIdentity(wider, 2, 1, 2, &environment, display, &history);
         },
         false},
        {"swapped output image",
         [&] {
             // The same handles are present, only in other slots, so outputs have to be compared
             // slot by slot and not as a group.
             FrameRequest swapped = request;
             std::swap(swapped.outputs[2].image, swapped.outputs[3].image);
             return FrameTargetIdentity(swapped, 2, 1, 2, &environment, display, &history);
         },
         false},
        {"new view of the same image",
         [&] {
             // The image handle stays equal here. A comparison of images alone would keep a set
             // that was built on the old view.
             FrameRequest recycled = request;
             recycled.outputs[2].view = FakeView(0x3000);
             return FrameTargetIdentity(recycled, 2, 1, 2, &environment, display, &history);
         },
         false},
        {"more shadow layers",
         [&] { return FrameTargetIdentity(request, 3, 1, 3, &environment, display, &history); }, false},
        {"other environment",
         [&] { return FrameTargetIdentity(request, 2, 1, 2, &otherEnvironment, display, &history); }, false},
        {"other display pipeline",
         [&] {
             return FrameTargetIdentity(request, 2, 1, 2, &environment,
                                        reinterpret_cast<const vyncore::Pipeline*>(0x20), &history);
         },
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TargetSetFits(built, c.needed(), false), c.fits) << c.what;
    }
}

// The same history pointer goes into every identity here, so the outcome depends on enableTAA and
// on the last argument of TargetSetFits. The rule is one-sided: a set built without TAA does not
// fit once TAA is on and a history exists, but a set built with TAA still serves a frame without
// it.
TEST(FrameTargets, TaaHistoryCountsOnlyWithTaa)
{
    FrameRequest request = RequestOf(32, 32);
    int history = 0;
    const TargetIdentity withoutTaa = FrameTargetIdentity(request, 0, 0, 0, nullptr, nullptr, &history);
    request.enableTAA = true;
    const TargetIdentity withTaa = FrameTargetIdentity(request, 0, 0, 0, nullptr, nullptr, &history);
    EXPECT_FALSE(TargetSetFits(withoutTaa, withTaa, true)) << "switching TAA on while a history exists rebuilds";
    EXPECT_TRUE(TargetSetFits(withTaa, FrameTargetIdentity(RequestOf(32, 32), 0, 0, 0, nullptr, nullptr, &history),
                              false));
}

// Every input of the shadow draws is in the key; the camera only where the
// draws read it (clip planes, materials that shade their shadows).
TEST(ShadowMapKey, EveryInputOfTheShadowDrawsRedrawsAndTheCameraAloneDoesNot)
{
    // Holds everything one key is made from, so that a row can change one input and leave the rest
    // alone. Key() reads the present values on each call.
    struct Inputs {
        std::unique_ptr<FrameUniforms> data = std::make_unique<FrameUniforms>();
        FrameRequest request = RequestOf(64, 32);
        TaaSceneState scene;
        uint32_t layers = 1;
        int32_t mode = 1;
        bool materialShadows = false;
        ShadowMapKey Key() const
        {
            return MakeShadowMapKey(*data, 1, layers, mode, scene, request, materialShadows);
        }
    };
    // Column 3 of a glm matrix is the translation, so this shifts the view along x without turning
    // it.
    const auto moveCamera = [](Inputs& in) { in.request.view[3][0] += 0.5f; };
    struct Case {
        const char* what;
        // Runs ahead of the first key and so sets up a condition both keys share, such as a clip
        // plane that is already there. Rows that need none leave it empty.
        std::function<void(Inputs&)> before; // applied to both frames
        std::function<void(Inputs&)> change;
        bool redraw;
    };
    // Camera rows come as contrasts: the same move is ignored on its own but redraws under a clip
    // plane or with materials that shade their shadows. Turning in place changes only the rotation
    // part of the view, which does not redraw. The NaN row changes nothing and still redraws,
    // because NaN is unequal to itself; a bytewise comparison would report equal keys there.
    const Case cases[] = {
        {"nothing", {}, [](Inputs&) {}, false},
        {"camera moved", {}, moveCamera, false},
        {"light matrix", {}, [](Inputs& in) { in.data->lights[0].shadowMatrices[0][5] += 0.1f; }, true},
        {"light filter", {}, [](Inputs& in) { in.data->lights[0].shadowParams[3] = 1.0f; }, true},
        {"layers", {}, [](Inputs& in) { in.layers = 2; }, true},
        {"mode", {}, [](Inputs& in) { in.mode = 2; }, true},
        {"prim moved", {}, [](Inputs& in) { in.scene.sceneGeneration += 1; }, true},
        {"mesh filter", {}, [](Inputs& in) { in.request.meshPaths.insert("/a"); }, true},
        {"cull style", {}, [](Inputs& in) { in.request.cullStyle = CullStyle::Back; }, true},
        {"clip plane added", {}, [](Inputs& in) { in.request.clipPlanes.push_back({1.0f, 0.0f, 0.0f, 0.5f}); }, true},
        {"clip plane moved", [](Inputs& in) { in.request.clipPlanes.push_back({1.0f, 0.0f, 0.0f, 0.5f}); },
         [](Inputs& in) { in.request.clipPlanes[0].w = 0.25f; }, true},
        {"camera moved under a clip plane", [](Inputs& in) { in.request.clipPlanes.push_back({1.0f, 0.0f, 0.0f, 0.5f}); },
         moveCamera, true},
        {"a ninth clip plane, never applied",
         [](Inputs& in) { in.request.clipPlanes.assign(kMaxClipPlanes, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)); },
         [](Inputs& in) { in.request.clipPlanes.push_back({1.0f, 0.0f, 0.0f, -5.0f}); }, false},
        {"camera moved, materials shade their shadows", [](Inputs& in) { in.materialShadows = true; }, moveCamera,
         true},
        {"camera turned in place, materials shade their shadows", [](Inputs& in) { in.materialShadows = true; },
         [](Inputs& in) { in.request.view[0][1] = 0.5f; in.request.view[1][0] = -0.5f; }, false},
        {"NaN in a light", [](Inputs& in) { in.data->lights[0].shadowParams[0] = std::nanf(""); }, [](Inputs&) {},
         true},
    };
    for (const Case& c : cases) {
        Inputs in;
        // Every case starts from an all-zero uniform block, so only the row's own steps can
        // separate the two keys.
        std::memset(in.data.get(), 0, sizeof(FrameUniforms));
        // Calling an empty std::function throws, hence the check.
        if (c.before) {
            c.before(in);
        }
        // This key is compared after the inputs have been changed in place, so it has to hold
        // copies of them and not references.
        const ShadowMapKey drawn = in.Key();
        c.change(in);
        EXPECT_EQ(!SameShadowMaps(drawn, in.Key()), c.redraw) << c.what;
    }
}

// The span is the difference of the two ticks modulo the valid bits, times the period. With 36
// bits, a start 100 ticks before the wrap and an end at 400 give 500 ticks, or 0.0005 ms at 1 ns.
// In the 64-bit wrap, max - 9 to 10 is 20 ticks. A period of 0.5 ns turns 2,000,000 ticks into 1
// ms.
TEST(FrameTimers, SpansAreMaskedToTheValidBits)
{
    struct Case {
        uint64_t start, end;
        uint32_t bits;
        double periodNs, ms;
    };
    const uint64_t wrap36 = (uint64_t{1} << 36);
    const Case cases[] = {
        {1000, 3000, 64, 1.0, 0.002},
        {0, 2'000'000, 64, 0.5, 1.0},
        {wrap36 - 100, 400, 36, 1.0, 0.0005}, // counter wrapped between start and end
        {std::numeric_limits<uint64_t>::max() - 9, 10, 64, 1.0, 0.00002},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(TimestampSpanMs(c.start, c.end, c.bits, c.periodNs), c.ms, 1e-12) << c.start << " " << c.end;
    }
    EXPECT_STREQ(FrameTimerStatistic(FrameTimer::DirectLighting), "directLightingGpuMs");
    EXPECT_STREQ(FrameTimerStatistic(FrameTimer::Taa), "taaGpuMs");
}

// Carries the accumulation from frame to frame, as a renderer would, while tests edit the request
// or scene in between. Each Frame() call plans against that state and then commits, so the order
// of calls decides the sample count.
struct TaaTest : ::testing::Test {
    TaaAccumulation accumulation;
    FrameRequest request = RequestOf(64, 32);
    TaaSceneState scene;
    uint32_t frameCounter = 0;

    void SetUp() override
    {
        request.enableTAA = true;
        request.cameraPath = "/cam";
        accumulation.history = std::make_shared<TaaHistory>();
    }
    // Planning takes the current counter and then advances it, also for frames that do not
    // resolve.
    TaaFrame Frame()
    {
        TaaFrame frame = PlanTaaFrame(accumulation, request, scene, frameCounter++);
        // The copy must be made before the commit, which is handed the frame as an rvalue and may
        // empty it.
        TaaFrame copy = frame;
        CommitTaaFrame(accumulation, std::move(frame), request);
        return copy;
    }
};

// An unchanged scene takes samples 0 to 64, one per frame, and then stops resolving.
TEST_F(TaaTest, StillFramesConvergeAfterSixtyFiveResolves)
{
    int resolves = 0;
    TaaFrame frame;
    for (int i = 0; i < 65; ++i) {
        frame = Frame();
        resolves += frame.resolves ? 1 : 0;
        EXPECT_FALSE(frame.converged) << i;
        // samples counts the frames gathered before this one, so the first frame reports 0 and the
        // last resolving one 64.
        EXPECT_EQ(frame.samples, static_cast<uint32_t>(i)) << i;
    }
    EXPECT_EQ(resolves, 65);
    // The last resolved image was written at index writeIndex ^ 1 before the flip.
    const uint32_t lastWritten = accumulation.writeIndex ^ 1u;
    frame = Frame();
    EXPECT_TRUE(frame.converged);
    EXPECT_FALSE(frame.resolves);
    EXPECT_EQ(frame.jitter, glm::vec2(0.0f));
    // A converged frame writes nothing, so it must show the image written last. Using writeIndex
    // itself would show the older of the two.
    EXPECT_EQ(frame.displayIndex, lastWritten);
    // The count stays at 65 instead of growing with each further still frame.
    EXPECT_EQ(Frame().samples, 65u) << "stays converged";
}

// A restart ignores the history, so its weight is 0, and the second frame mixes both halves
// equally. Both weights fit samples / (samples + 1): 0 / 1 and 1 / 2.
TEST_F(TaaTest, MatchedFramesWalkTheLongSequenceAndRestartsTheShortOne)
{
    const TaaFrame first = Frame();
    EXPECT_FALSE(first.keyMatched);
    EXPECT_EQ(first.blendWeight, 0.0f);
    const glm::vec2 h0 = TaaHalton(0, 8);
    // The Halton offset is in pixels around the centre, and clip space is 2 units wide, so it is
    // scaled by 2 / size. For the second frame, x is 2 * -0.25 / 64 = -0.0078125.
    EXPECT_FLOAT_EQ(first.jitter.x, 2.0f * h0.x / 64.0f);
    EXPECT_FLOAT_EQ(first.jitter.y, 2.0f * h0.y / 32.0f);
    const TaaFrame second = Frame();
    EXPECT_TRUE(second.keyMatched);
    EXPECT_EQ(second.samples, 1u);
    EXPECT_FLOAT_EQ(second.blendWeight, 0.5f);
    // A matched frame draws from the period of 64, whereas the restart above used the period of 8.
    const glm::vec2 h1 = TaaHalton(1, 64);
    EXPECT_FLOAT_EQ(second.jitter.x, 2.0f * h1.x / 64.0f);
    // Index 1 of period 64 reads the Halton point of 2: (1/4, 2/3).
    EXPECT_FLOAT_EQ(h1.x, -0.25f);
    // Subtracting 0.5 centres the point on the pixel, which makes 2/3 about 0.1667.
    EXPECT_NEAR(h1.y, 2.0f / 3.0f - 0.5f, 1e-6f);
    EXPECT_EQ(TaaHalton(64, 64), TaaHalton(0, 64)) << "period wraps";
}

// Every change that alters the image restarts the count, including the
// transform, pose and light steps that leave the full-sync versions alone.
TEST_F(TaaTest, EveryImageChangeRestarts)
{
    struct Case {
        const char* what;
        std::function<void(TaaTest&)> change;
    };
    // The camera row moves by only 1e-6, so the key must compare exactly: a tolerance would blend
    // slightly different views together.
    const Case cases[] = {
        {"camera moved", [](TaaTest& t) { t.request.view[3][0] += 1e-6f; }},
        {"prim moved (transform step)", [](TaaTest& t) { t.scene.sceneGeneration += 1; }},
        {"pose changed", [](TaaTest& t) { t.scene.poseVersion += 1; }},
        {"light changed", [](TaaTest& t) { t.scene.syncedLightsVersion += 1; }},
        {"full sync", [](TaaTest& t) { t.scene.meshesVersion += 1; }},
        {"texture loaded", [](TaaTest& t) { t.scene.textureLoads += 1.0; }},
        {"shader compiled", [](TaaTest& t) { t.scene.appliedShaderCompiles += 1; }},
        {"shadow mode", [](TaaTest& t) { t.request.shadowMode = 2; }},
        {"mesh filter", [](TaaTest& t) { t.request.meshPaths.insert("/a"); }},
        {"host clear depth", [](TaaTest& t) {
             // Only the flag is set and the depth value stays, so the flag itself has to be part
             // of the key.
             t.request.hasHostClearDepth = true;
         }},
        {"NaN clear depth", [](TaaTest& t) { t.request.clearDepth = std::nanf(""); }},
        {"draw style", [](TaaTest& t) { t.request.look.style = SurfaceStyle::Wire; }},
        {"flat shading", [](TaaTest& t) { t.request.look.flatGeneratedNormals = true; }},
        {"lighting", [](TaaTest& t) { t.request.look.lighting = false; }},
        {"override colour", [](TaaTest& t) { t.request.look.overrideColor.a = 0.5f; }},
        {"wire colour", [](TaaTest& t) { t.request.look.wireframeColor.r = 1.0f; }},
        {"alpha threshold", [](TaaTest& t) { t.request.look.alphaThreshold = 0.1f; }},
        {"clip plane", [](TaaTest& t) { t.request.clipPlanes.push_back(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f)); }},
        {"box", [](TaaTest& t) { t.request.boxes.push_back(FrameBox{}); }},
        {"box colour", [](TaaTest& t) { t.request.boxColor.g = 1.0f; }},
        {"dash size", [](TaaTest& t) { t.request.boxDashSize = 4.0f; }},
        {"cull style", [](TaaTest& t) { t.request.cullStyle = CullStyle::Back; }},
        {"selection colour", [](TaaTest& t) { t.request.selectionColor.b = 1.0f; }},
    };
    for (const Case& c : cases) {
        TaaTest& t = *this;
        // Accumulation, request and scene are rebuilt for each row so that an earlier change
        // cannot cause this restart. The frame counter runs on, so a restart may not rely on it
        // being 0.
        t.accumulation = {};
        t.accumulation.history = std::make_shared<TaaHistory>();
        t.request = RequestOf(64, 32);
        t.request.enableTAA = true;
        t.scene = {};
        for (int i = 0; i < 4; ++i) {
            Frame();
        }
        // Four frames carry counts 0 to 3. This confirms that accumulation was under way, since
        // otherwise a count of 0 after the change would prove nothing.
        ASSERT_EQ(accumulation.samples, 3u) << c.what;
        c.change(t);
        const TaaFrame changed = Frame();
        EXPECT_FALSE(changed.keyMatched) << c.what;
        EXPECT_EQ(changed.samples, 0u) << c.what;
        EXPECT_EQ(changed.blendWeight, 0.0f) << c.what;
    }
}

// A NaN in the key costs a restart on every frame but never reuses a stale image. Once the value
// is finite again, one frame restarts and the next matches.
TEST_F(TaaTest, NaNKeyNeverMatchesAndOffFrameInvalidatesHistory)
{
    request.metersPerUnit = std::nanf("");
    Frame();
    EXPECT_FALSE(Frame().keyMatched);

    request.metersPerUnit = 1.0f;
    Frame();
    EXPECT_TRUE(Frame().keyMatched);
    // A frame drawn without TAA leaves no usable history behind. The frame after it has the same
    // inputs as the last matched one, yet it must start again at 0.
    request.enableTAA = false;
    const TaaFrame off = Frame();
    EXPECT_FALSE(off.resolves);
    EXPECT_EQ(off.jitter, glm::vec2(0.0f));
    EXPECT_EQ(off.taaFrame, 0.0f);
    request.enableTAA = true;
    const TaaFrame back = Frame();
    EXPECT_FALSE(back.reuse);
    EXPECT_EQ(back.samples, 0u);
}

// Planning may only read the accumulation; the commit alone advances it. A planned frame that is
// dropped therefore leaves the count and the write index as they were, and the next frame still
// matches.
TEST_F(TaaTest, AnUncommittedFrameChangesNothing)
{
    Frame();
    Frame();
    const uint32_t samples = accumulation.samples;
    const uint32_t writeIndex = accumulation.writeIndex;
    (void)PlanTaaFrame(accumulation, request, scene, frameCounter);
    EXPECT_EQ(accumulation.samples, samples);
    EXPECT_EQ(accumulation.writeIndex, writeIndex);
    EXPECT_TRUE(Frame().keyMatched);
}

// Each of a box's twelve edges once, along one axis of its own space, in world space.
TEST(FrameBoxes, EdgesOfATransformedBox)
{
    FrameBox box;
    box.min = glm::vec3(-1.0f, -2.0f, -3.0f);
    box.max = glm::vec3(1.0f, 2.0f, 3.0f);
    // The transform only shifts the box by 10 along x, which the loop subtracts again to get back
    // to the box's own space.
    box.transform[3] = glm::vec4(10.0f, 0.0f, 0.0f, 1.0f);
    const std::vector<glm::vec3> vertices = BoxEdgeVertices(box);
    // Twelve edges with two ends each. This has to stop the test on failure, as the loop reads
    // vertices in pairs.
    ASSERT_EQ(vertices.size(), 24u);
    int perAxis[3] = {0, 0, 0};
    // Arrays are used because std::set needs an ordering, which glm::vec3 does not provide.
    std::set<std::pair<std::array<float, 3>, std::array<float, 3>>> edges;
    for (size_t i = 0; i < vertices.size(); i += 2) {
        const glm::vec3 a = vertices[i] - glm::vec3(10.0f, 0.0f, 0.0f);
        const glm::vec3 b = vertices[i + 1] - glm::vec3(10.0f, 0.0f, 0.0f);
        int changed = 0;
        for (int axis = 0; axis < 3; ++axis) {
            // The box is symmetric about its origin, so each corner coordinate has the magnitude
            // of max. Exact comparison works because these small whole numbers are exact in a
            // float.
            EXPECT_TRUE(std::abs(a[axis]) == box.max[axis] && std::abs(b[axis]) == box.max[axis]);
            if (a[axis] != b[axis]) {
                ++changed;
                ++perAxis[axis];
            }
        }
        // Two ends that differ on one axis form an edge; two axes would be a face diagonal and
        // none a point. Four edges per axis make up the twelve.
        EXPECT_EQ(changed, 1) << "edge " << i / 2;
        edges.insert({{a.x, a.y, a.z}, {b.x, b.y, b.z}});
    }
    EXPECT_EQ(edges.size(), 12u);
    EXPECT_EQ(perAxis[0], 4);
    EXPECT_EQ(perAxis[1], 4);
    EXPECT_EQ(perAxis[2], 4);
}

} // namespace
} // namespace vynengine
