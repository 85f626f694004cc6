/*
 * Exercises the image loaders on files written into a temporary directory and checks both the
 * pixels and the exact log output. PNG inputs come either from libpng's own writer or, where the
 * header must lie about the content, from chunks put together by hand; SVG inputs are short
 * strings. Failure cases expect an empty result together with a single error entry, except for a
 * zero SVG size, which has to stay silent. The last test runs in a child process, because it
 * lowers the memory limit of the whole process.
 */
#include "services/images/ImageFiles.h"

#include "logging/Logger.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace tavik::render;
using tavik::logging::LogEntry;
using tavik::logging::LogLevel;
using tavik::testing::LogRecorder;
using tavik::testing::TempDirectory;
using tavik::testing::WriteFile;

namespace {

// Messages logged since the fixture started; every failure must show up here
// exactly once.
class ImageFiles : public ::testing::Test {
protected:
    // Tests that check several failures in a row rely on each call returning only the entries
    // logged since the previous one.
    std::vector<LogEntry> Logged() { return _log.Take(); }
    void ExpectOneError(const std::string& text)
    {
        const std::vector<LogEntry> entries = Logged();
        // A failed ASSERT leaves only this helper, not the calling test; it is needed here to keep
        // entries[0] from being read out of an empty vector.
        ASSERT_EQ(entries.size(), 1u) << "expected exactly: " << text;
        EXPECT_EQ(entries[0].level, LogLevel::Error);
        EXPECT_EQ(entries[0].text, text);
    }

    TempDirectory _dir;
    LogRecorder _log;
};

void WritePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, png_uint_32 format,
              const std::vector<std::uint8_t>& pixels)
{
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = width;
    out.height = height;
    out.format = format;
    // The stride of 0 means tightly packed rows, so `pixels` must hold width * height * channels
    // bytes: 16 for a 2 x 2 RGBA image, 3 for a 3 x 1 grey one.
    ASSERT_TRUE(png_image_write_to_file(&out, path.c_str(), 0, pixels.data(), 0, nullptr)) << out.message;
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, whereas
// the CRC covers type and data. Both are correct even in the broken files, so that the decoder
// gets past the chunk framing to the fault under test.
void AppendChunk(std::string& file, const char* type, const std::string& data)
{
    auto be32 = [&](std::uint32_t v) {
        // Highest byte first, as PNG stores its integers: 16385 is 0x4001 and becomes 00 00 40 01.
        for (int shift = 24; shift >= 0; shift -= 8) {
            file.push_back(static_cast<char>((v >> shift) & 0xff));
        }
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    file += body;
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG whose header declares width x height RGBA8 followed by one row
// filter byte of pixel data: what a broken or hostile file looks like to the
// decoder.
std::string HeaderOnlyPng(std::uint32_t width, std::uint32_t height)
{
    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    for (std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ihdr.push_back(static_cast<char>((v >> shift) & 0xff));
        }
    }
    // The explicit length is needed because the literal contains zero bytes, at which the string
    // would otherwise end. With the two sizes before it, IHDR reaches its fixed 13 bytes.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    AppendChunk(file, "IHDR", ihdr);
    const Bytef raw[1] = {0};
    Bytef packed[64];
    // Holds the capacity of `packed` on the way in and the compressed length on the way out.
    uLongf packedSize = sizeof packed;
    compress(packed, &packedSize, raw, sizeof raw);
    AppendChunk(file, "IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize));
    AppendChunk(file, "IEND", "");
    return file;
}

std::string Svg(int width, int height, const std::string& body)
{
    // There is no viewBox, so the width and height attributes alone set the document size that
    // RasterizeSvg scales from.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\">" + body + "</svg>";
}

std::uint8_t AlphaAt(const ImageData& image, std::uint32_t x, std::uint32_t y)
{
    // Four bytes per pixel with alpha last: x = 32, y = 32 in a 64-wide image is byte (32 * 64 +
    // 32) * 4 + 3 = 8323.
    return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

} // namespace

TEST_F(ImageFiles, VectorImagesAreToldByTheirExtensionAlone)
{
    EXPECT_TRUE(IsVectorImage("logo.Svg"));
    EXPECT_TRUE(IsVectorImage("/no/such/dir/ICON.SVG"));
    EXPECT_FALSE(IsVectorImage("icon.png"));
    // Under the standard path rules a name whose only dot comes first is all stem and has no
    // extension.
    EXPECT_FALSE(IsVectorImage(".svg"));
    EXPECT_FALSE(IsVectorImage("svg"));
}

TEST_F(ImageFiles, PngDecodesAtItsOwnSizeWhateverTheRequest)
{
    // The alphas are 255, 128, 0 and 40. Comparing the bytes exactly shows that colours are not
    // premultiplied: the third pixel keeps its blue of 255 although its alpha is 0.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
    const auto path = _dir / "ICON.PNG";
    WritePng(path, 2, 2, PNG_FORMAT_RGBA, rgba);
    const std::optional<ImageData> image = LoadImageFile(path, 64, 64);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->pixels, rgba);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(ImageFiles, GreyPngComesBackAsOpaqueRgba)
{
    const auto path = _dir / "grey.png";
    WritePng(path, 3, 1, PNG_FORMAT_GRAY, {0, 128, 255});
    const std::optional<ImageData> image = LoadPng(path);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixels.size(), 12u);
    // The three channels must agree in each pixel, but only black and white are compared with
    // exact values below; the middle grey is not pinned.
    for (std::uint32_t x = 0; x < 3; ++x) {
        const std::uint8_t* p = &image->pixels[x * 4];
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_EQ(p[3], 255);
    }
    EXPECT_EQ(image->pixels[0], 0);
    EXPECT_EQ(image->pixels[8], 255);
}

TEST_F(ImageFiles, PathsThatAreNotLoadableImagesAreReportedByReason)
{
    // A directory with an image extension shows that the file type is checked before the extension
    // is looked at.
    std::filesystem::create_directory(_dir / "icons.png");
    // The content is a valid PNG, so the refusal shows that the extension decides and not the
    // data.
    WritePng(_dir / "picture.jpg", 1, 1, PNG_FORMAT_RGBA, {1, 2, 3, 4});
    WriteFile(_dir / "noextension", "whatever");
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    const Case cases[] = {
        {_dir / "icons.png", "Image file not found"},
        {_dir / "missing.svg", "Image file not found"},
        {_dir / "picture.jpg", "Unsupported image format"},
        {_dir / "noextension", "Unsupported image format"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(LoadImageFile(c.path, 16, 16)) << c.path;
        ExpectOneError("[image] " + c.reason + ": " + c.path.string());
    }
}

TEST_F(ImageFiles, BrokenPngFilesAreReportedWithLibpngsMessage)
{
    const auto notPng = _dir / "text.png";
    WriteFile(notPng, "this is not a PNG file at all");
    EXPECT_FALSE(LoadImageFile(notPng, 0, 0));
    std::vector<LogEntry> entries = Logged();
    ASSERT_EQ(entries.size(), 1u);
    // The text inside the parentheses is libpng's own and may differ between its releases, so only
    // what surrounds it is compared.
    EXPECT_EQ(entries[0].text.rfind("[image] Failed to open PNG (", 0), 0u) << entries[0].text;
    EXPECT_TRUE(entries[0].text.ends_with("): " + notPng.string())) << entries[0].text;

    // A header within the limits but no pixel data: a decoding failure.
    const auto truncated = _dir / "truncated.png";
    // The width is exactly at the limit and passes the size check. Decoding then needs 1 + 16384 *
    // 4 = 65537 bytes for the single row, but the stream unpacks to one.
    WriteFile(truncated, HeaderOnlyPng(kMaxImageDimension, 1));
    EXPECT_FALSE(LoadPng(truncated));
    entries = Logged();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text.rfind("[image] Failed to decode PNG (", 0), 0u) << entries[0].text;
    EXPECT_TRUE(entries[0].text.ends_with("): " + truncated.string())) << entries[0].text;
}

TEST_F(ImageFiles, HugePngHeadersAreRefusedBeforeAllocating)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
    };
    // The first two cases exceed the limit by one pixel on one side each, so both comparisons are
    // covered. The third would need 4 * 10^12 bytes.
    const Case cases[] = {{kMaxImageDimension + 1, 1}, {1, kMaxImageDimension + 1}, {1000000, 1000000}};
    for (const Case& c : cases) {
        const auto path = _dir / "huge.png";
        WriteFile(path, HeaderOnlyPng(c.width, c.height));
        std::optional<ImageData> image;
        // An attempt to allocate for such a header would show up as an exception, which the
        // loaders must not let out.
        EXPECT_NO_THROW(image = LoadImageFile(path, 16, 16));
        EXPECT_FALSE(image);
        ExpectOneError("[image] PNG is too large (" + std::to_string(c.width) + " x " + std::to_string(c.height) +
                       " pixels, at most 16384 per side): " + path.string());
    }
}

TEST_F(ImageFiles, SvgIsFittedAndCentredInTheRequestedBox)
{
    const auto path = _dir / "logo.Svg";
    WriteFile(path, Svg(100, 50, "<rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" fill=\"#00ff00\"/>"));
    const std::optional<ImageData> image = LoadImageFile(path, 64, 64);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 64u);
    ASSERT_EQ(image->pixels.size(), 64u * 64u * 4u);
    // scale 0.64, ty 16: the drawing covers rows 16 to 47.
    for (std::uint32_t y : {0u, 15u, 48u, 63u}) {
        // Rows 15 and 48 are the ones right next to the drawing, so an offset wrong by a full row
        // would be noticed.
        for (std::uint32_t x : {0u, 32u, 63u}) {
            EXPECT_EQ(AlphaAt(*image, x, y), 0) << x << "," << y;
        }
    }
    // The samples keep one pixel away from each edge of the drawing, so antialiasing along the
    // border cannot affect the result.
    for (std::uint32_t y : {17u, 32u, 46u}) {
        for (std::uint32_t x : {1u, 32u, 62u}) {
            EXPECT_EQ(AlphaAt(*image, x, y), 255) << x << "," << y;
        }
    }
    const std::uint8_t* centre = &image->pixels[(32 * 64 + 32) * 4];
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 255);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(ImageFiles, SvgFailures)
{
    const auto good = _dir / "good.svg";
    WriteFile(good, Svg(8, 8, "<rect width=\"8\" height=\"8\"/>"));
    // The file itself is valid, so the zero size is the only possible cause of the empty result.
    EXPECT_FALSE(RasterizeSvg(good, 0, 32));
    EXPECT_FALSE(RasterizeSvg(good, 32, 0));
    EXPECT_TRUE(Logged().empty()) << "a zero size is not reported";

    const auto empty = _dir / "empty.svg";
    // This parses as XML but gives a document without extent, which RasterizeSvg reports in the
    // same way as a parse failure.
    WriteFile(empty, Svg(0, 0, ""));
    EXPECT_FALSE(RasterizeSvg(empty, 16, 16));
    ExpectOneError("[image] Failed to parse SVG: " + empty.string());

    const auto missing = _dir / "missing.svg";
    // Called directly, RasterizeSvg makes no separate check for existence, so a missing file is a
    // parse failure here and not the "Image file not found" of LoadImageFile.
    EXPECT_FALSE(RasterizeSvg(missing, 16, 16));
    ExpectOneError("[image] Failed to parse SVG: " + missing.string());

    // Either side over the limit is refused by name, before the file is read.
    const std::pair<std::uint32_t, std::uint32_t> oversized[] = {{kMaxImageDimension + 1, 16},
                                                                 {16, kMaxImageDimension + 1}};
    for (const auto& [width, height] : oversized) {
        EXPECT_FALSE(RasterizeSvg(good, width, height));
        ExpectOneError("[image] SVG size too large (" + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels, at most 16384 per side): " + good.string());
    }
}

namespace {

// Runs in a child process (below) whose address space leaves room for the
// program but not for a full-size image: a file that does not parse must be
// reported as such, not fail on a pixel buffer it never needed. Returns the
// child's exit code; the verdict goes to standard error.
int RasterizeBrokenSvgAtTheLargestSizeWithLittleMemory()
{
    // The directory and the file are made before the limit is lowered, so that the set-up does not
    // have to live within it.
    const TempDirectory dir;
    const auto path = dir / "broken.svg";
    WriteFile(path, "<svg");
    long pages = 0;
    // The first number in statm is the total size of the address space in pages. `pages` does not
    // stay positive if it cannot be read, which is tested below.
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    // Allows 256 MiB on top of what is already mapped. The largest image takes 16384 * 16384 * 4
    // bytes = 1 GiB, so allocating it must fail, while parsing a few bytes has ample room.
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20);
    if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::fprintf(stderr, "svg: cannot limit the address space\n");
        // A code of its own keeps a failed set-up apart from a wrong result, which returns 1; the
        // test accepts neither.
        return 2;
    }
    LogRecorder log;
    try {
        if (RasterizeSvg(path, kMaxImageDimension, kMaxImageDimension)) {
            std::fprintf(stderr, "svg: a broken file gave an image\n");
            return 1;
        }
    } catch (const std::bad_alloc&) {
        // Reached when the buffer is requested before the parse has failed: the allocation cannot
        // succeed under the limit and throws.
        std::fprintf(stderr, "svg: the pixels were allocated before the file was parsed\n");
        return 1;
    }
    const std::vector<LogEntry> logged = log.Take();
    if (logged.size() != 1 || logged[0].text != "[image] Failed to parse SVG: " + path.string()) {
        std::fprintf(stderr, "svg: expected one parse error, got %zu messages\n", logged.size());
        return 1;
    }
    std::fprintf(stderr, "svg: parse error reported\n");
    return 0;
}

} // namespace

TEST(ImageFilesDeathTest, ABrokenSvgIsReportedBeforeItsPixelsAreAllocated)
{
    // In this style the child starts the test program afresh instead of continuing from a plain
    // fork, so the address space measured there does not depend on the tests that ran earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs only in the child, so the lowered limit ends with it. _Exit skips exit
    // handlers and static destructors; the helper's own locals, the temporary directory among
    // them, are already destroyed when it returns. Both the exit code and the text on standard
    // error must match.
    EXPECT_EXIT(std::_Exit(RasterizeBrokenSvgAtTheLargestSizeWithLittleMemory()), ::testing::ExitedWithCode(0),
                "svg: parse error reported");
}
