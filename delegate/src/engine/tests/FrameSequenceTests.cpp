// Frames that depend on earlier ones, on the software device: temporal
// accumulation (convergence, restarts), the rollback of a frame that
// throws after recording began, a dome light, and a skinned strip.

#include "FakeMaterialSystem.h"
#include "FrameOutputs.h"
#include "FrameScene.h"
#include "RendererImpl.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace vynengine {
namespace {

using namespace testing;

struct FrameSequenceTest : ::testing::Test, FrameSceneFixture {
    // Staged copies, as on a device whose memory the host cannot see: the
    // frames record the copies a sync leaves.
    FrameSequenceTest() : FrameSceneFixture([](RendererCreateInfo& info) { info.directBufferWrites = false; }) {}
    Renderer::Impl& State() { return renderer->State(); }
    double Stat(const char* name) const
    {
        const auto stats = renderer->GetStats();
        const auto found = stats.find(name);
        return found == stats.end() ? 0.0 : found->second;
    }
    // Frame indices 0, 1, 0, 1 ... as the adapter records them.
    uint32_t next = 0;
    FrameImages Next(const FrameRequest& request)
    {
        const uint32_t index = next;
        next ^= 1u;
        return Render(request, index);
    }
    void NextOnly(const FrameRequest& request)
    {
        const uint32_t index = next;
        next ^= 1u;
        RenderOnly(request, index);
    }
    // The scene becomes the skinned strip alone (FrameScene.h).
    void UseSkinnedStrip(float lift)
    {
        scene.meshes.clear();
        AddSkinnedStrip(scene, lift);
    }
    void Lift(float lift) { LiftSkinnedStrip(scene, lift); }
    FrameRequest StripRequest() const
    {
        FrameRequest request = Request();
        request.meshPaths = {"/strip"};
        return request;
    }
    // Where the raised right end shows, and where it was in the rest pose.
    glm::ivec2 Raised(const FrameRequest& request) const { return PixelOf(request, {1.4f, 2.0f, 1.5f}); }
    glm::ivec2 Rest(const FrameRequest& request) const { return PixelOf(request, {1.4f, 0.7f, 1.5f}); }
};

// 65 resolves converge a still image; the 66th frame only shows the history.
// A moved prim restarts, so the image follows the move; so does the camera.
TEST_F(FrameSequenceTest, TaaConvergesAndRestartsOnMoves)
{
    renderer->Sync(scene, provider);
    FrameRequest request = Request();
    request.enableTAA = true;
    const FrameImages first = Next(request);
    for (int frame = 1; frame < 65; ++frame) {
        NextOnly(request);
    }
    EXPECT_EQ(Stat("taaPasses"), 65.0);
    EXPECT_EQ(Stat("taaConverged"), 0.0);
    const FrameImages converged = Next(request);
    EXPECT_EQ(Stat("taaPasses"), 65.0) << "a converged frame does not resolve";
    EXPECT_EQ(Stat("taaConverged"), 1.0);
    EXPECT_LT(CompareImages(converged.color, first.color).mean, 4.0) << "accumulation keeps the image";
    EXPECT_EQ(Next(request).color, converged.color) << "converged frames keep showing the same history";

    // Move the box by a transform-only sync.
    const glm::ivec2 oldBox = PixelOf(request, {-0.8f, 0.5f, 0.5f});
    ASSERT_EQ(converged.Prim(oldBox.x, oldBox.y), kBoxPrim);
    const glm::vec4 boxColor = converged.Color(oldBox.x, oldBox.y);
    scene.meshes["/box"].transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -2.0f));
    scene.transformsVersion += 1;
    renderer->Sync(scene, provider);
    const FrameImages moved = Next(request);
    EXPECT_EQ(Stat("taaConverged"), 0.0);
    EXPECT_EQ(Stat("taaPasses"), 66.0);
    EXPECT_EQ(State().taa.samples, 0u) << "the move restarted the accumulation";
    EXPECT_NE(moved.Prim(oldBox.x, oldBox.y), kBoxPrim);
    EXPECT_NE(moved.Color(oldBox.x, oldBox.y), boxColor) << "the shown image follows the move";

    for (int frame = 0; frame < 3; ++frame) {
        NextOnly(request);
    }
    EXPECT_EQ(State().taa.samples, 3u);
    request.view = glm::translate(request.view, glm::vec3(0.01f, 0.0f, 0.0f));
    NextOnly(request);
    EXPECT_EQ(State().taa.samples, 0u) << "a camera move restarts";

    for (int frame = 0; frame < 3; ++frame) {
        NextOnly(request);
    }
    ASSERT_EQ(State().taa.samples, 3u);
    scene.lights["/sun"].intensity *= 2.0f;
    scene.lightsVersion += 1;
    renderer->Sync(scene, provider);
    NextOnly(request);
    EXPECT_EQ(State().taa.samples, 0u) << "a light change (the light step alone) restarts";
}

// A failure after the first recorded command commits nothing: the next
// frame records the BRDF table, the environment and the queued uploads
// again, and draws the meshes whose vertex data those uploads carry.
TEST_F(FrameSequenceTest, AFrameThatThrowsCommitsNothing)
{
    renderer->Sync(scene, provider);
    ASSERT_TRUE(State().uploads->HasPendingCopies()) << "the sync's copies wait for the first frame";
    FrameRequest request = Request();
    request.enableTAA = true;
    const double copiedBefore = Stat("bufferCopyBytes");
    for (const char* failingStep : {"copies", "targets", "lighting", "display"}) {
        State().frameFailureHook = [failingStep](const char* step) {
            if (std::string(step) == failingStep) {
                throw std::runtime_error("injected");
            }
        };
        EXPECT_THROW(RenderOnly(request, 0), std::runtime_error) << failingStep;
        EXPECT_TRUE(State().uploads->HasPendingCopies()) << failingStep;
        EXPECT_FALSE(State().brdfLutReady) << failingStep;
        EXPECT_FALSE(State().taa.history) << failingStep;
        EXPECT_FALSE(State().taa.historyValid) << failingStep;
        EXPECT_FALSE(State().frameSlots[0]->targets) << failingStep;
        EXPECT_FALSE(State().frameSlots[0]->bindless) << failingStep;
        EXPECT_FALSE(State().hasLastCamera) << failingStep;
        EXPECT_EQ(State().frameCounter, 0u) << failingStep;
        ASSERT_TRUE(State().defaultEnvironment) << failingStep;
        EXPECT_FALSE(State().defaultEnvironment->recorded) << failingStep;
        EXPECT_EQ(Stat("deferredFrames"), 0.0) << failingStep;
        EXPECT_EQ(Stat("bufferCopyBytes"), copiedBefore) << failingStep << ": nothing was copied";
    }
    State().frameFailureHook = nullptr;
    const FrameImages images = Render(request, 0);
    EXPECT_FALSE(State().uploads->HasPendingCopies());
    EXPECT_TRUE(State().brdfLutReady);
    EXPECT_EQ(State().taa.writeIndex, 1u);
    const glm::ivec2 box = PixelOf(request, {-0.8f, 0.5f, 0.5f});
    EXPECT_EQ(images.Prim(box.x, box.y), kBoxPrim);
    const FrameImages reference = Render(Request(), 1);
    EXPECT_LT(CompareImages(images.color, reference.color).mean, 4.0);

    // A later failure keeps the accumulation where the last good frame left it.
    const uint32_t samples = State().taa.samples;
    const uint32_t writeIndex = State().taa.writeIndex;
    State().frameFailureHook = [](const char* step) {
        if (std::string(step) == "display") {
            throw std::runtime_error("injected");
        }
    };
    EXPECT_THROW(RenderOnly(request, 0), std::runtime_error);
    EXPECT_EQ(State().taa.samples, samples);
    EXPECT_EQ(State().taa.writeIndex, writeIndex);
    State().frameFailureHook = nullptr;
    RenderOnly(request, 0);
}

// A 64 x 32 dome: its sky shows behind the scene and its one bright texel
// becomes the frame's distant light, pointing where that texel looks.
TEST_F(FrameSequenceTest, DomeShowsInTheBackgroundAndLightsLikeItsSun)
{
    constexpr uint32_t kWidth = 64, kHeight = 32, kSunColumn = 40, kSunRow = 6;
    provider.decode = [](const SceneTextureBinding& binding, int) {
        DecodedImage image;
        if (binding.file != "sky.hdr") {
            return image;
        }
        image.width = kWidth;
        image.height = kHeight;
        image.isFloat = true;
        image.rgba32f.resize(kWidth * kHeight * 4);
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
            const float sky[4] = {0.1f, 0.2f, 0.6f, 1.0f};
            std::copy(sky, sky + 4, &image.rgba32f[i * 4]);
        }
        float* sun = &image.rgba32f[(kSunRow * kWidth + kSunColumn) * 4];
        sun[0] = sun[1] = sun[2] = 5000.0f;
        return image;
    };
    scene.lights.clear();
    SceneLight& dome = scene.lights["/dome"];
    dome.kind = 2;
    dome.texture.file = "sky.hdr";
    scene.lightsVersion += 1;
    renderer->Sync(scene, provider);

    FrameRequest request = Request();
    request.domeBackground = true;
    const FrameImages images = Next(request);
    ASSERT_EQ(images.Prim(2, 2), kClearPrim);
    const glm::vec4 background = images.Color(2, 2);
    EXPECT_GT(background.b, background.r + 40.0f) << "the blue sky, not the clear colour";
    EXPECT_GT(background.b, 120.0f);

    ASSERT_EQ(State().environments.size(), 1u);
    const auto& lights = State().environments.begin()->second->lights;
    ASSERT_FALSE(lights.empty());
    const float pi = 3.14159265358979f;
    const float t = (kSunRow + 0.5f) / kHeight * pi;
    const float p = (kSunColumn + 0.5f) / kWidth * 2.0f * pi - pi / 2.0f;
    const glm::vec3 texel(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p));
    const glm::vec3 found(lights[0].direction[0], lights[0].direction[1], lights[0].direction[2]);
    EXPECT_GT(glm::dot(glm::normalize(found), texel), 0.99f);
    EXPECT_GE(Stat("activeLights"), 1.0) << "the dome's sun lights the frame";

    request.domeBackground = false;
    const FrameImages cleared = Next(request);
    EXPECT_NEAR(cleared.Color(2, 2).b, 89.0f, 3.0f) << "without the dome background: the clear colour";
}

// A lat-long dome of eight regions (four quarters of longitude, upper and
// lower half), each its own colour: the background seen along a direction
// shows the region that direction names (row 0 is +Y, u = 0 looks along
// -Z, u = 0.25 along +X), and turning the dome turns the regions with it.
// Each view's 64 x 64 frame is saved as an image.
TEST_F(FrameSequenceTest, DomeTextureRegionsLieWhereTheirDirectionsSay)
{
    constexpr uint32_t kWidth = 8, kHeight = 4;
    const float pi = 3.14159265358979f;
    // Region of longitude quarter q (u in [q / 4, (q + 1) / 4)) and half h
    // (0 upper): red for odd q, green for q >= 2, blue for the upper half.
    const auto regionColour = [](uint32_t q, uint32_t h) {
        return glm::vec3(q & 1u ? 1.0f : 0.0f, q >= 2 ? 1.0f : 0.0f, h == 0 ? 1.0f : 0.0f);
    };
    provider.decode = [&](const SceneTextureBinding& binding, int) {
        DecodedImage image;
        if (binding.file != "regions.hdr") {
            return image;
        }
        image.width = kWidth;
        image.height = kHeight;
        image.isFloat = true;
        for (uint32_t row = 0; row < kHeight; ++row) {
            for (uint32_t column = 0; column < kWidth; ++column) {
                const glm::vec3 c = regionColour(column / 2, row / 2) + glm::vec3(0.05f);
                image.rgba32f.insert(image.rgba32f.end(), {c.r, c.g, c.b, 1.0f});
            }
        }
        return image;
    };
    struct Case {
        const char* name;
        glm::mat4 domeToWorld;
    };
    const Case cases[] = {
        {"as authored", glm::mat4(1.0f)},
        {"turned a quarter about +Y", glm::rotate(glm::mat4(1.0f), pi / 2.0f, glm::vec3(0, 1, 0))},
    };
    for (const Case& c : cases) {
        scene.lights.clear();
        SceneLight& dome = scene.lights["/dome"];
        dome.kind = 2;
        dome.texture.file = "regions.hdr";
        dome.transform = c.domeToWorld;
        scene.lightsVersion += 1;
        renderer->Sync(scene, provider);
        for (uint32_t q = 0; q < 4; ++q) {
            for (uint32_t h = 0; h < 2; ++h) {
                const std::string name = std::string(c.name) + ", quarter " + std::to_string(q) + ", half " +
                                         std::to_string(h);
                SCOPED_TRACE(name);
                // The middle of the region, in the dome's frame, then the world's.
                const float p = (q + 0.5f) / 4.0f * 2.0f * pi - pi / 2.0f;
                const float t = (h == 0 ? 0.25f : 0.75f) * pi;
                const glm::vec3 local(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p));
                const glm::vec3 along = glm::vec3(c.domeToWorld * glm::vec4(local, 0.0f));

                FrameRequest request = Request();
                request.meshPaths.clear();
                request.domeBackground = true;
                request.cameraPosition = glm::vec3(0.0f);
                request.view = glm::lookAt(glm::vec3(0.0f), along, std::abs(along.y) > 0.99f ? glm::vec3(1, 0, 0)
                                                                                             : glm::vec3(0, 1, 0));
                const FrameImages images = Next(request);
                std::string file = name;
                std::replace_if(file.begin(), file.end(), [](char ch) { return !std::isalnum(uint8_t(ch)); }, '_');
                demo::WritePng(std::filesystem::path(::testing::TempDir()) / ("dome_" + file + ".png"), images.color,
                               kFrameSize, kFrameSize);
                ASSERT_EQ(images.Prim(32, 32), kClearPrim);
                const glm::vec4 seen = images.Color(32, 32);
                const glm::vec3 expected = regionColour(q, h);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(seen[k] > 128.0f, expected[k] > 0.5f) << "channel " << k << " is " << seen[k];
                }
            }
        }
    }
}

// A strip of two segments whose right half follows joint 1: the posed ids
// match CPU picks, which pose the same points on the host.
TEST_F(FrameSequenceTest, SkinnedStripMatchesCpuPicking)
{
    UseSkinnedStrip(1.2f);
    renderer->Sync(scene, provider);

    const FrameRequest request = StripRequest();
    const FrameImages images = Next(request);
    const glm::mat4 inverse = glm::inverse(request.projection * request.view);
    uint32_t covered = 0;
    for (uint32_t y = 0; y < kFrameSize; y += 3) {
        for (uint32_t x = 0; x < kFrameSize; x += 3) {
            const glm::vec2 ndc((x + 0.5f) / kFrameSize * 2.0f - 1.0f, 1.0f - (y + 0.5f) / kFrameSize * 2.0f);
            const glm::vec4 a = inverse * glm::vec4(ndc, 1.0f, 1.0f);
            const glm::vec4 b = inverse * glm::vec4(ndc, 0.0f, 1.0f);
            const glm::vec3 origin = glm::vec3(a) / a.w;
            const auto hits =
                renderer->Pick(origin, glm::normalize(glm::vec3(b) / b.w - origin), request.meshPaths, nullptr);
            const int32_t picked = hits.empty() ? kClearPrim : hits.front().primId;
            EXPECT_EQ(images.Prim(x, y), picked) << x << "," << y;
            covered += picked == 5 ? 1 : 0;
        }
    }
    EXPECT_GT(covered, 10u);
    // The raised right end is where the rest pose had nothing.
    EXPECT_EQ(images.Prim(Raised(request).x, Raised(request).y), 5);
    EXPECT_NE(images.Prim(Rest(request).x, Rest(request).y), 5);
}

// A frame that throws after the skinning was recorded never ran it: the next
// frame skins the pose again instead of drawing the strip in its rest pose.
TEST_F(FrameSequenceTest, AThrownFrameLeavesThePoseToSkin)
{
    UseSkinnedStrip(1.2f);
    renderer->Sync(scene, provider);
    const FrameRequest request = StripRequest();
    float lift = 1.2f;
    for (const char* failingStep : {"skinning", "display"}) {
        State().frameFailureHook = [failingStep](const char* step) {
            if (std::string(step) == failingStep) {
                throw std::runtime_error("injected");
            }
        };
        EXPECT_THROW(RenderOnly(request, 0), std::runtime_error) << failingStep;
        State().frameFailureHook = nullptr;
        const FrameImages images = Render(request, 0);
        EXPECT_EQ(images.Prim(Raised(request).x, Raised(request).y), 5) << failingStep << ": the pose was skinned";
        EXPECT_NE(images.Prim(Rest(request).x, Rest(request).y), 5) << failingStep;
        // A new pose for the next round.
        lift += 0.05f;
        Lift(lift);
        renderer->Sync(scene, provider);
    }
}

// A pose-only change restarts the accumulation, and the shown image follows
// the new pose.
TEST_F(FrameSequenceTest, ANewPoseRestartsTheAccumulation)
{
    UseSkinnedStrip(0.0f);
    renderer->Sync(scene, provider);
    FrameRequest request = StripRequest();
    request.enableTAA = true;
    for (int frame = 0; frame < 4; ++frame) {
        NextOnly(request);
    }
    ASSERT_EQ(State().taa.samples, 3u);
    ASSERT_NE(Next(request).Prim(Raised(request).x, Raised(request).y), 5);
    ASSERT_EQ(State().taa.samples, 4u);

    const double poseSteps = Stat("poseUpdates");
    Lift(1.2f);
    renderer->Sync(scene, provider);
    ASSERT_EQ(Stat("poseUpdates"), poseSteps + 1) << "a pose-only step, not a full sync";
    const FrameImages lifted = Next(request);
    EXPECT_EQ(State().taa.samples, 0u) << "the new pose restarted the samples";
    EXPECT_EQ(lifted.Prim(Raised(request).x, Raised(request).y), 5);
    const glm::vec4 shown = lifted.Color(Raised(request).x, Raised(request).y);
    EXPECT_NE(shown, lifted.Color(2, 2)) << "the raised end shows in colour, not only in the ids";
}

// A transmissive sphere: the frame copies the opaque scene, draws the
// sphere into the G-buffer over it, its back faces into the back depth and
// composites the transmission. Its material's shader never compiles here,
// so it draws with its fallback constants and looks as an opaque one does.
struct TransmissionFrameTest : ::testing::Test, FrameSceneFixture {
    static std::shared_ptr<FakeMaterialSystem> System()
    {
        static auto system = std::make_shared<FakeMaterialSystem>();
        return system;
    }
    TransmissionFrameTest()
        : FrameSceneFixture([](RendererCreateInfo& info) {
              info.materialSystem = System();
              info.materialLibrary = "/materialx";
          })
    {
    }
};

TEST_F(TransmissionFrameTest, TransmissiveSurfacesDrawOverTheOpaqueCopy)
{
    const FrameRequest request = Request();
    renderer->Sync(scene, provider);
    const FrameImages opaque = Render(request, 0);

    auto source = std::make_shared<material::MaterialSource>("glass");
    auto instance = MakeInstance(77);
    instance->usesTransmission = true;
    System()->answers[source.get()] = instance;
    SceneMaterial& glass = scene.materials["/glass"];
    glass.source = source;
    glass.hasSurface = true;
    glass.baseColor = scene.meshes["/sphere"].displayColor;
    scene.meshes["/sphere"].materialPath = "/glass";
    scene.meshes["/sphere"].version += 1;
    scene.meshesVersion += 1;
    scene.materialsVersion += 1;
    renderer->Sync(scene, provider);
    bool transmissiveBin = false;
    for (const BindlessBatch& batch : *renderer->State().batches->List()) {
        for (const uint8_t flag : batch.binTransmissive) {
            transmissiveBin = transmissiveBin || flag != 0;
        }
    }
    ASSERT_TRUE(transmissiveBin) << "the sphere's bin is transmissive";

    const FrameImages transmissive = Render(request, 0);
    EXPECT_EQ(transmissive.primIds, opaque.primIds) << "the sphere's ids come from the transmissive pass";
    const glm::ivec2 sphere = PixelOf(request, {1.1f, 0.6f, 1.0f});
    ASSERT_EQ(transmissive.Prim(sphere.x, sphere.y), kSpherePrim);
    EXPECT_EQ(transmissive.Depth(sphere.x, sphere.y), opaque.Depth(sphere.x, sphere.y))
        << "the transmission composite writes the sphere's depth";
    EXPECT_LT(CompareImages(transmissive.color, opaque.color).mean, 1.0);
}

} // namespace
} // namespace vynengine
