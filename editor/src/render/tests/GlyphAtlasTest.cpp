/*
 * Checks the glyph atlas's metrics, text measuring, cell use, cell pixels and line layout against
 * the same font opened directly through FreeType. The fixture opens an atlas on the UI font for
 * each test, while a second reader of that file supplies the expected advances and metrics in em
 * units. Rasterised glyphs collect in a pending list that the tests read on the CPU, so no
 * graphics device is created here. Checks on cell indices and counts depend on each test starting
 * with a new atlas.
 */
#include "render/GlyphAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace tavik::render {
namespace {

std::filesystem::path const kFontDir = TAVIK_UI_FONT_DIR;
std::filesystem::path const kUiFont = kFontDir / "SourceSans3-Regular.ttf";
std::filesystem::path const kMonoFont = kFontDir / "SourceCodePro-Regular.ttf";

// The font read directly through FreeType, to check the atlas against.
class FontFile {
public:
    explicit FontFile(std::filesystem::path const& path)
    {
        if (FT_Init_FreeType(&_library) != 0 || FT_New_Face(_library, path.c_str(), 0, &_face) != 0) {
            throw std::runtime_error("cannot open " + path.string());
        }
        // The UI uses the fonts' Regular weight.
        FT_MM_Var* axes = nullptr;
        // A font without variation axes skips this block and keeps the one weight it has.
        if (FT_HAS_MULTIPLE_MASTERS(_face) && FT_Get_MM_Var(_face, &axes) == 0) {
            std::vector<FT_Fixed> coordinates(axes->num_axis);
            for (FT_UInt i = 0; i < axes->num_axis; ++i) {
                // Design coordinates are 16.16 fixed point, so weight 400 is 400 << 16 = 26214400.
                // The other axes keep their defaults, since the call below passes a value for each
                // axis.
                coordinates[i] = axes->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't') ? 400 << 16 : axes->axis[i].def;
            }
            FT_Set_Var_Design_Coordinates(_face, axes->num_axis, coordinates.data());
            // FT_Get_MM_Var allocated the description, so it is released here, after the last read
            // of its axes.
            FT_Done_MM_Var(_library, axes);
        }
    }
    ~FontFile()
    {
        // The face goes first: FT_Done_FreeType also destroys the faces still open in the library,
        // which would leave this handle dangling.
        FT_Done_Face(_face);
        FT_Done_FreeType(_library);
    }
    float AdvanceEm(char32_t c) const
    {
        // FT_LOAD_NO_SCALE keeps the advance in font units, so the division gives ems: 500 units
        // of 1000 per em are 0.5, or 10 pixels at size 20. A character the font lacks maps to
        // glyph index 0 and gives the advance of that glyph.
        FT_Load_Glyph(_face, FT_Get_Char_Index(_face, c), FT_LOAD_NO_SCALE);
        return static_cast<float>(_face->glyph->advance.x) / _face->units_per_EM;
    }
    FT_Face Face() const { return _face; }

private:
    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
};

// The byte of a pending cell at texel (x, y), y counted from the cell's bottom.
std::uint8_t CellValue(PendingGlyphCell const& cell, int x, int y)
{
    // Each texel has four bytes and the first one is read. With the 48-texel cells that the ASCII
    // test expects, texel (1, 2) starts at byte (2 * 48 + 1) * 4 = 388. Nothing checks the range,
    // so x and y must lie in 0..kCellSize - 1.
    return cell.pixels[(static_cast<std::size_t>(y) * GlyphAtlas::kCellSize + x) * 4];
}

class GlyphAtlasTest : public ::testing::Test {
protected:
    void SetUp() override { atlas.Open(kUiFont); }
    GlyphAtlas atlas;
    // Opened while the fixture is constructed, so before SetUp opens the atlas on the same file.
    FontFile font{kUiFont};
};

TEST_F(GlyphAtlasTest, OpensWithMetricsAndFailsWithThePathOfAMissingFont)
{
    EXPECT_NEAR(atlas.GetLineHeight(), static_cast<float>(font.Face()->height) / font.Face()->units_per_EM, 1e-6f);
    EXPECT_NEAR(atlas.GetAscender(), static_cast<float>(font.Face()->ascender) / font.Face()->units_per_EM, 1e-6f);
    EXPECT_EQ(atlas.GetPath(), kUiFont);

    GlyphAtlas missing;
    try {
        missing.Open(kFontDir / "NoSuchFont.ttf");
        FAIL() << "a missing font must not open";
    } catch (std::runtime_error const& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to load font: " + (kFontDir / "NoSuchFont.ttf").string());
    }
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(GlyphAtlasTest, MeasuresWithTheFontsAdvancesWidestLineWins)
{
    float const a = font.AdvanceEm(U'A');
    float const b = font.AdvanceEm(U'B');
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("A", 20.0f), 20.0f * a);
    // The second line holds two B's, so at size 20 it is 2 * 20 * b = 40 * b wide. The same lines
    // are measured in both orders, so neither the first nor the last line can win by position.
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("A\nBB", 20.0f), std::max(20.0f * a, 40.0f * b));
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("BB\nA", 20.0f), std::max(20.0f * a, 40.0f * b));
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("", 20.0f), 0.0f);
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("\n\n", 20.0f), 0.0f);
    // Measuring is additive over prefixes, which the painter's elision relies on.
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("Hello...", 13.0f),
                    atlas.MeasureTextWidth("Hello", 13.0f) + atlas.MeasureTextWidth("...", 13.0f));
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("...", 13.0f), 3.0f * 13.0f * font.AdvanceEm(U'.'));
}

TEST_F(GlyphAtlasTest, MonospaceFontMeasuresEveryCharacterAlike)
{
    GlyphAtlas mono;
    mono.Open(kMonoFont);
    float const one = mono.MeasureTextWidth("i", 10.0f);
    EXPECT_GT(one, 0.0f);
    EXPECT_FLOAT_EQ(mono.MeasureTextWidth("iiii", 10.0f), mono.MeasureTextWidth("WWWW", 10.0f));
    EXPECT_FLOAT_EQ(mono.MeasureTextWidth("WWWW", 10.0f), 4.0f * one);
    // The UI font is proportional, so i and W must differ there. This shows that the equal widths
    // above come from the monospace font and not from a measure that ignores the glyphs.
    EXPECT_NE(atlas.MeasureTextWidth("iiii", 10.0f), atlas.MeasureTextWidth("WWWW", 10.0f));
}

TEST_F(GlyphAtlasTest, PrintableAsciiTakesOneCellEachAndSpacesUploadNothing)
{
    atlas.AddPrintableAscii();
    // Printable ASCII runs from U+0020 to U+007E: 0x7E - 0x20 + 1 = 95 characters.
    EXPECT_EQ(atlas.GetUsedCells(), 95u);
    EXPECT_EQ(atlas.GetPendingUploads().size(), 94u); // the space keeps an empty cell

    GlyphInfo const space = atlas.ResolveGlyph(U' ');
    EXPECT_EQ(space.planeRight - space.planeLeft, 0.0f);
    EXPECT_FLOAT_EQ(space.advance, font.AdvanceEm(U' '));
    std::vector<GlyphQuad> quads;
    atlas.LayoutText("   ", 0.0f, 0.0f, 10.0f, quads);
    EXPECT_TRUE(quads.empty());

    // Cell 0 is the space at the atlas's top-left corner; cell 1 is '!' beside it.
    GlyphInfo const bang = atlas.ResolveGlyph(U'!');
    // Texture coordinates sit half a texel inside the cell, on texel centres, so filtering at the
    // edge does not mix in a neighbour. Cell 0 covers texels 0..47 and cell 1 starts at 48, hence
    // 0.5, 48.5 and, for the far edge in v, 47.5.
    EXPECT_FLOAT_EQ(space.uMin, 0.5f / 2048.0f);
    EXPECT_FLOAT_EQ(bang.uMin, 48.5f / 2048.0f);
    EXPECT_FLOAT_EQ(bang.vMax, 47.5f / 2048.0f);
    EXPECT_EQ(atlas.GetPendingUploads().front().x, 48u);
    EXPECT_EQ(atlas.GetPendingUploads().front().y, 0u);
}

TEST_F(GlyphAtlasTest, CellsHoldTheSignedDistanceInsideHighOutsideLow)
{
    ASSERT_TRUE(atlas.RasterizeGlyph(U'I'));
    ASSERT_TRUE(atlas.RasterizeGlyph(U'O'));
    auto const& pending = atlas.GetPendingUploads();
    ASSERT_EQ(pending.size(), 2u);
    PendingGlyphCell const& stem = pending[0];
    PendingGlyphCell const& ring = pending[1];
    ASSERT_EQ(stem.pixels.size(), GlyphAtlas::kCellBytes);
    int const middle = GlyphAtlas::kCellSize / 2;
    int widest = 0;
    for (int x = 0; x < static_cast<int>(GlyphAtlas::kCellSize); ++x) {
        // The braces widen the byte to int, because std::max needs both arguments to have one
        // type.
        widest = std::max(widest, int{CellValue(stem, x, middle)});
    }
    EXPECT_GT(widest, 150) << "the middle row crosses I's stem, inside";
    EXPECT_LT(CellValue(ring, middle, middle), 60) << "the middle of O is its counter";
    EXPECT_EQ(CellValue(stem, 0, 0), 0) << "a cell corner is far outside";
    EXPECT_EQ(stem.pixels[3], 255) << "alpha is opaque";
    EXPECT_EQ(stem.pixels[0], stem.pixels[1]);
    EXPECT_EQ(stem.pixels[1], stem.pixels[2]);

    // The plane rectangle covers the outline: I's ink lies within it.
    GlyphInfo const i = atlas.ResolveGlyph(U'I');
    EXPECT_LT(i.planeLeft, 0.1f);
    EXPECT_LT(i.planeBottom, 0.0f);
    EXPECT_GT(i.planeTop, 0.6f);
}

TEST_F(GlyphAtlasTest, MissingCodePointsAndMalformedBytesFallBackToQuestionMark)
{
    float const question = atlas.MeasureTextWidth("?", 16.0f);
    // Counted after '?' has been measured, so a cell taken for '?' itself is not mistaken for one
    // taken by the fallback.
    std::uint32_t const cellsBefore = atlas.GetUsedCells();
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("\xE4\xB8\x80", 16.0f), question); // U+4E00, not in the font
    EXPECT_EQ(atlas.GetUsedCells(), cellsBefore) << "fallbacks take no cell";
    EXPECT_FLOAT_EQ(atlas.MeasureTextWidth("\xC0\xAF", 16.0f), 2.0f * question);
    GlyphInfo const q = atlas.ResolveGlyph(U'?');
    GlyphInfo const missing = atlas.ResolveGlyph(0x4E00);
    EXPECT_EQ(missing.uMin, q.uMin);
    EXPECT_EQ(missing.vMin, q.vMin);
}

TEST_F(GlyphAtlasTest, LaysOutQuadsOnTheBaselineAndStartsLinesAtX)
{
    float const size = 20.0f;
    std::vector<GlyphQuad> quads;
    atlas.LayoutText("A A\nA", 10.0f, 30.0f, size, quads);
    ASSERT_EQ(quads.size(), 3u);
    GlyphInfo const a = atlas.ResolveGlyph(U'A');
    // The y given to LayoutText is the top of the first line, and the baseline lies one ascender
    // below it. Window y grows downwards while plane coordinates grow upwards, hence the
    // subtraction of planeTop below.
    float const baseline = 30.0f + atlas.GetAscender() * size;
    EXPECT_FLOAT_EQ(quads[0].x, 10.0f + a.planeLeft * size);
    EXPECT_FLOAT_EQ(quads[0].y, baseline - a.planeTop * size);
    EXPECT_FLOAT_EQ(quads[0].width, (a.planeRight - a.planeLeft) * size);
    EXPECT_FLOAT_EQ(quads[1].x - quads[0].x, (a.advance + atlas.ResolveGlyph(U' ').advance) * size);
    EXPECT_FLOAT_EQ(quads[2].x, quads[0].x);
    EXPECT_FLOAT_EQ(quads[2].y - quads[0].y, atlas.GetLineHeight() * size);
    EXPECT_FLOAT_EQ(quads[0].vMin, a.vMin);
}

} // namespace
} // namespace tavik::render
