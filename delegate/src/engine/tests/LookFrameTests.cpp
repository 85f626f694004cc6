// The point and wire looks shade with each material's generated shader, as
// the surface does: a standard_surface square whose fallback constants are
// another colour, in G-buffer frames of 64 x 64 (MaterialFrameFixture.h,
// saved as images), the wire drawn both in line polygon mode and as line
// lists.

#include "EnginePipelines.h"
#include "EngineFixture.h"
#include "MaterialFrameFixture.h"
#include "RendererImpl.h"

#include "MaterialTestSupport.h"
#include "PixelMismatches.h"

#include <gtest/gtest.h>

#include <glm/common.hpp>

#include <string>

namespace vynengine {
namespace {

using namespace testing;

constexpr int32_t kSquarePrim = 5;
// standard_surface.mtlx: base 1 x base_color.
const glm::vec3 kGenerated{0.8f, 0.1f, 0.1f};

struct LookFrameTest : MaterialFrameTest {
    void MakeSquare()
    {
        AddSquare("/square", 0.0f, Source(material::testing::ReadFixture("standard_surface.mtlx")), kSquarePrim);
        Make(0);
        SyncUntilCompiled();
        ASSERT_EQ(renderer->GetStats().at("materialPipelines"), 1.0);
    }

    // Pixels of the square drawn, every one in `colour`.
    static int DrawnPixels(const Frame& frame, glm::vec3 colour)
    {
        int drawn = 0;
        vyncore::test::PixelMismatches mismatches;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                if (frame.PrimAt(x, y) != kSquarePrim)
                    continue;
                ++drawn;
                const glm::vec4 seen = frame.BaseAt(x, y);
                mismatches.check(Near(seen, colour), x, y, [&](std::ostream& out) {
                    out << "base colour " << seen.r << " " << seen.g << " " << seen.b;
                });
            }
        }
        EXPECT_TRUE(mismatches.none()) << "expected " << colour.r << " " << colour.g << " " << colour.b;
        return drawn;
    }
};

TEST_F(LookFrameTest, PointsAndWireShadeWithTheGeneratedMaterial)
{
    MakeSquare();
    // Surface first: the whole square in the generated colour.
    const int surface = DrawnPixels(Render(), kGenerated);
    EXPECT_GT(surface, 1000);

    SurfaceLook points;
    points.style = SurfaceStyle::Points;
    const Frame pointFrame = Render(points);
    SaveBaseColour(pointFrame, "look_points");
    const int pointPixels = DrawnPixels(pointFrame, kGenerated);
    EXPECT_GE(pointPixels, 4) << "one point per corner at least";
    EXPECT_LT(pointPixels, 4 * 16);
    EXPECT_EQ(pointFrame.PrimAt(32, 32), kClearPrimId) << "nothing between the corners";

    struct WireCase {
        const char* name;
        bool lineList;
    };
    for (const WireCase c : {WireCase{"line polygon mode", false}, WireCase{"line lists", true}}) {
        SCOPED_TRACE(c.name);
        // The wire pipelines are made on their first frame, in the mode set then.
        Make(0);
        SyncUntilCompiled();
        renderer->State().pipelines->gBufferSurfaces.wireByLineList = c.lineList;

        SurfaceLook wire;
        wire.style = SurfaceStyle::Wire;
        const Frame wireFrame = Render(wire);
        SaveBaseColour(wireFrame, std::string("look_wire_") + (c.lineList ? "lines" : "polygons"));
        const int edges = DrawnPixels(wireFrame, kGenerated);
        // Four sides and the diagonal, about a pixel wide: lines, not faces.
        EXPECT_GT(edges, 4 * 30);
        EXPECT_LT(edges, surface / 4);
        EXPECT_EQ(wireFrame.PrimAt(26, kMiddleY), kClearPrimId) << "inside a triangle";
        EXPECT_EQ(wireFrame.PrimAt(38, kMiddleY), kClearPrimId) << "inside the other triangle";

        // A wireframe colour is mixed over the material's by its alpha.
        wire.wireframeColor = {0.0f, 0.0f, 1.0f, 0.5f};
        EXPECT_EQ(DrawnPixels(Render(wire), glm::mix(kGenerated, glm::vec3(0, 0, 1), 0.5f)), edges);

        // Wire over the surface: edges in the mixed colour, faces in the
        // material's own.
        wire.style = SurfaceStyle::WireOnSurface;
        const Frame both = Render(wire);
        SaveBaseColour(both, std::string("look_wire_on_surface_") + (c.lineList ? "lines" : "polygons"));
        EXPECT_TRUE(Near(both.BaseAt(26, kMiddleY), kGenerated));
        int mixed = 0;
        for (uint32_t x = 0; x < kSize; ++x) {
            mixed += Near(both.BaseAt(x, kMiddleY), glm::mix(kGenerated, glm::vec3(0, 0, 1), 0.5f)) ? 1 : 0;
        }
        EXPECT_GE(mixed, 2) << "the left and right sides on the middle row";
    }
}

} // namespace
} // namespace vynengine
