#pragma once
// Reference images of the delegate's rendering tests: 8-bit RGBA PNG files
// committed beside the tests, compared with a tolerance. A failed comparison
// writes the rendered image and a difference image into the test's output
// folder; TAVIK_UPDATE_GOLDEN=1 in the environment rewrites the references
// from the rendered images instead (look at them before committing).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vyncore::testing {

// How far a rendered image may stray from its reference, per 8-bit channel.
struct GoldenTolerance {
    int channel = 0;          // a channel differing by more than this is off
    double offFraction = 0.0; // at most this fraction of all channels may be off
    double mean = 255.0;      // the mean difference over all channels at most
};

// Compares `rgba` (width x height texels, rows top first) with `reference`.
// A mismatch, a reference of another size or one that cannot be read fails,
// naming "<stem>.actual.png" and "<stem>.diff.png" written into
// `outputFolder` (the difference: each channel's difference times four,
// texels with an off channel in magenta).
::testing::AssertionResult MatchesGolden(const std::filesystem::path& reference, const std::vector<uint8_t>& rgba,
                                         uint32_t width, uint32_t height, const GoldenTolerance& tolerance,
                                         const std::filesystem::path& outputFolder);

// 8-bit RGBA PNG files; both throw std::runtime_error on failure.
void WriteRgbaPng(const std::filesystem::path& file, const std::vector<uint8_t>& rgba, uint32_t width,
                  uint32_t height);
std::vector<uint8_t> ReadRgbaPng(const std::filesystem::path& file, uint32_t& width, uint32_t& height);

} // namespace vyncore::testing
