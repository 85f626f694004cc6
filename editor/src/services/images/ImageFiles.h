#pragma once

#include "services/images/ImageData.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// Image files (PNG through libpng's simplified interface, SVG through
// nanosvg) turned into RGBA8 pixels. Called on the main thread by the UI
// renderer's image cache (LoadImageFile, IsVectorImage) and by the window
// set-up for the application icon (RasterizeSvg). No state is kept; every
// call reads the file afresh.
//
// Failures never throw: each is logged once at error level as
// "[image] <reason>: <path>" and the result is empty. A successful result has
// a non-zero size and exactly width * height * 4 bytes.
namespace tavik::render {

// Largest width or height accepted, for a PNG header and for a requested SVG
// size. Icons and pictures of the UI are far smaller; the limit keeps a
// hostile or broken header from asking for gigabytes (16384^2 * 4 = 1 GiB).
inline constexpr std::uint32_t kMaxImageDimension = 16384;

// True when the lower-cased extension is ".svg"; never looks at the file.
bool IsVectorImage(const std::filesystem::path& path);

// A regular file with extension ".svg" is rasterised at width x height; one
// with ".png" is decoded at its own size (width and height are ignored).
std::optional<ImageData> LoadImageFile(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

// Decodes a PNG at its own size; grey, palette and 16-bit files come back as
// RGBA8 (sRGB values).
std::optional<ImageData> LoadPng(const std::filesystem::path& path);

// Renders the SVG document into a width x height image, scaled to fit with
// its aspect ratio kept and centred; the leftover bands stay transparent.
// A zero width or height gives an empty result without a message.
std::optional<ImageData> RasterizeSvg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

// The one reporter of this file's failures: "[image] " + message + ": " + path
// at level Error.
void LogImageError(std::string_view message, const std::filesystem::path& path);

} // namespace tavik::render
