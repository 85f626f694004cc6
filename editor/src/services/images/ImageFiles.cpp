/*
 * Turns PNG and SVG files into tightly packed RGBA8 pixels. LoadImageFile checks that the path is
 * a regular file and picks the decoder by extension; LoadPng and RasterizeSvg can also be called
 * directly and do their own checks. Both get their buffer from AllocateImage, and both settle
 * whether the size is acceptable before any pixel memory is requested. Failures are passed to
 * LogImageError and come back as an empty optional.
 */
#include "services/images/ImageFiles.h"

#include "logging/Logger.h"
#include "services/FileLocations.h"

#include <nanosvg.h>
#include <nanosvgrast.h>
#include <png.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

namespace tavik::render {
namespace {

// Zero-filled RGBA8 storage for width x height, or nothing when either side
// exceeds the limit (the byte count is then far inside 64 bits).
std::optional<ImageData> AllocateImage(std::uint32_t width, std::uint32_t height)
{
    if (width > kMaxImageDimension || height > kMaxImageDimension) {
        return std::nullopt;
    }
    ImageData image;
    image.width = width;
    image.height = height;
    // The cast widens the product to 64 bits before the multiplication. A zero side passes the
    // limit and gives an empty buffer, so callers have to deal with that case themselves.
    image.pixels.assign(static_cast<std::uint64_t>(width) * height * 4u, 0);
    return image;
}

std::string SizeText(std::uint32_t width, std::uint32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

struct SvgDocumentDeleter {
    void operator()(NSVGimage* document) const { nsvgDelete(document); }
};
struct SvgRasterizerDeleter {
    void operator()(NSVGrasterizer* rasterizer) const { nsvgDeleteRasterizer(rasterizer); }
};

} // namespace

void LogImageError(std::string_view message, const std::filesystem::path& path)
{
    std::string text = "[image] ";
    text.append(message).append(": ").append(path.native());
    logging::Logger::Log(text, logging::LogLevel::Error);
}

bool IsVectorImage(const std::filesystem::path& path)
{
    return app::LowerCaseExtension(path) == ".svg";
}

std::optional<ImageData> LoadImageFile(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height)
{
    // The overload with an error code does not throw; a path that cannot be examined gets a status
    // that is not a regular file and is reported like a missing one.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, error))) {
        LogImageError("Image file not found", path);
        return std::nullopt;
    }
    const std::string extension = app::LowerCaseExtension(path);
    if (extension == ".svg") {
        return RasterizeSvg(path, width, height);
    }
    if (extension == ".png") {
        return LoadPng(path);
    }
    LogImageError("Unsupported image format", path);
    return std::nullopt;
}

std::optional<ImageData> LoadPng(const std::filesystem::path& path)
{
    // libpng requires the structure to be zeroed and its version set before the first call.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // Reads only the header, which is enough to know the size before memory is committed to it.
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        LogImageError(std::string("Failed to open PNG (") + png.message + ")", path);
        png_image_free(&png);
        return std::nullopt;
    }
    // Set between the two reads: it makes libpng convert grey, palette and 16-bit data to four
    // 8-bit channels while decoding.
    png.format = PNG_FORMAT_RGBA;
    std::optional<ImageData> image = AllocateImage(png.width, png.height);
    if (!image) {
        LogImageError("PNG is too large (" + SizeText(png.width, png.height) + " pixels, at most " +
                          std::to_string(kMaxImageDimension) + " per side)",
                      path);
        png_image_free(&png);
        return std::nullopt;
    }
    // A row stride of 0 means rows without gaps, as ImageData requires. No background colour is
    // given because the alpha channel is kept. A completed read releases libpng's state itself, so
    // the paths after it do not call png_image_free.
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        LogImageError(std::string("Failed to decode PNG (") + png.message + ")", path);
        png_image_free(&png);
        return std::nullopt;
    }
    if (image->width == 0 || image->height == 0) {
        LogImageError("PNG has no pixels", path);
        return std::nullopt;
    }
    return image;
}

std::optional<ImageData> RasterizeSvg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    // A caller's size beyond the limit is refused before the file is read, as
    // for a PNG header, instead of failing the allocation.
    if (width > kMaxImageDimension || height > kMaxImageDimension) {
        LogImageError("SVG size too large (" + SizeText(width, height) + " pixels, at most " +
                          std::to_string(kMaxImageDimension) + " per side)",
                      path);
        return std::nullopt;
    }
    std::unique_ptr<NSVGimage, SvgDocumentDeleter> document(nsvgParseFromFile(path.c_str(), "px", 96.0f));
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones; the scale below divides by both.
    if (!document || !(document->width > 0.0f) || !(document->height > 0.0f)) {
        LogImageError("Failed to parse SVG", path);
        return std::nullopt;
    }
    std::unique_ptr<NSVGrasterizer, SvgRasterizerDeleter> rasterizer(nsvgCreateRasterizer());
    if (!rasterizer) {
        LogImageError("Failed to create SVG rasterizer", path);
        return std::nullopt;
    }
    // Only a document that parsed gets its pixel buffer: a broken file is
    // reported as such even when the requested size could not be allocated.
    std::optional<ImageData> image = AllocateImage(width, height);
    const float boxWidth = static_cast<float>(width);
    const float boxHeight = static_cast<float>(height);
    // The smaller ratio lets both sides fit. A 200 x 100 document in a 32 x 32 box gives min(0.32,
    // 0.16) = 0.16, so it is drawn 32 x 16 with tx = 0 and ty = (32 - 16) / 2 = 8.
    const float scale = std::min(boxHeight / document->height, boxWidth / document->width);
    const float tx = (boxWidth - document->width * scale) * 0.5f;
    const float ty = (boxHeight - document->height * scale) * 0.5f;
    // nanosvg applies the offsets after the scale, so they are in output pixels. The last argument
    // is the row stride in bytes; at the largest width it is 65536, well within an int.
    nsvgRasterize(rasterizer.get(), document.get(), tx, ty, scale, image->pixels.data(), static_cast<int>(width),
                  static_cast<int>(height), static_cast<int>(width * 4));
    return image;
}

} // namespace tavik::render
