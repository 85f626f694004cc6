/*
 * Checks how a label is shortened to a given width when measured with a real font. The fixture
 * hands ElideText a callback that measures through its own atlas, so elision and expectations use
 * the same widths. Limits are derived from measured strings where the exact cut matters, which
 * keeps the tests independent of the font's actual advances.
 */
#include "render/TextElision.h"

#include "render/GlyphAtlas.h"
#include "render/Utf8.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavik::render {
namespace {

// Labels measured with the real UI font at 13 pixels, as the painter does.
class TextElisionTest : public ::testing::Test {
protected:
    void SetUp() override { atlas.Open(std::filesystem::path(TAVIK_UI_FONT_DIR) / "SourceSans3-Regular.ttf"); }
    float Width(std::string_view text) { return atlas.MeasureTextWidth(text, 13.0f); }
    std::string Elide(std::string_view text, float width, ElideMode mode)
    {
        return ElideText(text, width, [this](std::string_view t) { return Width(t); }, mode);
    }
    static bool IsWholeUtf8(std::string const& text)
    {
        // DecodeUtf8 moves the position itself, so the loop has no increment. It reports a
        // malformed byte as U+FFFD, so a text that really contains that character would be
        // rejected too.
        for (std::size_t position = 0; position < text.size();) {
            if (DecodeUtf8(text, position) == 0xFFFD) {
                return false;
            }
        }
        return true;
    }
    GlyphAtlas atlas;
};

TEST_F(TextElisionTest, HalfAPixelOfOverflowIsKeptOnePixelIsElided)
{
    std::string const text = "Main camera";
    float const full = Width(text);
    EXPECT_EQ(Elide(text, full - 0.5f, ElideMode::Right), text);
    std::string const elided = Elide(text, full - 1.0f, ElideMode::Right);
    EXPECT_NE(elided, text);
    EXPECT_TRUE(elided.ends_with("..."));
    EXPECT_LE(Width(elided), full - 1.0f);
}

TEST_F(TextElisionTest, KeepsTheLongestHeadOrTailThatFitsWithTheEllipsis)
{
    std::string const text = "Hello wonderful world";
    // The limit is the width of the expected answer itself, so that answer fits with nothing to
    // spare.
    float const width = Width("Hello w...");
    EXPECT_EQ(Elide(text, width, ElideMode::Right), "Hello w...");
    EXPECT_EQ(Elide(text, Width("...world"), ElideMode::Left), "...world");
    // One more character would not fit.
    EXPECT_GT(Width("Hello wo..."), width);

    EXPECT_EQ(Elide(text, 10.0f, ElideMode::None), text);
    // Hide drops the whole text, without an ellipsis, as soon as it does not fit.
    EXPECT_EQ(Elide(text, 10.0f, ElideMode::Hide), "");
    EXPECT_EQ(Elide(text, Width(text), ElideMode::Hide), text);
}

TEST_F(TextElisionTest, NarrowerThanTheEllipsisShowsNothingAndNoCharacterLeavesTheEllipsis)
{
    float const dots = Width("...");
    for (ElideMode mode : {ElideMode::Right, ElideMode::Left}) {
        EXPECT_EQ(Elide("Geometry", dots - 1.0f, mode), "");
        EXPECT_EQ(Elide("Geometry", dots + 0.1f, mode), "...");
    }
}

TEST_F(TextElisionTest, NeverCutsInsideAMultiByteCharacter)
{
    std::string const text = "\xC3\x85ngstr\xC3\xB6m \xE2\x82\xAC\xE2\x82\xAC caf\xC3\xA9 \xC3\xA9t\xC3\xA9";
    float const full = Width(text);
    // The sweep stops before one pixel below the full width, so each width tried is narrow enough
    // to force a cut. One-pixel steps move the cut through text that mixes one-, two- and
    // three-byte characters.
    for (float width = Width("..."); width < full - 1.0f; width += 1.0f) {
        for (ElideMode mode : {ElideMode::Right, ElideMode::Left}) {
            std::string const elided = Elide(text, width, mode);
            EXPECT_TRUE(IsWholeUtf8(elided)) << "width " << width << ": " << elided;
            EXPECT_LE(Width(elided), width + 1e-3f) << elided;
        }
    }
}

} // namespace
} // namespace tavik::render
