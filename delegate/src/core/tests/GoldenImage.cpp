/*
 * Compares a rendered RGBA8 image with a reference PNG and leaves files behind that help explain a
 * mismatch. MatchesGolden checks the size, then either rewrites the reference, if the environment
 * asks for it, or reads it and measures how far the channels differ. An unreadable reference, a
 * different size and too large a difference all end in a failure that saves the rendered image;
 * only the last also saves a difference image. The PNG helpers throw on errors, and a read error
 * of the reference becomes part of the failure message.
 */
#include "GoldenImage.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vyncore::testing {

namespace fs = std::filesystem;

namespace {

// Only the exact value "1" counts; an unset variable, an empty one or "0" leaves the references
// alone.
bool UpdateRequested()
{
    const char* value = std::getenv("TAVIK_UPDATE_GOLDEN");
    return value && std::strcmp(value, "1") == 0;
}

// Expects b to be at least as long as a; the caller makes sure of that by comparing the sizes
// first.
std::vector<uint8_t> Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channelTolerance)
{
    std::vector<uint8_t> out(a.size());
    for (size_t texel = 0; texel + 4 <= a.size(); texel += 4) {
        bool off = false;
        for (size_t c = 0; c < 4; ++c) {
            const int delta = std::abs(int(a[texel + c]) - int(b[texel + c]));
            off = off || delta > channelTolerance;
            // Differences are enlarged four times to make them visible: 10 becomes 40, and from 64
            // on the result is capped at 255.
            out[texel + c] = uint8_t(std::min(255, delta * 4));
        }
        // A texel with any channel beyond the tolerance turns magenta, so a difference in alpha
        // alone shows as well, although the alpha written is always opaque.
        if (off) {
            out[texel] = 255;
            out[texel + 1] = 0;
            out[texel + 2] = 255;
        }
        out[texel + 3] = 255;
    }
    return out;
}

} // namespace

void WriteRgbaPng(const fs::path& file, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
{
    // Widening before the multiplication keeps large sizes from overflowing 32 bits.
    if (rgba.size() != size_t(width) * height * 4) {
        throw std::runtime_error("WriteRgbaPng: " + file.string() + ": the texels do not fill the size");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error("WriteRgbaPng: cannot write " + file.string() + ": " + image.message);
    }
}

std::vector<uint8_t> ReadRgbaPng(const fs::path& file, uint32_t& width, uint32_t& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        throw std::runtime_error("ReadRgbaPng: cannot read " + file.string() + ": " + image.message);
    }
    // Set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE depends
    // on it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> texels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, texels.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("ReadRgbaPng: cannot decode " + file.string() + ": " + image.message);
    }
    width = image.width;
    height = image.height;
    return texels;
}

::testing::AssertionResult MatchesGolden(const fs::path& reference, const std::vector<uint8_t>& rgba, uint32_t width,
                                         uint32_t height, const GoldenTolerance& tolerance, const fs::path& outputFolder)
{
    if (rgba.size() != size_t(width) * height * 4) {
        return ::testing::AssertionFailure() << rgba.size() << " bytes are no " << width << " x " << height
                                             << " RGBA8 image";
    }
    if (UpdateRequested()) {
        WriteRgbaPng(reference, rgba, width, height);
        return ::testing::AssertionSuccess() << "rewrote " << reference;
    }
    const fs::path actual = outputFolder / (reference.stem().string() + ".actual.png");
    const fs::path difference = outputFolder / (reference.stem().string() + ".diff.png");
    std::error_code ignored;
    // The failure message mentions this file if it exists, so one left from an earlier run must go
    // first.
    fs::remove(difference, ignored);

    std::ostringstream problem;
    std::vector<uint8_t> expected;
    uint32_t expectedWidth = 0;
    uint32_t expectedHeight = 0;
    try {
        expected = ReadRgbaPng(reference, expectedWidth, expectedHeight);
    } catch (const std::exception& error) {
        problem << error.what();
    }
    if (problem.str().empty() && (expectedWidth != width || expectedHeight != height)) {
        problem << "the reference is " << expectedWidth << " x " << expectedHeight << ", the image " << width << " x "
                << height;
    }
    if (problem.str().empty()) {
        size_t off = 0;
        double sum = 0.0;
        for (size_t i = 0; i < rgba.size(); ++i) {
            const int delta = std::abs(int(rgba[i]) - int(expected[i]));
            off += delta > tolerance.channel ? 1 : 0;
            sum += delta;
        }
        // An empty image would otherwise divide zero by zero, and the resulting NaN would fail
        // both comparisons.
        const double mean = rgba.empty() ? 0.0 : sum / double(rgba.size());
        const double offFraction = rgba.empty() ? 0.0 : double(off) / double(rgba.size());
        // Both limits must hold: the first bounds how many channels are clearly off, the second
        // catches a slight shift spread over the whole image.
        if (offFraction <= tolerance.offFraction && mean <= tolerance.mean) {
            fs::remove(actual, ignored);
            return ::testing::AssertionSuccess();
        }
        problem << off << " of " << rgba.size() << " channels differ by more than " << tolerance.channel
                << " (at most " << tolerance.offFraction * 100.0 << " % may), mean difference " << mean
                << " (at most " << tolerance.mean << ")";
        WriteRgbaPng(difference, Difference(rgba, expected, tolerance.channel), width, height);
    }
    WriteRgbaPng(actual, rgba, width, height);
    return ::testing::AssertionFailure() << reference << ": " << problem.str() << "; rendered image: " << actual
                                         << (fs::exists(difference) ? "; difference: " + difference.string() : "")
                                         << "; TAVIK_UPDATE_GOLDEN=1 rewrites the reference";
}

} // namespace vyncore::testing
