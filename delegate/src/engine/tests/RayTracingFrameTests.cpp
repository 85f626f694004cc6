// Ray-traced shadows in whole frames of the box, plane and sphere scene:
// the box's shadow on the plane traced against the shadow-map modes, and
// the statistics of a ray-traced frame. The same source, built without ray
// tracing on the context (VYNENGINE_TEST_WITHOUT_RAY_TRACING), checks the
// fallback to shadow maps instead.

#include "FrameScene.h"

#include "Context.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <string>

namespace vynengine {
namespace {

using namespace testing;

struct RayTracingFrameTest : ::testing::Test, FrameSceneFixture {
    void SetUp() override { renderer->Sync(scene, provider); }

    FrameImages RenderMode(int32_t mode)
    {
        FrameRequest request = Request();
        request.shadowMode = mode;
        return Render(request);
    }
    // A plane point inside the box's shadow (below the box's top centre
    // along the sun) and one in full light in front of the box.
    glm::ivec2 Shadowed() const { return PlaneHit(glm::vec3(-0.8f, 1.0f, 0.0f)); }
    glm::ivec2 Lit() const { return PixelOf(Request(), glm::vec3(-1.8f, 0.0f, 1.4f)); }
    double Luminance(const FrameImages& images, glm::ivec2 p) const
    {
        const glm::vec4 c = images.Color(uint32_t(p.x), uint32_t(p.y));
        return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    }

private:
    glm::ivec2 PlaneHit(const glm::vec3& from) const
    {
        const glm::vec3 d = SunDirection();
        return PixelOf(Request(), from + d * (-from.y / d.y));
    }
};

#ifndef VYNENGINE_TEST_WITHOUT_RAY_TRACING

TEST_F(RayTracingFrameTest, TracedShadowDarkensTheShadowedPixelOnly)
{
    ASSERT_TRUE(SharedContext()->rayTracingEnabled());
    const FrameImages unshadowed = RenderMode(0);
    const FrameImages traced = RenderMode(3);
    const glm::ivec2 shadowed = Shadowed(), lit = Lit();
    ASSERT_EQ(traced.Prim(shadowed.x, shadowed.y), kPlanePrim);
    ASSERT_EQ(traced.Prim(lit.x, lit.y), kPlanePrim);
    EXPECT_LT(Luminance(traced, shadowed), 0.6 * Luminance(unshadowed, shadowed))
        << "pixel " << shadowed.x << ", " << shadowed.y << " lies in the box's shadow";
    EXPECT_NEAR(Luminance(traced, lit), Luminance(unshadowed, lit), 2.0)
        << "pixel " << lit.x << ", " << lit.y << " is in full light";
}

TEST_F(RayTracingFrameTest, TracedShadowsAgreeWithShadowMaps)
{
    const FrameImages mapped = RenderMode(1);
    EXPECT_EQ(renderer->GetStats().at("rayTracedShadows"), 0.0);
    const FrameImages traced = RenderMode(3);
    const std::map<std::string, double> stats = renderer->GetStats();
    EXPECT_EQ(stats.at("rayTracedShadows"), 1.0);
    EXPECT_EQ(stats.at("rayTracingBottomLevels"), 3.0) << "one per mesh: each is one run in one batch";
    EXPECT_EQ(stats.at("rayTracingInstances"), 3.0);
    EXPECT_EQ(stats.at("rayTracedShadowPasses"), 1.0);
    EXPECT_EQ(traced.primIds, mapped.primIds);

    // Shadow maps filter their edges and are biased; the traced shadow is
    // exact. Most pixels agree closely, a few along shadow edges differ.
    const ImageDifference d = CompareImages(traced.color, mapped.color);
    EXPECT_LT(d.mean, 1.0);
    size_t differing = 0;
    for (size_t i = 0; i < traced.color.size(); i += 4) {
        const int delta = std::abs(int(traced.color[i + 1]) - int(mapped.color[i + 1]));
        differing += delta > 24 ? 1 : 0;
    }
    EXPECT_LT(differing, size_t(kFrameSize * kFrameSize / 20)) << "pixels whose green differs by more than 24";
    const glm::ivec2 shadowed = Shadowed();
    EXPECT_NEAR(Luminance(traced, shadowed), Luminance(mapped, shadowed), 8.0);

    // Hiding the box removes its instance and its shadow.
    FrameRequest request = Request();
    request.shadowMode = 3;
    request.meshPaths.erase("/box");
    const FrameImages withoutBox = Render(request);
    EXPECT_EQ(renderer->GetStats().at("rayTracingInstances"), 2.0);
    const FrameImages unshadowed = RenderMode(0);
    EXPECT_NEAR(Luminance(withoutBox, shadowed), Luminance(unshadowed, shadowed), 2.0);
}

#else

TEST_F(RayTracingFrameTest, WithoutRayTracingModeThreeWarnsOnceAndUsesShadowMaps)
{
    ASSERT_FALSE(SharedContext()->rayTracingEnabled());
    const FrameImages mapped = RenderMode(1);
    ::testing::internal::CaptureStderr();
    const FrameImages first = RenderMode(3);
    const FrameImages second = RenderMode(3);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const std::string warning = "Tavik: ray-traced shadows need a device with ray tracing; using PCF shadow maps\n";
    const size_t at = printed.find(warning);
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find(warning, at + 1), std::string::npos) << "printed twice: " << printed;
    const std::map<std::string, double> stats = renderer->GetStats();
    EXPECT_EQ(stats.at("rayTracedShadows"), 0.0);
    EXPECT_EQ(stats.count("rayTracingInstances"), 0u);
    for (const FrameImages* images : {&first, &second}) {
        const ImageDifference d = CompareImages(images->color, mapped.color);
        EXPECT_EQ(d.largest, 0) << "the fallback is PCF shadow maps";
    }
}

#endif

} // namespace
} // namespace vynengine
