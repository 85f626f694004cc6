/*
 * Checks the CPU analysis of environment images on small synthetic ones, with no device involved.
 * The helpers paint RGBA float images in latitude-longitude layout and work out direction, solid
 * angle and luminance on their own, so that expected values do not come from the code under test.
 * ExtractDominantLight is expected to move bright spots into a short list of lights, leave the
 * rest in a residual image and give nine irradiance coefficients per colour channel. Downsample is
 * checked separately for its output sizes and its block averages.
 */
#include "EnvironmentPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vynengine {
namespace {

constexpr double kPi = 3.14159265358979323846;

using Analysis = EnvironmentPass::DomeAnalysis;

// Alpha is 1 whatever the value, and the residual is expected to keep it.
std::vector<float> Uniform(int w, int h, float value)
{
    std::vector<float> pixels(static_cast<size_t>(w * h * 4), value);
    for (size_t p = 3; p < pixels.size(); p += 4)
        pixels[p] = 1.0f;
    return pixels;
}

// Leaves alpha alone and checks no bounds: column must be below w, and row inside the image.
void SetPixel(std::vector<float>& pixels, int w, int column, int row, float r, float g, float b)
{
    float* texel = &pixels[static_cast<size_t>((row * w + column) * 4)];
    texel[0] = r;
    texel[1] = g;
    texel[2] = b;
}

// Direction through the centre of a pixel, hence the added halves. Row 0 is near +y; along the
// equator the left edge faces -z, a quarter of the width +x and the middle +z.
void Direction(int column, int row, int w, int h, float out[3])
{
    const double theta = (row + 0.5) / h * kPi;
    const double phi = (column + 0.5) / w * 2 * kPi - kPi / 2;
    out[0] = float(std::sin(theta) * std::cos(phi));
    out[1] = float(std::cos(theta));
    out[2] = float(std::sin(theta) * std::sin(phi));
}

// Exact solid angle of one pixel: the band between two latitudes, divided by the pixels in a row.
// Summed over the image it gives 4 pi, even for a single row.
double RowOmega(int row, int w, int h)
{
    return (std::cos(row * kPi / h) - std::cos((row + 1) * kPi / h)) * 2 * kPi / w;
}

float Luminance(const float* rgb)
{
    return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
}

TEST(DomeAnalysis, UniformAndBlackDomesHaveNoLights)
{
    const Analysis uniform = EnvironmentPass::ExtractDominantLight(Uniform(64, 32, 1.0f), 64, 32);
    EXPECT_TRUE(uniform.lights.empty());
    EXPECT_NEAR(uniform.threshold, 8.0f, 1e-3f);
    EXPECT_EQ(uniform.residual, Uniform(64, 32, 1.0f));
    for (int c = 0; c < 3; ++c) {
        // For a constant dome only the first coefficient remains: the cosine factor pi, times the
        // constant basis function 0.282095, times the sphere's 4 pi, about 11.14. The other eight
        // basis functions integrate to zero over the sphere.
        EXPECT_NEAR(uniform.irradiance[c], kPi * 0.282095 * 4 * kPi, 1e-2);
        for (int k = 1; k < 9; ++k)
            EXPECT_NEAR(uniform.irradiance[k * 3 + c], 0.0, 1e-3) << "coefficient " << k;
    }

    const Analysis black = EnvironmentPass::ExtractDominantLight(Uniform(16, 8, 0.0f), 16, 8);
    EXPECT_TRUE(black.lights.empty());
    // The threshold stays above zero for a black image, so black pixels do not exceed it.
    EXPECT_FLOAT_EQ(black.threshold, 1e-6f);
}

TEST(DomeAnalysis, EmptyOrShortInputGivesTheEmptyResult)
{
    struct Case {
        int w, h;
        size_t values;
    };
    // No width, a negative height, and 63 values where 4 x 4 pixels need 64.
    for (const Case& c : {Case{0, 4, 64}, Case{4, -1, 64}, Case{4, 4, 63}}) {
        const Analysis a = EnvironmentPass::ExtractDominantLight(std::vector<float>(c.values, 1.0f), c.w, c.h);
        EXPECT_TRUE(a.lights.empty());
        EXPECT_TRUE(a.residual.empty());
        EXPECT_EQ(a.width, 0);
        EXPECT_EQ(a.height, 0);
        EXPECT_EQ(a.threshold, 0.0f);
        for (float v : a.irradiance)
            EXPECT_EQ(v, 0.0f);
    }
}

TEST(DomeAnalysis, SingleBrightPixelBecomesOneLight)
{
    const int w = 64, h = 32, column = 20, row = 10;
    std::vector<float> pixels = Uniform(w, h, 0.1f);
    SetPixel(pixels, w, column, row, 5000.0f, 4000.0f, 3000.0f);
    const Analysis a = EnvironmentPass::ExtractDominantLight(pixels, w, h);
    ASSERT_EQ(a.lights.size(), 1u);

    float expected[3];
    Direction(column, row, w, h, expected);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a.lights[0].direction[c], expected[c], 1e-5f);

    const float bright[3] = {5000.0f, 4000.0f, 3000.0f};
    // Only the share above the threshold becomes light, weighted by the pixel's solid angle. The
    // pixel's luminance is about 4140, and what stays in the residual has exactly the threshold's
    // luminance.
    const float fraction = 1.0f - a.threshold / Luminance(bright);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a.lights[0].colour[c], bright[c] * fraction * RowOmega(row, w, h), 1e-3 * bright[c]);

    const float* residual = &a.residual[static_cast<size_t>((row * w + column) * 4)];
    EXPECT_NEAR(Luminance(residual), a.threshold, 1e-4f * a.threshold);
    EXPECT_EQ(residual[3], 1.0f);
}

TEST(DomeAnalysis, ClustersSplitByConeAndAreCappedAtFive)
{
    // Two bright runs touching in one row but 45 degrees apart in azimuth
    // along the equator: every pixel lies in the cone of only its own seed.
    const int w = 8, h = 4;
    std::vector<float> pixels = Uniform(w, h, 0.01f);
    // Row 2 lies 22.5 degrees below the equator, so the two directions are about 41 degrees apart,
    // and the cone must be narrower than that for two lights to result.
    SetPixel(pixels, w, 2, 2, 900.0f, 900.0f, 900.0f);
    SetPixel(pixels, w, 3, 2, 800.0f, 800.0f, 800.0f);
    const Analysis touching = EnvironmentPass::ExtractDominantLight(pixels, w, h);
    EXPECT_EQ(touching.lights.size(), 2u);

    // Six separate spots of similar strength: only five become lights and the
    // weakest stays in the residual unchanged.
    const int W = 128, H = 64;
    std::vector<float> six = Uniform(W, H, 0.01f);
    const int columns[6] = {5, 25, 45, 65, 85, 105};
    // All spots share a row and so a solid angle, which leaves brightness to decide: 1000 at the
    // first column is the weakest, 1050 at the last the strongest.
    for (int i = 0; i < 6; ++i)
        SetPixel(six, W, columns[i], 32, 1000.0f + 10.0f * i, 1000.0f + 10.0f * i, 1000.0f + 10.0f * i);
    const Analysis capped = EnvironmentPass::ExtractDominantLight(six, W, H);
    ASSERT_EQ(capped.lights.size(), 5u);
    EXPECT_EQ(capped.residual[static_cast<size_t>((32 * W + columns[0]) * 4)], 1000.0f);
    // Lights come out strongest first.
    for (size_t i = 1; i < capped.lights.size(); ++i)
        EXPECT_GE(Luminance(capped.lights[i - 1].colour), Luminance(capped.lights[i].colour));
}

TEST(DomeAnalysis, FaintSecondSpotStaysInTheResidual)
{
    const int w = 128, h = 64;
    std::vector<float> pixels = Uniform(w, h, 0.01f);
    SetPixel(pixels, w, 10, 20, 10000.0f, 10000.0f, 10000.0f);
    SetPixel(pixels, w, 80, 40, 100.0f, 100.0f, 100.0f); // above the threshold, below 5% of the sun
    const Analysis a = EnvironmentPass::ExtractDominantLight(pixels, w, h);
    // Makes sure the spot is bright enough to be a candidate; otherwise the test could pass
    // without the relative limit being applied.
    ASSERT_GT(100.0f, a.threshold);
    ASSERT_EQ(a.lights.size(), 1u);
    EXPECT_EQ(a.residual[static_cast<size_t>((40 * w + 80) * 4)], 100.0f);
}

TEST(DomeAnalysis, OnePixelDomeFillsTheWholeIrradianceGrid)
{
    // The single pixel covers the whole sphere, so the first coefficient is that of a uniform
    // dome, scaled by each channel.
    const Analysis a = EnvironmentPass::ExtractDominantLight({1.0f, 0.5f, 0.25f, 1.0f}, 1, 1);
    EXPECT_TRUE(a.lights.empty());
    const float rgb[3] = {1.0f, 0.5f, 0.25f};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a.irradiance[c], kPi * 0.282095 * 4 * kPi * rgb[c], 1e-2 * rgb[c]);
}

TEST(DomeAnalysis, DownsampleSizes)
{
    struct Case {
        int w, h, limit, outW, outH;
    };
    // The longer side sets the divisor for both. 2049 x 1000 is halved to 1024 x 500, losing the
    // odd column; 2049 x 1 would halve to no row and is held at one; 1000 x 500 is within the
    // limit and keeps its size.
    const Case cases[] = {
        {4096, 2048, 1024, 1024, 512}, {1000, 500, 1024, 1000, 500}, {2049, 1000, 1024, 1024, 500},
        {2049, 1, 1024, 1024, 1},      {1, 4096, 1024, 1, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::vector<float> pixels = Uniform(c.w, c.h, 0.5f);
        // Copies, because Downsample replaces the width and height passed to it with those of the
        // output.
        int w = c.w, h = c.h;
        std::vector<float> out = EnvironmentPass::Downsample(pixels.data(), pixels.size(), w, h, c.limit);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
        ASSERT_EQ(out.size(), static_cast<size_t>(c.outW * c.outH * 4));
        // A uniform image stays uniform however its blocks were clamped.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_FLOAT_EQ(out[i], i % 4 == 3 ? 1.0f : 0.5f) << "value " << i;
    }
}

TEST(DomeAnalysis, DownsampleAveragesBlocksAndClampsElongatedOnes)
{
    // 4 x 2 with limit 1: d = 4, output 1 x 1 (the 2-row side is clamped).
    std::vector<float> pixels;
    // Pixel i holds red i and green 2i, so averaging all eight gives 3.5 and 7.
    for (int i = 0; i < 8; ++i)
        pixels.insert(pixels.end(), {float(i), float(2 * i), 0.0f, 1.0f});
    int w = 4, h = 2;
    std::vector<float> out = EnvironmentPass::Downsample(pixels.data(), pixels.size(), w, h, 1);
    ASSERT_EQ(w, 1);
    ASSERT_EQ(h, 1);
    EXPECT_FLOAT_EQ(out[0], 3.5f);
    EXPECT_FLOAT_EQ(out[1], 7.0f);

    // 5 x 2 with limit 2: d = 2, output 2 x 1; the last column is ignored.
    pixels.clear();
    for (int i = 0; i < 10; ++i)
        pixels.insert(pixels.end(), {float(i), 0.0f, 0.0f, 1.0f});
    // Set again because the call above left them at 1 x 1.
    w = 5, h = 2;
    out = EnvironmentPass::Downsample(pixels.data(), pixels.size(), w, h, 2);
    ASSERT_EQ(w, 2);
    // Rows start at 0 and 5, so the first block holds 0, 1, 5, 6 with mean 3 and the second 2, 3,
    // 7, 8 with mean 5. Pixels 4 and 9 enter neither.
    EXPECT_FLOAT_EQ(out[0], (0 + 1 + 5 + 6) / 4.0f);
    EXPECT_FLOAT_EQ(out[4], (2 + 3 + 7 + 8) / 4.0f);
}

} // namespace
} // namespace vynengine
