// The small media libraries: nanosvg rasterises an SVG, FreeType loads both
// UI fonts, libpng round-trips an image in memory, BS::thread_pool runs tasks.
#define NANOSVG_IMPLEMENTATION
#include <nanosvg.h>
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvgrast.h>

#include <BS_thread_pool.hpp>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

TEST(Media, NanosvgRasterisesASquare)
{
    // A writable array rather than a string literal pointer, because nsvgParse edits the text in
    // place while it tokenises.
    char svg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect x="0" y="0" width="4" height="8" fill="#ff0000"/></svg>)";
    NSVGimage* image = nsvgParse(svg, "px", 96.0f);
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(image->width, 8.0f);
    NSVGrasterizer* rasterizer = nsvgCreateRasterizer();
    std::vector<unsigned char> pixels(8 * 8 * 4, 0);
    // Scale 1 and no offset map one SVG unit to one pixel. The last argument is the stride in
    // bytes: 8 pixels of 4 channels, 32.
    nsvgRasterize(rasterizer, image, 0, 0, 1.0f, pixels.data(), 8, 8, 8 * 4);
    // Both samples lie in row 4. Column 1 starts at byte (4 * 8 + 1) * 4 = 132, inside the
    // rectangle that spans x 0 to 4; column 6 starts at byte 152, outside it, and must keep alpha
    // 0.
    const unsigned char* left = &pixels[(4 * 8 + 1) * 4];
    const unsigned char* right = &pixels[(4 * 8 + 6) * 4];
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[3], 255);
    EXPECT_EQ(right[3], 0);
    nsvgDeleteRasterizer(rasterizer);
    nsvgDelete(image);
}

TEST(Media, FreetypeLoadsBothUiFonts)
{
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const char* name : {"SourceSans3-Regular.ttf", "SourceCodePro-Regular.ttf"}) {
        // GCC 12 at -O2 takes the moved string's short buffer for its whole
        // text and reports an overflow that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
        const std::string path = std::string(TAVIK_FONT_DIR) + "/" + name;
#pragma GCC diagnostic pop
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
        // A width of 0 means the same as the height, so this asks for 32 by 32 pixels per em.
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 32), 0);
        const FT_UInt glyph = FT_Get_Char_Index(face, 'A');
        // Index 0 is the font's missing-glyph shape. It would load and render without an error, so
        // it has to be ruled out here.
        ASSERT_NE(glyph, 0u) << name;
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT), 0);
        // Turns the loaded outline into a signed distance field and puts it in the glyph slot's
        // bitmap. The slot belongs to the face, so the bitmap is read before FT_Done_Face.
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF), 0) << name;
        EXPECT_GT(face->glyph->bitmap.width, 0u);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

TEST(Media, LibpngRoundTripsAnImageInMemory)
{
    const unsigned char rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 40};
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = 2;
    out.height = 2;
    out.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the encoded size; the second call writes into a
    // vector of that size. The row stride of 0 means tightly packed rows.
    ASSERT_TRUE(png_image_write_to_memory(&out, nullptr, &size, 0, rgba, 0, nullptr));
    std::vector<unsigned char> encoded(size);
    ASSERT_TRUE(png_image_write_to_memory(&out, encoded.data(), &size, 0, rgba, 0, nullptr));

    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&in, encoded.data(), size));
    // The begin call fills in the size and format found in the file. The wanted format must be set
    // after it and before PNG_IMAGE_SIZE, which counts channels from it: 2 * 2 * 4 = 16 bytes, the
    // size of rgba.
    in.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> decoded(PNG_IMAGE_SIZE(in));
    ASSERT_TRUE(png_image_finish_read(&in, nullptr, decoded.data(), 0, nullptr));
    ASSERT_EQ(decoded.size(), sizeof(rgba));
    EXPECT_EQ(std::memcmp(decoded.data(), rgba, sizeof(rgba)), 0);
}

TEST(Media, ThreadPoolRunsTasks)
{
    BS::thread_pool pool(2);
    std::vector<std::future<int>> results;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because a task may run after the loop has moved on or ended.
        results.push_back(pool.submit_task([i] { return i * i; }));
    }
    int sum = 0;
    for (std::future<int>& f : results) {
        // get blocks until that task is done, so the sum needs no lock: 0 + 1 + 4 + 9 + 16 + 25 +
        // 36 + 49 = 140.
        sum += f.get();
    }
    EXPECT_EQ(sum, 140);
}
