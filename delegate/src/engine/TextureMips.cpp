/*
 * Extends a decoded 8-bit image in place with its smaller mip levels, packed one after another
 * behind level 0. AppendMipChain first rejects images it cannot halve evenly, then sizes the whole
 * chain, and then has HalveLevel build each level from the one written just before it. sRGB colour
 * passes through two lookup tables that are built on first use and shared by later calls.
 */
#include "TextureMips.h"

#include <array>
#include <cmath>

namespace vynengine {

namespace {

// A mean of exactly 1 gives index 4096, so fromLinear needs one entry more than there are steps.
// The steps are fine enough to keep dark codes apart: four texels of code 1 average to index 1,
// which rounds back to code 1.
constexpr int kMipLinearSteps = 4096;

struct MipSrgbTables {
    std::array<float, 256> toLinear{};
    std::array<uint8_t, kMipLinearSteps + 1> fromLinear{};
    MipSrgbTables()
    {
        for (int i = 0; i < 256; ++i) {
            const float v = float(i) / 255.0f;
            toLinear[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        }
        for (int i = 0; i <= kMipLinearSteps; ++i) {
            const float l = float(i) / kMipLinearSteps;
            const float s = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
            fromLinear[i] = uint8_t(std::lround(std::fmin(std::fmax(s, 0.0f), 1.0f) * 255.0f));
        }
    }
};

// Decode threads may arrive here at the same time. C++ initialises a function-local static once
// even then, and the tables are const afterwards, so no lock is needed.
const MipSrgbTables& MipTables()
{
    static const MipSrgbTables tables;
    return tables;
}

bool IsPowerOfTwoExtent(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// One level from the one above (w x h texels of `channels` bytes).
void HalveLevel(const uint8_t* above, uint32_t w, uint32_t h, uint32_t channels, bool srgb, uint8_t* out)
{
    const uint32_t w2 = w > 1 ? w / 2 : 1, h2 = h > 1 ? h / 2 : 1;
    // An extent of 1 has no second texel to average. A step of 0 makes both samples hit the same
    // texel, so a 4 x 1 level averages two distinct texels, each counted twice.
    const uint32_t dx = w > 1 ? 1 : 0, dy = h > 1 ? 1 : 0;
    const MipSrgbTables& tables = MipTables();
    for (uint32_t y = 0; y < h2; ++y) {
        const uint8_t* row0 = above + size_t(y * 2) * w * channels;
        const uint8_t* row1 = above + size_t(y * 2 + dy) * w * channels;
        for (uint32_t x = 0; x < w2; ++x) {
            const size_t a = size_t(x * 2) * channels, b = size_t(x * 2 + dx) * channels;
            for (uint32_t c = 0; c < channels; ++c) {
                const bool colour = srgb && (channels == 1 || c < 3);
                if (colour) {
                    // Two texels of 0 and two of 255 have the linear mean 0.5, index 2048, and
                    // give 188. The integer branch below gives (510 + 2) / 4 = 128 for the same
                    // texels.
                    const float mean = 0.25f * (tables.toLinear[row0[a + c]] + tables.toLinear[row0[b + c]] +
                                                tables.toLinear[row1[a + c]] + tables.toLinear[row1[b + c]]);
                    *out++ = tables.fromLinear[size_t(mean * kMipLinearSteps + 0.5f)];
                } else {
                    *out++ = uint8_t((row0[a + c] + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
                }
            }
        }
    }
}

} // namespace

void AppendMipChain(DecodedImage& image, bool srgb)
{
    const uint32_t channels = image.channels == 1 ? 1 : 4;
    const size_t base = size_t(image.width) * image.height * channels;
    if (image.isFloat || image.externalPixels || image.storedLevels != 1 || !IsPowerOfTwoExtent(image.width) ||
        !IsPowerOfTwoExtent(image.height) || (image.width == 1 && image.height == 1) || image.rgba8.size() != base)
        return;
    uint32_t levels = 1;
    size_t total = base;
    // A 4 x 2 RGBA image grows from 32 to 32 + 8 + 4 = 44 bytes and ends with levels = 3.
    for (uint32_t w = image.width, h = image.height; w > 1 || h > 1; ++levels) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        total += size_t(w) * h * channels;
    }
    // The resize may move the pixels, so it comes before any pointer is taken. Its size is final,
    // which keeps source and target valid while HalveLevel reads one range and writes the next.
    image.rgba8.resize(total);
    size_t offset = 0;
    for (uint32_t level = 1, w = image.width, h = image.height; level < levels; ++level) {
        const size_t size = size_t(w) * h * channels;
        HalveLevel(image.rgba8.data() + offset, w, h, channels, srgb, image.rgba8.data() + offset + size);
        offset += size;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    image.storedLevels = levels;
}

} // namespace vynengine
