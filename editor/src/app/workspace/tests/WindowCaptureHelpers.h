#pragma once

// Pixel reads and the save-and-read loop that the windowed tests of the real
// program share.
#include "EditorDriver.h"

#include "testsupport/ReadFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace tavik::testing {

struct Rgb {
    int r, g, b;
};

inline Rgb PixelAt(render::ImageData const& image, int x, int y)
{
    std::size_t const i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

// A UI colour as the 8-bit value the swapchain stores for it.
inline Rgb Expected(float r, float g, float b)
{
    auto const channel = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
    return {channel(r), channel(g), channel(b)};
}

inline ::testing::AssertionResult Near(render::ImageData const& image, int x, int y, Rgb expected, int tolerance = 3)
{
    Rgb const got = PixelAt(image, x, y);
    if (std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
        std::abs(got.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.r << "," << got.g << ","
                                         << got.b << ", expected " << expected.r << "," << expected.g << ","
                                         << expected.b;
}

// Presses Ctrl+S until the file shows `done` or `limit` passes and returns
// the file's last text; the key is repeated because one sent before the
// editor handles keys is lost.
inline std::string SaveAndRead(EditorDriver& editor, std::filesystem::path const& file,
                               std::function<bool(std::string const&)> const& done, std::chrono::seconds limit)
{
    std::string text;
    EditorDriver::WaitUntil(
        [&] {
            editor.Key("ctrl+s");
            text = ReadFile(file);
            return done(text);
        },
        limit);
    return text;
}

} // namespace tavik::testing
