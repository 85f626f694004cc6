#pragma once

// Pixel reads and the save-and-read loop that the windowed tests of the real
// program share.
#include "EditorDriver.h"

#include "testsupport/ReadFile.h"

#include <chrono>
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
