// The dome environment on the software device: cube conversion against the
// latitude-longitude convention, the brightest texel as a dominant light, the
// white fallback dome, one-time recording, and the sizing and decoding rules.
#include "EngineTestContext.h"
#include "ShaderSources.h"
#include "EnvironmentPass.h"

#include "Buffer.h"
#include "Context.h"
#include "Texture.h"
#include "vynengine/Scene.h"

#include <glm/geometric.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::ReadTexture;
using testing::SharedContext;

constexpr float kPi = 3.14159265358979f;

// Direction through the centre of a texel. The top row looks towards +Y, and the column turns
// around that axis starting at -Z. For column 40, row 10 of a 64 x 32 image the polar angle is
// about 59 degrees and the azimuth about 138, which gives roughly (-0.64, 0.51, 0.58).
glm::vec3 LatLongDirection(float column, float row, float width, float height)
{
    const float t = (row + 0.5f) / height * kPi;
    const float p = (column + 0.5f) / width * 2.0f * kPi - kPi / 2.0f;
    return {std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)};
}

// A smooth sky whose colour encodes the direction it looks along.
glm::vec3 Sky(const glm::vec3& d)
{
    return 0.5f + 0.5f * d;
}

// Texel (x, y) of the +X face as RGB.
glm::vec3 FaceTexel(const std::vector<uint8_t>& halfs, uint32_t size, uint32_t x, uint32_t y)
{
    // A texel is four 16-bit halves, 8 bytes, and the alpha is not returned. For size 16, texel
    // (3, 2) starts at byte (2 * 16 + 3) * 8 = 280.
    uint16_t h[4];
    std::memcpy(h, halfs.data() + (size_t(y) * size + x) * 8, 8);
    return {glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2])};
}

// Follows a dome from decoded texels to staged uploads, through one recording, to the texels of
// the finished cube.
TEST(EnvironmentPass, DomeBecomesCubeAndItsBrightestTexelADistantLight)
{
    auto context = SharedContext();
    EnvironmentPass pass(context, kShaders);
    DecodedImage dome;
    dome.width = 64;
    dome.height = 32;
    dome.isFloat = true;
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t column = 0; column < 64; ++column) {
            const glm::vec3 c = Sky(LatLongDirection(float(column), float(row), 64, 32));
            dome.rgba32f.insert(dome.rgba32f.end(), {c.x, c.y, c.z, 1.0f});
        }
    // A sun on the -X / +Z side, far from the +X face read below.
    const uint32_t sunColumn = 40, sunRow = 10;
    // Raises the three colour channels and leaves alpha at 1. The surrounding sky stays within 0
    // to 1, so this texel clearly dominates.
    for (int c = 0; c < 3; ++c)
        dome.rgba32f[(size_t(sunRow) * 64 + sunColumn) * 4 + c] = 2000.0f;

    auto environment = pass.LoadEnvironment(dome);
    ASSERT_FALSE(environment->lights.empty());
    const glm::vec3 sun = LatLongDirection(float(sunColumn), float(sunRow), 64, 32);
    const glm::vec3 light(environment->lights[0].direction[0], environment->lights[0].direction[1],
                          environment->lights[0].direction[2]);
    // A dot product of 0.99 allows about 8 degrees. The light is normalised first, so the test
    // does not rely on its stored length.
    EXPECT_GT(glm::dot(glm::normalize(light), sun), 0.99f);
    EXPECT_GT(environment->lights[0].colour[0], 0.0f);
    EXPECT_TRUE(environment->residual.empty()) << "the CPU residual is dropped once staged";
    EXPECT_EQ(environment->pendingUploads.size(), 2u);

    const uint32_t face = EnvironmentPass::BackgroundCubeSize(64);
    ASSERT_EQ(environment->backgroundCube->extents().width, face);
    // A 64-wide dome gives a face of 16, and the full chain 16, 8, 4, 2, 1 has five levels.
    EXPECT_EQ(environment->backgroundCube->mipLevels(), 5u);

    // Recording hands the two staging buffers over to this vector. It must outlive the submission,
    // because the GPU reads the buffers while the commands run.
    std::vector<std::shared_ptr<vyncore::Buffer>> keepAlive;
    MakeSubmit()([&](VkCommandBuffer cmd) { pass.Record(cmd, *environment, keepAlive); });
    EXPECT_TRUE(environment->recorded);
    EXPECT_EQ(keepAlive.size(), 2u);
    EXPECT_TRUE(environment->pendingUploads.empty());
    EXPECT_EQ(environment->worldProbe->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(environment->backgroundCube->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    // A second recording records nothing and keeps nothing more alive.
    MakeSubmit()([&](VkCommandBuffer cmd) { pass.Record(cmd, *environment, keepAlive); });
    EXPECT_EQ(keepAlive.size(), 2u);

    // The +X face looks where the lat-long convention says it does.
    const std::vector<uint8_t> texels = ReadTexture(*environment->backgroundCube, 0);
    // Every third texel is enough: for a face of 16 that is 6 per axis, 36 in all, and it includes
    // both edges.
    for (uint32_t y = 0; y < face; y += 3)
        for (uint32_t x = 0; x < face; x += 3) {
            const float u = (float(x) + 0.5f) / float(face) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(face) * 2.0f - 1.0f;
            // On the +X face u runs towards -Z and v towards -Y. Texel (0, 0) of a 16-wide face
            // has u = v = -0.9375 and so looks along (1, 0.9375, 0.9375) before normalising.
            const glm::vec3 expected = Sky(glm::normalize(glm::vec3(1.0f, -v, -u)));
            const glm::vec3 read = FaceTexel(texels, face, x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(read[c], expected[c], 0.04f) << "texel " << x << ", " << y << " channel " << c;
        }
}

// Both images must fall back to the same 1 x 1 white dome, whatever size they claim.
TEST(EnvironmentPass, ImagesWithoutTexelsGiveTheWhiteDome)
{
    auto context = SharedContext();
    EnvironmentPass pass(context, kShaders);
    DecodedImage empty; // 1 x 1 without texels
    DecodedImage shortFloat;
    shortFloat.width = 4;
    shortFloat.height = 2;
    shortFloat.isFloat = true;
    // A 4 x 2 image needs 32 floats. The three given are zero, so the white read back below cannot
    // have come from them.
    shortFloat.rgba32f = {0.0f, 0.0f, 0.0f}; // fewer values than texels
    for (const DecodedImage* image : {&empty, &shortFloat}) {
        auto environment = pass.LoadEnvironment(*image);
        EXPECT_EQ(environment->domeImage->format(), VK_FORMAT_R32G32B32A32_SFLOAT);
        EXPECT_EQ(environment->domeImage->extents().width, 1u);
        // Asserted because the texel read below assumes a face of exactly one texel.
        ASSERT_EQ(environment->backgroundCube->extents().width, 1u);
        EXPECT_EQ(environment->backgroundCube->mipLevels(), 1u);
        std::vector<std::shared_ptr<vyncore::Buffer>> keepAlive;
        MakeSubmit()([&](VkCommandBuffer cmd) { pass.Record(cmd, *environment, keepAlive); });
        const glm::vec3 white = FaceTexel(ReadTexture(*environment->backgroundCube, 0), 1, 0, 0);
        EXPECT_NEAR(white.x, 1.0f, 1e-3f);
        EXPECT_NEAR(white.y, 1.0f, 1e-3f);
        EXPECT_NEAR(white.z, 1.0f, 1e-3f);
    }
}

TEST(EnvironmentPass, EightBitDomesDecodeAsSrgb)
{
    auto context = SharedContext();
    EnvironmentPass pass(context, kShaders);
    // 128 / 255 is about 0.502 and takes the power curve, while 10 / 255 is about 0.039, below the
    // sRGB threshold of 0.04045, and takes the linear part with its divisor 12.92.
    EXPECT_NEAR(EnvironmentPass::DecodeSrgb(128), 0.2159f, 1e-4f);
    EXPECT_NEAR(EnvironmentPass::DecodeSrgb(10), 10.0f / 255.0f / 12.92f, 1e-7f);
    EXPECT_EQ(EnvironmentPass::DecodeSrgb(255), 1.0f);
    DecodedImage dome;
    dome.width = 8;
    dome.height = 4;
    dome.rgba8.assign(8 * 4 * 4, 128);
    auto environment = pass.LoadEnvironment(dome);
    // The bytes stay as they are and the sRGB format makes the sampler decode them.
    EXPECT_EQ(environment->domeImage->format(), VK_FORMAT_R8G8B8A8_SRGB);
    EXPECT_EQ(environment->domeImage->extents().width, 8u);
    EXPECT_EQ(environment->backgroundCube->extents().width, 2u);
    EXPECT_EQ(environment->residualImage->extents().width, 8u);
}

TEST(EnvironmentPass, BackgroundCubeSizeFollowsTheDomeWidth)
{
    struct Case {
        int32_t width;
        uint32_t face;
    };
    // The results fit a quarter of the width, rounded down and held between 1 and 2048: 7 / 4
    // gives 1, 3 / 4 gives 0 and is raised to 1, and 16384 / 4 = 4096 is cut to 2048.
    for (const Case& c : {Case{3, 1}, Case{0, 1}, Case{7, 1}, Case{64, 16}, Case{4096, 1024}, Case{16384, 2048}})
        EXPECT_EQ(EnvironmentPass::BackgroundCubeSize(c.width), c.face) << c.width;
}

} // namespace
} // namespace vynengine
