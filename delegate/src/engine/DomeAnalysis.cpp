// Dome analysis and reduction of EnvironmentPass (EnvironmentPass.h).

#include "EnvironmentPass.h"

#include <algorithm>
#include <cmath>

namespace vynengine {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Cosine of the cone round a cluster's seed, about 11.4 degrees: wide enough
// for a sun, narrow enough to keep two separate spots apart.
constexpr float kClusterConeCos = 0.9802648f;
// A cluster is a light only above this fraction of the strongest one.
constexpr float kRelativeLightMinimum = 0.05f;

// Rec. 709 weights. Negative channels count as zero, so they cannot cancel the light of the other
// channels.
float Luminance(float r, float g, float b)
{
    return 0.2126f * std::max(r, 0.0f) + 0.7152f * std::max(g, 0.0f) + 0.0722f * std::max(b, 0.0f);
}

// Direction of the latitude-longitude cell (column, row) of a cols x rows grid.
void CellDirection(std::int64_t column, std::int64_t row, std::int64_t cols, std::int64_t rows, float out[3])
{
    // The half-cell offset samples the cell's centre. Row 0 lies next to +Y and the last row next
    // to -Y.
    const double theta = (static_cast<double>(row) + 0.5) / static_cast<double>(rows) * kPi;
    // The quarter turn puts the image's left edge at -Z and its middle at +Z, with +X a quarter of
    // the way across.
    const double phi = (static_cast<double>(column) + 0.5) / static_cast<double>(cols) * 2.0 * kPi - kPi / 2.0;
    out[0] = static_cast<float>(std::sin(theta) * std::cos(phi));
    out[1] = static_cast<float>(std::cos(theta));
    out[2] = static_cast<float>(std::sin(theta) * std::sin(phi));
}

// Exact area of one cell on the unit sphere: the band between two latitudes, shared equally by its
// columns. With 2 rows and 4 columns a cell has 1 x 2 pi / 4 = 1.5708, and the eight cells add up
// to 4 pi.
double RowSolidAngle(std::int64_t row, std::int64_t cols, std::int64_t rows)
{
    return (std::cos(static_cast<double>(row) * kPi / static_cast<double>(rows)) -
            std::cos(static_cast<double>(row + 1) * kPi / static_cast<double>(rows))) *
           2.0 * kPi / static_cast<double>(cols);
}

// One connected bright spot. Members are pixel indices, kept so that an accepted light can be
// taken out of the residual; colour is the radiance above the threshold, integrated over solid
// angle.
struct Cluster {
    std::vector<std::size_t> members;
    float direction[3];
    float colour[3];
};

// Adds radiance x solid angle x Y_k(direction) into the nine coefficients.
void AccumulateIrradiance(const float rgb[3], double weight, const float d[3], double sh[27])
{
    const double x = d[0], y = d[1], z = d[2];
    // Real spherical harmonics of bands 0 to 2, with band 1 in the order y, z, x. This order fixes
    // the layout of the irradiance coefficients, three colour channels per k.
    const double basis[9] = {0.282095,
                             0.488603 * y,
                             0.488603 * z,
                             0.488603 * x,
                             1.092548 * x * y,
                             1.092548 * y * z,
                             0.315392 * (3.0 * z * z - 1.0),
                             1.092548 * x * z,
                             0.546274 * (x * x - y * y)};
    for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 3; ++c)
            sh[k * 3 + c] += rgb[c] * weight * basis[k];
}

} // namespace

// Averages d x d blocks, where d is the smallest power of two that brings both sides within limit.
// A 5000 x 2500 image with limit 2048 uses d = 4 and becomes 1250 x 625. A limit of zero or less
// leaves the size alone. Width and height are read as input and overwritten when the image
// shrinks.
std::vector<float> EnvironmentPass::Downsample(const float* pixels, std::size_t valueCount, std::int32_t& width,
                                               std::int32_t& height, std::int32_t limit)
{
    const std::int64_t w = std::max<std::int32_t>(width, 0);
    const std::int64_t h = std::max<std::int32_t>(height, 0);
    std::int64_t d = 1;
    if (limit > 0)
        while (w / d > limit || h / d > limit)
            d *= 2;
    if (d == 1)
        return std::vector<float>(pixels, pixels + valueCount);

    // The shorter side can divide down to zero, so it is held at one: 8192 x 2 with limit 2048
    // uses d = 4 and gives 2048 x 1.
    const std::int64_t outW = std::max<std::int64_t>(w / d, 1);
    const std::int64_t outH = std::max<std::int64_t>(h / d, 1);
    const std::size_t pixelCount = valueCount / 4;
    std::vector<float> out(static_cast<std::size_t>(outW * outH * 4), 0.0f);
    for (std::int64_t y = 0; y < outH; ++y) {
        // Blocks of a side shorter than d stop at the image's edge.
        const std::int64_t rowEnd = std::min(y * d + d, h);
        for (std::int64_t x = 0; x < outW; ++x) {
            const std::int64_t columnEnd = std::min(x * d + d, w);
            double sum[4] = {0, 0, 0, 0};
            std::int64_t taken = 0;
            for (std::int64_t row = y * d; row < rowEnd; ++row)
                for (std::int64_t column = x * d; column < columnEnd; ++column) {
                    const std::size_t p = static_cast<std::size_t>(row * w + column);
                    // The buffer may hold fewer pixels than the sides promise; those pixels count
                    // neither in the sum nor in the divisor.
                    if (p >= pixelCount)
                        continue;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += pixels[p * 4 + c];
                    ++taken;
                }
            float* texel = &out[static_cast<std::size_t>((y * outW + x) * 4)];
            // A full block divides by d x d; a clamped one by what it read.
            const double divisor = static_cast<double>(std::max<std::int64_t>(taken, 1));
            for (int c = 0; c < 4; ++c)
                texel[c] = static_cast<float>(sum[c] / divisor);
        }
    }
    width = static_cast<std::int32_t>(outW);
    height = static_cast<std::int32_t>(outH);
    return out;
}

// Splits a dome into a few strong lights and a residual image, then projects the residual onto
// harmonics. Using the residual there keeps light that moved into a DominantLight from being
// counted twice. Pixels have four floats each; an empty or too short image returns the default
// result.
EnvironmentPass::DomeAnalysis EnvironmentPass::ExtractDominantLight(const std::vector<float>& pixels,
                                                                    std::int32_t width, std::int32_t height)
{
    DomeAnalysis result;
    const std::int64_t w = std::max<std::int32_t>(width, 0);
    const std::int64_t h = std::max<std::int32_t>(height, 0);
    const std::size_t count = static_cast<std::size_t>(w * h);
    if (count == 0 || pixels.size() < count * 4)
        return result;

    result.residual.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count * 4));
    result.width = static_cast<std::int32_t>(w);
    result.height = static_cast<std::int32_t>(h);

    std::vector<float> luminance(count);
    // Solid angle depends on the row alone, so one value per row serves the whole image.
    std::vector<double> rowOmega(static_cast<std::size_t>(h));
    for (std::int64_t row = 0; row < h; ++row)
        rowOmega[static_cast<std::size_t>(row)] = RowSolidAngle(row, w, h);
    double sum = 0.0;
    for (std::size_t p = 0; p < count; ++p) {
        luminance[p] = Luminance(pixels[p * 4], pixels[p * 4 + 1], pixels[p * 4 + 2]);
        sum += luminance[p] * rowOmega[p / static_cast<std::size_t>(w)];
    }
    // The solid angles add up to 4 pi, so this is the mean luminance over the sphere.
    const double mean = sum / 12.566371;
    // A mean of 0.5 gives a threshold of 4. The small floor keeps a black dome from producing
    // candidates, and keeps the later divisions by luminance away from zero.
    const float threshold = std::max(static_cast<float>(8.0 * mean), 1e-6f);
    result.threshold = threshold;

    std::vector<std::size_t> candidates;
    for (std::size_t p = 0; p < count; ++p)
        if (luminance[p] > threshold)
            candidates.push_back(p);
    // Brightest first, so a cluster's cone is centred on the brightest pixel not yet claimed.
    std::sort(candidates.begin(), candidates.end(),
              [&](std::size_t a, std::size_t b) { return luminance[a] > luminance[b]; });

    auto direction = [&](std::size_t p, float out[3]) {
        CellDirection(static_cast<std::int64_t>(p) % w, static_cast<std::int64_t>(p) / w, w, h, out);
    };

    // Pixels are marked when pushed, not when popped, so none enters the stack twice or joins two
    // clusters.
    std::vector<char> visited(count, 0);
    std::vector<Cluster> clusters;
    std::vector<std::size_t> stack;
    for (std::size_t seed : candidates) {
        if (visited[seed])
            continue;
        Cluster cluster{{}, {0, 0, 0}, {0, 0, 0}};
        float seedDirection[3];
        direction(seed, seedDirection);
        double weighted[3] = {0, 0, 0};
        double colour[3] = {0, 0, 0};
        visited[seed] = 1;
        stack.assign(1, seed);
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            cluster.members.push_back(p);
            const std::int64_t row = static_cast<std::int64_t>(p) / w;
            const std::int64_t column = static_cast<std::int64_t>(p) % w;
            const double omega = rowOmega[static_cast<std::size_t>(row)];
            // The part above the threshold goes to the light and the rest stays in the residual:
            // luminance 10 with threshold 4 splits into 0.6 and 0.4.
            const double fraction = 1.0 - threshold / luminance[p];
            for (int c = 0; c < 3; ++c)
                colour[c] += std::max(pixels[p * 4 + c], 0.0f) * fraction * omega;
            float d[3];
            direction(p, d);
            // Weighting by excess luminance and area pulls the light's direction towards the
            // brightest part of the spot.
            for (int c = 0; c < 3; ++c)
                weighted[c] += d[c] * (luminance[p] - threshold) * omega;
            for (std::int64_t nr = row - 1; nr <= row + 1; ++nr) {
                if (nr < 0 || nr >= h)
                    continue;
                for (std::int64_t dc = -1; dc <= 1; ++dc) {
                    // The image wraps left to right, not top to bottom.
                    const std::int64_t nc = ((column + dc) % w + w) % w;
                    const std::size_t n = static_cast<std::size_t>(nr * w + nc);
                    if (visited[n] || !(luminance[n] > threshold))
                        continue;
                    float nd[3];
                    direction(n, nd);
                    const float cone = nd[0] * seedDirection[0] + nd[1] * seedDirection[1] + nd[2] * seedDirection[2];
                    // The neighbour stays unvisited, so it can still join or seed another cluster.
                    // Measuring from the seed, not from the current pixel, stops a long bright
                    // band from becoming one light.
                    if (cone < kClusterConeCos)
                        continue;
                    visited[n] = 1;
                    stack.push_back(n);
                }
            }
        }
        const double length =
            std::sqrt(weighted[0] * weighted[0] + weighted[1] * weighted[1] + weighted[2] * weighted[2]);
        for (int c = 0; c < 3; ++c) {
            // Falls back to the seed's direction when the weighted sum has no length to normalise.
            cluster.direction[c] = length > 0.0 ? static_cast<float>(weighted[c] / length) : seedDirection[c];
            cluster.colour[c] = static_cast<float>(colour[c]);
        }
        clusters.push_back(std::move(cluster));
    }

    auto colourLuminance = [](const Cluster& c) { return Luminance(c.colour[0], c.colour[1], c.colour[2]); };
    // Seeds came in order of peak luminance, but lights rank by total energy, so a wide, dimmer
    // spot can move ahead of a tiny bright one.
    std::sort(clusters.begin(), clusters.end(),
              [&](const Cluster& a, const Cluster& b) { return colourLuminance(a) > colourLuminance(b); });

    if (!clusters.empty()) {
        // The stricter of two floors applies, one from the dome's mean and one from the strongest
        // cluster: a strongest value of 20 demands at least 1.
        const float minimum = std::max(static_cast<float>(mean * 0.15707964),
                                       kRelativeLightMinimum * colourLuminance(clusters.front()));
        for (const Cluster& cluster : clusters) {
            // The clusters are sorted, so the first one that is too weak ends the search. Rejected
            // clusters keep their full radiance in the residual.
            if (result.lights.size() == kMaxLights || colourLuminance(cluster) < minimum)
                break;
            for (std::size_t p : cluster.members) {
                // Brings the pixel's luminance down to exactly the threshold while keeping its
                // hue; alpha is not touched.
                const float scale = threshold / luminance[p];
                for (int c = 0; c < 3; ++c)
                    result.residual[p * 4 + c] = std::max(pixels[p * 4 + c], 0.0f) * scale;
            }
            DominantLight light{};
            std::copy(cluster.direction, cluster.direction + 3, light.direction);
            std::copy(cluster.colour, cluster.colour + 3, light.colour);
            result.lights.push_back(light);
        }
    }

    // Irradiance on a grid fine enough for low-order harmonics even when the
    // image is tiny: small images are sampled nearest, hence upsampled.
    const std::int64_t gridW = std::max<std::int64_t>(w, 128);
    const std::int64_t gridH = std::max<std::int64_t>(h, 64);
    double sh[27] = {};
    for (std::int64_t i = 0; i < gridH; ++i) {
        // Nearest sampling: with 32 image rows and 64 grid rows, grid row 5 reads image row 2.
        // From 64 image rows upwards the two indices are equal.
        const std::int64_t row = i * h / gridH;
        const double omega = RowSolidAngle(i, gridW, gridH);
        for (std::int64_t k = 0; k < gridW; ++k) {
            const std::int64_t column = k * w / gridW;
            const float* texel = &result.residual[static_cast<std::size_t>((row * w + column) * 4)];
            // Pixels outside the accepted lights were copied unchanged and may be negative, so
            // they are clamped here too.
            const float rgb[3] = {std::max(texel[0], 0.0f), std::max(texel[1], 0.0f), std::max(texel[2], 0.0f)};
            float d[3];
            CellDirection(k, i, gridW, gridH, d);
            AccumulateIrradiance(rgb, omega, d, sh);
        }
    }
    for (int k = 0; k < 9; ++k) {
        // The cosine lobe's factors for bands 0, 1 and 2, which are pi, 2 pi / 3 and pi / 4, turn
        // radiance coefficients into irradiance.
        const double band = k == 0 ? 3.1415927 : (k < 4 ? 2.0943952 : 0.7853982);
        for (int c = 0; c < 3; ++c)
            result.irradiance[static_cast<std::size_t>(k * 3 + c)] = static_cast<float>(sh[k * 3 + c] * band);
    }
    return result;
}

} // namespace vynengine
