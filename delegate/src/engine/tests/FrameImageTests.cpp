// Whole frames of the box, plane and sphere scene on the software device:
// ids against CPU picking, depth, colour against the committed reference,
// selection outline, curves, shadows, request errors and statistics.

#include "FrameScene.h"
#include "GoldenImage.h"
#include "RendererImpl.h"

#include "Context.h"
#include "Texture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace vynengine {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const fs::path kReference = fs::path(TAVIK_ENGINE_TEST_DATA_DIR) / "frame_scene.png";

struct FrameImageTest : ::testing::Test, FrameSceneFixture {
    void SetUp() override { renderer->Sync(scene, provider); }

    // The prim id a CPU pick through the pixel's centre finds (the clear id
    // when it hits nothing).
    int32_t PickedPrim(const FrameRequest& request, uint32_t x, uint32_t y) const
    {
        const glm::mat4 inverse = glm::inverse(request.projection * request.view);
        const glm::vec2 ndc((x + 0.5f) / kFrameSize * 2.0f - 1.0f, 1.0f - (y + 0.5f) / kFrameSize * 2.0f);
        const auto unproject = [&](float depth) {
            const glm::vec4 p = inverse * glm::vec4(ndc, depth, 1.0f);
            return glm::vec3(p) / p.w;
        };
        const glm::vec3 nearPoint = unproject(1.0f);
        const std::vector<PickHit> hits =
            renderer->Pick(nearPoint, glm::normalize(unproject(0.0f) - nearPoint), request.meshPaths, nullptr);
        return hits.empty() ? kClearPrim : hits.front().primId;
    }

    bool Outlined(const FrameImages& images, uint32_t x, uint32_t y) const
    {
        const glm::vec4 c = images.Color(x, y);
        // The request's default outline colour, yellow.
        return std::abs(c.r - 255) <= 2 && std::abs(c.g - 255) <= 2 && c.b <= 2;
    }
};

TEST_F(FrameImageTest, IdsMatchCpuPicksAndTheMeshFilter)
{
    const FrameRequest request = Request();
    const FrameImages images = Render(request);
    uint32_t seen[4] = {};
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < kFrameSize; ++y) {
        for (uint32_t x = 0; x < kFrameSize; ++x) {
            const int32_t prim = images.Prim(x, y);
            mismatches += prim != PickedPrim(request, x, y) ? 1 : 0;
            const int32_t instance = images.instanceIds[y * kFrameSize + x];
            ASSERT_EQ(instance, prim == kClearPrim ? kClearInstance : prim * 10) << x << "," << y;
            seen[prim == kClearPrim ? 0 : prim] += 1;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "pixels whose id differs from the CPU pick through their centre";
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_GT(seen[i], 40u) << "id " << i << " covers a fair part of the frame";
    }

    FrameRequest culled = request;
    culled.enableCulling = true;
    FrameRequest unculled = request;
    unculled.enableCulling = false;
    EXPECT_EQ(Render(culled).primIds, Render(unculled).primIds);

    FrameRequest filtered = request;
    filtered.meshPaths.erase("/sphere");
    const FrameImages withoutSphere = Render(filtered);
    for (uint32_t y = 0; y < kFrameSize; ++y) {
        for (uint32_t x = 0; x < kFrameSize; ++x) {
            ASSERT_NE(withoutSphere.Prim(x, y), kSpherePrim);
            ASSERT_EQ(withoutSphere.Prim(x, y), PickedPrim(filtered, x, y)) << x << "," << y;
        }
    }
}

TEST_F(FrameImageTest, BackgroundDepthIsTheHostClearDepth)
{
    FrameRequest request = Request();
    request.hostClearDepth = 1.0f;
    const FrameImages images = Render(request);
    for (uint32_t y = 0; y < kFrameSize; ++y) {
        for (uint32_t x = 0; x < kFrameSize; ++x) {
            if (images.Prim(x, y) == kClearPrim) {
                ASSERT_EQ(images.Depth(x, y), 1.0f) << x << "," << y;
            } else {
                // Host convention: nearer is smaller.
                ASSERT_GT(images.Depth(x, y), 0.0f) << x << "," << y;
                ASSERT_LT(images.Depth(x, y), 1.0f) << x << "," << y;
            }
        }
    }
    const glm::ivec2 box = PixelOf(request, {-0.8f, 0.5f, 0.5f});
    const glm::ivec2 plane = PixelOf(request, {-0.8f, 0.0f, 2.0f});
    const glm::ivec2 far = PixelOf(request, {0.0f, 0.0f, -2.5f});
    EXPECT_LT(images.Depth(plane.x, plane.y), images.Depth(box.x, box.y) + 0.5f);
    EXPECT_LT(images.Depth(box.x, box.y), images.Depth(far.x, far.y));
}

TEST_F(FrameImageTest, ColourMatchesTheReference)
{
    const FrameImages images = Render(Request());
    EXPECT_TRUE(vyncore::testing::MatchesGolden(kReference, images.color, kFrameSize, kFrameSize, {24, 0.0, 1.0},
                                                TAVIK_ENGINE_TEST_OUTPUT_DIR));
    // The clear colour shows where nothing was drawn.
    const glm::vec4 background = images.Color(2, 2);
    EXPECT_EQ(images.Prim(2, 2), kClearPrim);
    EXPECT_NEAR(background.b, 89.0f, 3.0f) << "sRGB of 0.1";
}

// The outline is drawn exactly on the pixels outside the selected box that
// touch it, and nowhere else.
TEST_F(FrameImageTest, OutlineOnlyOnTheSelectionsEdge)
{
    const FrameRequest request = Request();
    const FrameImages plain = Render(request);
    scene.meshes["/box"].selected = true;
    scene.meshes["/box"].version += 1;
    scene.meshesVersion += 1;
    renderer->Sync(scene, provider);
    const FrameImages selected = Render(request);
    EXPECT_EQ(selected.primIds, plain.primIds) << "the id outputs leave the frame unchanged";

    const auto isBox = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < int(kFrameSize) && y < int(kFrameSize) && plain.Prim(x, y) == kBoxPrim;
    };
    uint32_t edge = 0;
    for (int y = 0; y < int(kFrameSize); ++y) {
        for (int x = 0; x < int(kFrameSize); ++x) {
            bool touches = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    touches = touches || isBox(x + dx, y + dy);
                }
            }
            const bool expected = touches && !isBox(x, y);
            edge += expected ? 1 : 0;
            ASSERT_EQ(Outlined(selected, x, y), expected) << x << "," << y;
            if (!expected) {
                ASSERT_EQ(selected.Color(x, y), plain.Color(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(edge, 30u);

    // Selected but filtered out: no outline at all.
    FrameRequest filtered = request;
    filtered.meshPaths.erase("/box");
    const FrameImages hidden = Render(filtered);
    for (uint32_t y = 0; y < kFrameSize; ++y) {
        for (uint32_t x = 0; x < kFrameSize; ++x) {
            ASSERT_FALSE(Outlined(hidden, x, y)) << x << "," << y;
        }
    }
}

TEST_F(FrameImageTest, CurvesAreDrawnDepthTested)
{
    auto geometry = std::make_shared<SceneCurveGeometry>();
    // In front of everything across the frame, then behind the box.
    geometry->points = {{-2.0f, 1.6f, 1.0f}, {2.0f, 1.6f, 1.0f}, {-0.8f, 0.5f, -1.5f}, {-0.8f, 0.5f, -0.8f}};
    geometry->colors.assign(4, glm::vec3(0.0f, 1.0f, 0.0f));
    geometry->curveVertexCounts = {2, 2};
    scene.curves["/curve"].geometry = geometry;
    scene.curvesVersion += 1;
    renderer->Sync(scene, provider);

    FrameRequest request = Request();
    const FrameImages without = Render(request);
    request.curvePaths = {"/curve", "/missing"};
    const FrameImages with = Render(request);
    const auto green = [](const glm::vec4& c) { return c.g > 200.0f && c.r < 40.0f && c.b < 40.0f; };

    uint32_t greenPixels = 0;
    for (uint32_t y = 0; y < kFrameSize; ++y) {
        for (uint32_t x = 0; x < kFrameSize; ++x) {
            greenPixels += green(with.Color(x, y)) ? 1 : 0;
            ASSERT_FALSE(green(without.Color(x, y)));
        }
    }
    EXPECT_GE(greenPixels, kFrameSize * 3 / 4) << "the front line crosses most of the frame";
    const glm::ivec2 front = PixelOf(request, {0.3f, 1.6f, 1.0f});
    EXPECT_TRUE(green(with.Color(front.x, front.y)));
    const glm::ivec2 hidden = PixelOf(request, {-0.8f, 0.5f, -1.0f});
    EXPECT_EQ(with.Prim(hidden.x, hidden.y), kBoxPrim);
    EXPECT_FALSE(green(with.Color(hidden.x, hidden.y))) << "behind the box the depth test hides it";
}

TEST_F(FrameImageTest, RecordRefusesUnusableRequestsBeforeRecording)
{
    struct Case {
        const char* what;
        std::function<void(FrameRequest&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"narrow instance ids", [](FrameRequest& r) { r.outputs[3].width -= 1; },
         "Engine frame outputs require matching nonzero extents and valid images/views"},
        {"zero extent", [](FrameRequest& r) { for (auto& o : r.outputs) { o.width = 0; } },
         "Engine frame outputs require matching nonzero extents and valid images/views"},
        {"no view", [](FrameRequest& r) { r.outputs[2].view = VK_NULL_HANDLE; },
         "Engine frame outputs require matching nonzero extents and valid images/views"},
        {"depth format", [](FrameRequest& r) { r.outputs[1].format = VK_FORMAT_D24_UNORM_S8_UINT; },
         "Engine frame depth output requires VK_FORMAT_D32_SFLOAT"},
        {"zero scale", [](FrameRequest& r) { r.metersPerUnit = 0.0f; },
         "Light distance scale must be finite and positive"},
        {"NaN scale", [](FrameRequest& r) { r.metersPerUnit = std::nanf(""); },
         "Light distance scale must be finite and positive"},
        {"infinite scale", [](FrameRequest& r) { r.metersPerUnit = INFINITY; },
         "Light distance scale must be finite and positive"},
        {"negative SSAO distance", [](FrameRequest& r) { r.ssaoDistance = -1.0f; },
         "SSAO distance must be finite and positive"},
    };
    for (const Case& c : cases) {
        FrameRequest request = Request();
        c.change(request);
        std::string message;
        MakeSubmit()([&](VkCommandBuffer cmd) {
            try {
                renderer->Record(cmd, request, 0);
            } catch (const std::invalid_argument& error) {
                message = error.what();
            }
        });
        EXPECT_EQ(message, c.message) << c.what;
    }
    EXPECT_THROW(MakeSubmit()([&](VkCommandBuffer cmd) { renderer->Record(cmd, Request(), 2); }), std::out_of_range);
    EXPECT_EQ(renderer->GetStats().count("deferredFrames"), 0u) << "no frame was recorded";
}

TEST_F(FrameImageTest, StatisticsDescribeTheFrame)
{
    FrameRequest request = Request();
    request.enableSSAO = true;
    request.shadowMode = 1;
    Render(request, 0);
    Render(request, 1);
    Render(request, 0);
    const auto stats = renderer->GetStats();
    const std::pair<const char*, double> exact[] = {
        {"deferredFrames", 3.0}, {"ssaoPasses", 3.0},  {"cullingPasses", 3.0}, {"activeLights", 1.0},
        {"taaPasses", 0.0},      {"taaConverged", 0.0}, {"rayTracedShadows", 0.0},
        // Each slot draws its maps once; the third frame keeps slot 0's.
        {"shadowPasses", 2.0},   {"shadowMapReuses", 1.0},
    };
    for (const auto& [name, value] : exact) {
        ASSERT_EQ(stats.count(name), 1u) << name;
        EXPECT_EQ(stats.at(name), value) << name;
    }
    EXPECT_GT(stats.at("drawMs"), 0.0);
    // Five 64 x 64 targets of 8, 8, 8, 4 and 4 bytes per texel and the one-texel light layers, in each of
    // two slots.
    EXPECT_GE(stats.at("gbufferBytes"), 2.0 * (64 * 64 * 32 + 16));
    if (renderer->State().frameSlots[0]->queries) {
        for (const char* timer : {"cullingGpuMs", "shadowGpuMs", "geometryGpuMs", "ssaoGpuMs", "lightingGpuMs",
                                  "curvesGpuMs", "directLightingGpuMs", "displayGpuMs", "taaGpuMs"}) {
            ASSERT_EQ(stats.count(timer), 1u) << timer;
            // Elapsed milliseconds: a wrapped or unset clock shows as negative, NaN or huge.
            EXPECT_TRUE(stats.at(timer) >= 0.0 && stats.at(timer) < 60000.0) << timer << " = " << stats.at(timer);
        }
        EXPECT_GT(stats.at("shadowGpuMs"), 0.0) << "a 4096 x 4096 shadow map takes time";
    }
}

// The slot's target set is reused while the frame's inputs stay, and
// rebuilt for a new view of the same output image: its id set must not read
// a view the host may have destroyed.
TEST_F(FrameImageTest, TargetsFollowTheOutputViews)
{
    scene.meshes["/box"].selected = true;
    scene.meshes["/box"].version += 1;
    scene.meshesVersion += 1;
    renderer->Sync(scene, provider);
    FrameRequest request = Request();
    RenderOnly(request, 0);
    const std::shared_ptr<TargetSet> first = renderer->State().frameSlots[0]->targets;
    ASSERT_TRUE(first);
    RenderOnly(Request(), 0);
    EXPECT_EQ(renderer->State().frameSlots[0]->targets, first) << "same inputs reuse the set";

    const VkImageView view = primIds->createImageView(VK_IMAGE_VIEW_TYPE_2D, primIds->format(), 1, 1, "", 0);
    request = Request();
    request.outputs[2].view = view;
    const FrameImages images = Render(request, 0);
    EXPECT_NE(renderer->State().frameSlots[0]->targets, first);
    EXPECT_EQ(renderer->State().frameSlots[0]->targets->identity.outputViews[2], view);
    const glm::ivec2 box = PixelOf(request, {-0.8f, 0.5f, 0.5f});
    EXPECT_EQ(images.Prim(box.x, box.y), kBoxPrim);
    renderer->State().frameSlots[0]->targets.reset();
    SharedContext()->vk().vkDestroyImageView(SharedContext()->device(), view, nullptr);
}

// A pipeline that cannot be built stops the frame before its first command,
// each time with the same error, and publishes no pass; once the shader is
// back the next frame builds everything and draws.
TEST_F(FrameImageTest, PipelineFailureStopsEveryFrameUntilMended)
{
    const fs::path selection = shaders.Path() / "selection.slang";
    fs::remove(selection);
    const auto failure = [&] {
        std::string message;
        MakeSubmit()([&](VkCommandBuffer cmd) {
            try {
                renderer->Record(cmd, Request(), 0);
            } catch (const std::exception& error) {
                message = error.what();
            }
        });
        return message;
    };
    const std::string first = failure();
    EXPECT_NE(first, "");
    EXPECT_EQ(failure(), first) << "the error is reported again";
    EXPECT_FALSE(renderer->State().pipelines) << "nothing of the failed build is published";
    EXPECT_FALSE(renderer->State().displayPipeline);
    EXPECT_EQ(renderer->GetStats().count("deferredFrames"), 0u);

    fs::copy_file(fs::path(TAVIK_ENGINE_SHADER_SOURCE_DIR) / "selection.slang", selection);
    const FrameImages images = Render(Request());
    const glm::ivec2 box = PixelOf(Request(), {-0.8f, 0.5f, 0.5f});
    EXPECT_EQ(images.Prim(box.x, box.y), kBoxPrim);
    EXPECT_EQ(renderer->GetStats().at("deferredFrames"), 1.0);
}

// In each shadow-map mode a pixel in the box's shadow is darker than with
// shadows off, and a lit pixel keeps its colour.
TEST_F(FrameImageTest, ShadowMapsDarkenOnlyTheShadow)
{
    FrameRequest request = Request();
    request.shadowMode = 0;
    const FrameImages unshadowed = Render(request);
    // The top of the box cast along the sun onto the plane: beside the box.
    const glm::vec3 top(-0.8f, 1.0f, 0.0f);
    const glm::vec3 shadowPoint = top - SunDirection() * (top.y / SunDirection().y);
    const glm::ivec2 shadow = PixelOf(request, shadowPoint);
    const glm::ivec2 lit = PixelOf(request, {-1.5f, 0.0f, 2.0f});
    ASSERT_EQ(unshadowed.Prim(shadow.x, shadow.y), kPlanePrim);
    ASSERT_EQ(unshadowed.Prim(lit.x, lit.y), kPlanePrim);
    for (const int mode : {1, 2}) {
        request.shadowMode = mode;
        const FrameImages shadowed = Render(request);
        const glm::vec4 before = unshadowed.Color(shadow.x, shadow.y);
        const glm::vec4 after = shadowed.Color(shadow.x, shadow.y);
        EXPECT_LT(after.r + after.g + after.b, 0.6f * (before.r + before.g + before.b)) << "mode " << mode;
        const glm::vec4 litBefore = unshadowed.Color(lit.x, lit.y);
        const glm::vec4 litAfter = shadowed.Color(lit.x, lit.y);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(litAfter[c], litBefore[c], 2.0f) << "mode " << mode << " channel " << c;
        }
    }
}

// A light that casts no shadow gets no shadow map: the box's shadow pixel
// stays as lit as with shadows off, in each shadow-map mode.
TEST_F(FrameImageTest, ALightWithoutShadowsCastsNoneAndGetsNoShadowMap)
{
    FrameRequest request = Request();
    request.shadowMode = 0;
    const FrameImages unshadowed = Render(request);
    const glm::vec3 top(-0.8f, 1.0f, 0.0f);
    const glm::ivec2 shadow = PixelOf(request, top - SunDirection() * (top.y / SunDirection().y));
    scene.lights["/sun"].castsShadow = false;
    scene.lightsVersion += 1;
    renderer->Sync(scene, provider);
    for (const int mode : {1, 2}) {
        request.shadowMode = mode;
        const double passesBefore = renderer->GetStats()["shadowPasses"];
        const FrameImages frame = Render(request);
        EXPECT_EQ(renderer->GetStats()["shadowPasses"], passesBefore) << "mode " << mode;
        const glm::vec4 before = unshadowed.Color(shadow.x, shadow.y);
        const glm::vec4 after = frame.Color(shadow.x, shadow.y);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(after[c], before[c], 2.0f) << "mode " << mode << " channel " << c;
        }
    }
}

// A slot keeps its shadow maps while no caster and no shadow-casting light
// changed, and the kept maps shadow as the drawn ones did; moving the box or
// turning the sun redraws them, and the shadow follows.
TEST_F(FrameImageTest, ShadowMapsAreRedrawnOnlyForCastersAndLights)
{
    FrameRequest request = Request();
    request.shadowMode = 1;
    const glm::vec3 top(-0.8f, 1.0f, 0.0f);
    const glm::ivec2 shadow = PixelOf(request, top - SunDirection() * (top.y / SunDirection().y));
    const auto passes = [&] { return renderer->GetStats().at("shadowPasses"); };
    const auto brightness = [](const glm::vec4& c) { return c.r + c.g + c.b; };

    const FrameImages drawn = Render(request, 0);
    const double first = passes();
    EXPECT_EQ(first, 1.0);
    const FrameImages kept = Render(request, 0);
    EXPECT_EQ(passes(), first) << "nothing changed: the maps are kept";
    EXPECT_EQ(renderer->GetStats().at("shadowMapReuses"), 1.0);
    EXPECT_EQ(kept.color, drawn.color) << "kept maps shadow as drawn ones";

    // The sun tilts: the maps are redrawn and the shadow moves.
    scene.lights["/sun"].transform =
        glm::rotate(scene.lights["/sun"].transform, glm::radians(15.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    scene.lightsVersion += 1;
    renderer->Sync(scene, provider);
    const FrameImages tilted = Render(request, 0);
    EXPECT_EQ(passes(), first + 1.0) << "a shadow-casting light changed";
    EXPECT_NE(tilted.color, drawn.color);

    // The box moves away: redrawn, and where its shadow was is lit now.
    scene.meshes["/box"].transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -2.0f));
    scene.transformsVersion += 1;
    renderer->Sync(scene, provider);
    const FrameImages moved = Render(request, 0);
    EXPECT_EQ(passes(), first + 2.0) << "a caster moved";
    EXPECT_GT(brightness(moved.Color(shadow.x, shadow.y)), 1.5f * brightness(drawn.Color(shadow.x, shadow.y)));
}

// Clip planes are given in view space: a camera move that makes them cut
// the box away also takes away the box's shadow, though no light or caster
// changed. Without planes the same move keeps the maps.
TEST_F(FrameImageTest, ShadowMapsFollowClipPlanesThatMoveWithTheCamera)
{
    FrameRequest request = Request();
    request.shadowMode = 1;
    const glm::vec3 top(-0.8f, 1.0f, 0.0f);
    const glm::vec3 shadowPoint = top - SunDirection() * (top.y / SunDirection().y);
    const auto passes = [&] { return renderer->GetStats().at("shadowPasses"); };
    const auto brightness = [](const glm::vec4& c) { return c.r + c.g + c.b; };
    // The camera shifted sideways by 1.5: view x is world x - 1.5.
    const auto shifted = [](FrameRequest r) {
        const glm::vec3 eye(1.5f, 3.0f, 5.0f);
        r.view = glm::lookAt(eye, glm::vec3(1.5f, 0.3f, 0.0f), glm::vec3(0, 1, 0));
        r.cameraPosition = eye;
        return r;
    };

    Render(request, 0);
    const double first = passes();
    Render(shifted(request), 0);
    EXPECT_EQ(passes(), first) << "without clip planes the camera is not an input of the maps";

    // Kept: view x >= -1.5, the whole box (world x -1.3 to -0.3) for the
    // first camera; world x >= 0 for the shifted one, no box at all, while
    // the ground where its shadow lies stays.
    request.clipPlanes = {glm::vec4(1.0f, 0.0f, 0.0f, 1.5f)};
    const FrameImages kept = Render(request, 0);
    const glm::ivec2 here = PixelOf(request, shadowPoint);
    ASSERT_EQ(kept.Prim(here.x, here.y), kPlanePrim);
    const FrameRequest away = shifted(request);
    const double beforeMove = passes();
    const FrameImages cut = Render(away, 0);
    EXPECT_EQ(passes(), beforeMove + 1.0) << "the planes moved with the camera";
    const glm::ivec2 there = PixelOf(away, shadowPoint);
    ASSERT_EQ(cut.Prim(there.x, there.y), kPlanePrim);
    EXPECT_GT(brightness(cut.Color(there.x, there.y)), 1.5f * brightness(kept.Color(here.x, here.y)))
        << "the box is cut away, and so is its shadow";
    for (uint32_t y = 0; y < kFrameSize; ++y) {
        for (uint32_t x = 0; x < kFrameSize; ++x) {
            ASSERT_NE(cut.Prim(x, y), kBoxPrim) << x << "," << y;
        }
    }

    // The faces the shadow draws keep are an input too.
    request.clipPlanes.clear();
    Render(request, 0);
    const double beforeCull = passes();
    request.cullStyle = CullStyle::Front;
    Render(request, 0);
    EXPECT_EQ(passes(), beforeCull + 1.0) << "cull style";
}

// PCSS with a sized light (the sun, then a spot light above the scene)
// widens the shadow edges: many more half-lit plane pixels than PCF, and
// open ground stays fully lit.
TEST_F(FrameImageTest, PcssSoftensTheShadowsOfSizedLights)
{
    SceneLight spot;
    spot.kind = 3;
    spot.transform = LightTowards({0.0f, -1.0f, 0.0f});
    spot.transform[3] = glm::vec4(0.2f, 4.0f, 0.4f, 1.0f);
    spot.intensity = 60.0f;
    spot.outerConeAngle = 1.1f;
    spot.innerConeAngle = 0.9f;
    spot.radius = 0.4f;
    SceneLight sun = scene.lights["/sun"];
    sun.radius = 0.2f;
    const std::pair<const char*, SceneLight> lights[] = {{"sun", sun}, {"spot", spot}};
    for (const auto& [what, light] : lights) {
        scene.lights.clear();
        scene.lights["/light"] = light;
        scene.lightsVersion += 1;
        renderer->Sync(scene, provider);
        FrameRequest request = Request();
        request.shadowMode = 0;
        const FrameImages lit = Render(request);
        request.shadowMode = 1;
        const FrameImages pcf = Render(request);
        request.shadowMode = 2;
        const FrameImages pcss = Render(request);
        const auto partly = [&](const FrameImages& images) {
            uint32_t count = 0;
            for (uint32_t y = 0; y < kFrameSize; ++y) {
                for (uint32_t x = 0; x < kFrameSize; ++x) {
                    const float full = lit.Color(x, y).g;
                    const float value = images.Color(x, y).g;
                    count += images.Prim(x, y) == kPlanePrim && value > 0.35f * full && value < 0.9f * full ? 1 : 0;
                }
            }
            return count;
        };
        EXPECT_GT(partly(pcss), partly(pcf) + 20) << what;
        // Away from any shadow the wide kernel finds no false blocker.
        const glm::ivec2 open = PixelOf(request, {-1.0f, 0.0f, 1.8f});
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pcss.Color(open.x, open.y)[c], lit.Color(open.x, open.y)[c], 2.0f) << what << " channel " << c;
        }
    }
}

// Under a uniform dome, ambient occlusion darkens the plane where it meets
// the box and leaves open ground as it was; with SSAO and indirect light
// both off the pass only clears its targets and is not counted.
TEST_F(FrameImageTest, AmbientOcclusionDarkensCreasesOnly)
{
    scene.lights.clear();
    scene.lights["/dome"].kind = 2;
    scene.lightsVersion += 1;
    renderer->Sync(scene, provider);
    FrameRequest request = Request();
    request.shadowMode = 0;
    const FrameImages plain = Render(request);
    EXPECT_EQ(renderer->GetStats().at("ssaoPasses"), 0.0);
    request.enableSSAO = true;
    const FrameImages occluded = Render(request);
    EXPECT_EQ(renderer->GetStats().at("ssaoPasses"), 1.0);

    // Plane pixels darkened by a tenth or more lie next to the box or the
    // sphere; open ground keeps its colour.
    const auto sum = [](const glm::vec4& c) { return c.r + c.g + c.b; };
    const auto nearObject = [&](int x, int y) {
        for (int dy = -6; dy <= 6; ++dy) {
            for (int dx = -6; dx <= 6; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && py >= 0 && px < int(kFrameSize) && py < int(kFrameSize) &&
                    (plain.Prim(px, py) == kBoxPrim || plain.Prim(px, py) == kSpherePrim)) {
                    return true;
                }
            }
        }
        return false;
    };
    uint32_t darkened = 0;
    for (uint32_t y = 0; y < kFrameSize; ++y) {
        for (uint32_t x = 0; x < kFrameSize; ++x) {
            if (plain.Prim(x, y) == kPlanePrim && sum(occluded.Color(x, y)) < 0.9f * sum(plain.Color(x, y))) {
                darkened += 1;
                EXPECT_TRUE(nearObject(int(x), int(y))) << x << "," << y;
            }
        }
    }
    EXPECT_GE(darkened, 10u);
    const glm::ivec2 open = PixelOf(request, {-1.2f, 0.0f, 2.0f});
    ASSERT_EQ(plain.Prim(open.x, open.y), kPlanePrim);
    EXPECT_NEAR(sum(occluded.Color(open.x, open.y)), sum(plain.Color(open.x, open.y)), 6.0f);
}

// A flat face with nothing over it gets no occlusion, whichever side of
// the two-sided plane the camera sees, orthographic or perspective, with
// the projection's y as given or negated (as the Hydra delegate passes it,
// which turns the winding and so the stored normal around), looking
// straight at it under a uniform dome.
TEST_F(FrameImageTest, AmbientOcclusionLeavesAnOpenFaceSeenHeadOnUnchanged)
{
    scene.lights.clear();
    scene.lights["/dome"].kind = 2;
    scene.lightsVersion += 1;
    renderer->Sync(scene, provider);
    const glm::vec3 target(-1.8f, 0.0f, 2.0f);
    glm::mat4 reverse(1.0f);
    reverse[2][2] = -1.0f;
    reverse[3][2] = 1.0f;
    for (int variant = 0; variant < 8; ++variant) {
        const float side = (variant & 1) ? -1.0f : 1.0f;
        const bool orthographic = (variant & 2) == 0;
        const bool negatedY = (variant & 4) != 0;
        const std::string what = std::string(orthographic ? "orthographic" : "perspective") +
                                 (side > 0.0f ? " from above" : " from below") +
                                 (negatedY ? ", y negated" : "");
        FrameRequest request = Request();
        request.shadowMode = 0;
        request.meshPaths = {"/plane"};
        const glm::vec3 eye = target + glm::vec3(0.0f, 3.0f * side, 0.0f);
        request.view = glm::lookAt(eye, target, glm::vec3(0.0f, 0.0f, -1.0f));
        request.cameraPosition = eye;
        request.projection =
            reverse * (orthographic ? glm::orthoRH_ZO(-0.5f, 0.5f, -0.5f, 0.5f, 0.1f, 100.0f)
                                    : glm::perspectiveRH_ZO(glm::radians(20.0f), 1.0f, 0.1f, 100.0f));
        if (negatedY) {
            for (int column = 0; column < 4; ++column) {
                request.projection[column][1] = -request.projection[column][1];
            }
        }
        const FrameImages plain = Render(request);
        const double passesBefore = renderer->GetStats().at("ssaoPasses");
        request.enableSSAO = true;
        const FrameImages occluded = Render(request);
        EXPECT_EQ(renderer->GetStats().at("ssaoPasses"), passesBefore + 1.0) << what;
        uint32_t plane = 0;
        for (uint32_t y = 0; y < kFrameSize; ++y) {
            for (uint32_t x = 0; x < kFrameSize; ++x) {
                if (plain.Prim(x, y) != kPlanePrim) {
                    continue;
                }
                plane += 1;
                for (int c = 0; c < 3; ++c) {
                    EXPECT_GE(occluded.Color(x, y)[c], plain.Color(x, y)[c] - 3.0f)
                        << what << " pixel " << x << "," << y << " channel " << c;
                }
            }
        }
        EXPECT_EQ(plane, kFrameSize * kFrameSize) << what << ": the face fills the frame";
    }
}


// A cube of eight shared points shaded smooth (its normals made from the
// points, as for a mesh without authored ones), the demo box with a normal
// per face, the ground seen at a grazing angle, and the ground with a
// kernel of short reach, where a depth bias scaled by the reach is smaller
// than the depth steps between texels: under a uniform dome no flat face
// occludes itself, so no pixel inside a face gets darker with ambient
// occlusion on.
TEST_F(FrameImageTest, AmbientOcclusionLeavesFlatFacesUnchanged)
{
    const std::shared_ptr<const SceneGeometry> smoothCube = MakeSmoothCube({-0.8f, 0.5f, 0.0f}, 0.5f);
    const std::shared_ptr<const SceneGeometry> faceBox = scene.meshes["/box"].geometry;
    scene.lights.clear();
    scene.lights["/dome"].kind = 2;
    scene.lightsVersion += 1;

    struct Case {
        const char* what;
        std::shared_ptr<const SceneGeometry> box;
        std::string mesh;
        int32_t prim;
        glm::vec3 eye;
        glm::vec3 target;
        float reach = 0.5f; // metres
    };
    const Case cases[] = {
        {"smooth cube from above right", smoothCube, "/box", kBoxPrim, {2.0f, 2.5f, 3.0f}, {-0.8f, 0.5f, 0.0f}},
        {"smooth cube from below left", smoothCube, "/box", kBoxPrim, {-3.0f, -1.0f, 2.0f}, {-0.8f, 0.5f, 0.0f}},
        {"face-normal box from the front", faceBox, "/box", kBoxPrim, {-0.2f, 1.4f, 2.5f}, {-0.8f, 0.5f, 0.0f}},
        {"ground at a grazing angle", faceBox, "/plane", kPlanePrim, {0.0f, 0.35f, 2.9f}, {0.0f, 0.0f, -2.0f}},
        {"ground with a short reach", faceBox, "/plane", kPlanePrim, {0.0f, 1.0f, 2.9f}, {0.0f, 0.0f, -2.0f}, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.meshes["/box"].geometry = c.box;
        scene.meshesVersion += 1;
        renderer->Sync(scene, provider);
        FrameRequest request = Request();
        request.shadowMode = 0;
        request.encodeSrgb = false;
        request.meshPaths = {c.mesh};
        request.ssaoDistance = c.reach;
        request.view = glm::lookAt(c.eye, c.target, glm::vec3(0, 1, 0));
        request.cameraPosition = c.eye;
        const FrameImages plain = Render(request);
        request.enableSSAO = true;
        const FrameImages occluded = Render(request);
        // Inside the face: the pixel and its eight neighbours show the mesh.
        const auto inside = [&](uint32_t x, uint32_t y) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int px = int(x) + dx, py = int(y) + dy;
                    if (px < 0 || py < 0 || px >= int(kFrameSize) || py >= int(kFrameSize) ||
                        plain.Prim(px, py) != c.prim) {
                        return false;
                    }
                }
            }
            return true;
        };
        uint32_t pixels = 0, darkened = 0;
        for (uint32_t y = 0; y < kFrameSize; ++y) {
            for (uint32_t x = 0; x < kFrameSize; ++x) {
                if (!inside(x, y)) {
                    continue;
                }
                pixels += 1;
                for (int channel = 0; channel < 3; ++channel) {
                    if (occluded.Color(x, y)[channel] < plain.Color(x, y)[channel] - 2.0f) {
                        // The first few show where; the count shows how much.
                        if (++darkened <= 4) {
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << channel << ": "
                                          << occluded.Color(x, y)[channel] << " < " << plain.Color(x, y)[channel];
                        }
                        break;
                    }
                }
            }
        }
        EXPECT_GT(pixels, 100u);
        EXPECT_EQ(darkened, 0u) << "of " << pixels << " pixels";
    }
}

} // namespace
} // namespace vynengine
