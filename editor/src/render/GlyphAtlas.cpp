/*
 * Turns the code points of one font into signed-distance cells and lays text out with them.
 * MeasureTextWidth and LayoutText both go through ResolveGlyph, which answers from _glyphs or has
 * RasterizeGlyph fill the next cell and queue its pixels in _pending for the texture upload.
 * Metrics are kept in em, so one table serves each text size by multiplication. Open has to come
 * first: without a face, code points resolve to the nothing glyph and stay so until Reset.
 */
#include "render/GlyphAtlas.h"

#include "render/Utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavik::render {

namespace {

// The larger side of a glyph's outline becomes this many texels; the rest of
// the 48-texel cell is margin for the distance ramp and pixel rounding.
constexpr double kGlyphTexels = 36.0;
constexpr char32_t kQuestionMark = U'?';

// The installed fonts are variable fonts whose default instance is not
// necessarily Regular; the UI is designed for Regular (weight 400).
constexpr FT_Fixed kRegularWeight = 400 << 16;

// Sets the weight axis to 400, clamped to what the font offers (an axis from 500 to 900 gives
// 500), and leaves the other axes at their defaults. A font without variation axes is left as it
// is.
void SelectRegularWeight(FT_Library library, FT_Face face)
{
    FT_MM_Var* axes = nullptr;
    if (!FT_HAS_MULTIPLE_MASTERS(face) || FT_Get_MM_Var(face, &axes) != 0) {
        return;
    }
    std::vector<FT_Fixed> coordinates(axes->num_axis);
    for (FT_UInt i = 0; i < axes->num_axis; ++i) {
        FT_Var_Axis const& axis = axes->axis[i];
        coordinates[i] = axis.tag == FT_MAKE_TAG('w', 'g', 'h', 't')
            ? std::clamp(kRegularWeight, axis.minimum, axis.maximum)
            : axis.def;
    }
    FT_Set_Var_Design_Coordinates(face, axes->num_axis, coordinates.data());
    // FT_Get_MM_Var allocated the axis description, and the caller has to release it.
    FT_Done_MM_Var(library, axes);
}

} // namespace

GlyphAtlas::~GlyphAtlas()
{
    Reset();
}

void GlyphAtlas::Open(std::filesystem::path const& path)
{
    Reset();
    if (FT_Init_FreeType(&_library) != 0) {
        _library = nullptr;
        throw std::runtime_error("Failed to initialize msdfgen freetype handle");
    }
    // The ramp is ±2 texels: FreeType maps [-spread, +spread] onto 0..255.
    FT_Int spread = static_cast<FT_Int>(kDistanceRange / 2.0f);
    // The spread belongs to the library's SDF renderer, so it is set before any glyph is rendered.
    FT_Property_Set(_library, "sdf", "spread", &spread);
    if (FT_New_Face(_library, path.c_str(), 0, &_face) != 0) {
        _face = nullptr;
        throw std::runtime_error("Failed to load font: " + path.string());
    }
    _path = path;
    // The weight is chosen before the metrics are read, as a variable font's metrics can depend on
    // its instance.
    SelectRegularWeight(_library, _face);
    if (!FT_IS_SCALABLE(_face) || _face->units_per_EM == 0) {
        throw std::runtime_error("Failed to query font metrics: " + path.string());
    }
    double const unitsPerEm = _face->units_per_EM;
    // Font units become em: a height of 1200 at 1000 units per em gives 1.2.
    _lineHeight = static_cast<float>(_face->height / unitsPerEm);
    _ascender = static_cast<float>(_face->ascender / unitsPerEm);
}

void GlyphAtlas::AddPrintableAscii()
{
    for (char32_t c = 32; c <= 126; ++c) {
        ResolveGlyph(c);
    }
}

void GlyphAtlas::Reset()
{
    // The face goes first, because FT_Done_FreeType also frees the faces still open in its
    // library.
    if (_face) {
        FT_Done_Face(_face);
    }
    if (_library) {
        FT_Done_FreeType(_library);
    }
    _face = nullptr;
    _library = nullptr;
    _path.clear();
    _lineHeight = 1.0f;
    _ascender = 0.8f;
    _nextCell = 0;
    _glyphs.clear();
    _pending.clear();
}

// Every failing return comes before _nextCell moves, so a failed glyph uses no cell. Calling this
// for a code point already in the table would take a second cell and replace the entry;
// ResolveGlyph avoids that by looking there first.
bool GlyphAtlas::RasterizeGlyph(char32_t codePoint)
{
    if (!_face || _nextCell >= kCellCount) {
        return false;
    }
    FT_UInt const index = FT_Get_Char_Index(_face, codePoint);
    if (index == 0) {
        return false;
    }
    // Unscaled first: the advance and the outline's bounds in font units.
    if (FT_Load_Glyph(_face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0
        || _face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    double const unitsPerEm = _face->units_per_EM;
    GlyphInfo glyph;
    // Read now, because the scaled load below overwrites the glyph slot.
    glyph.advance = static_cast<float>(_face->glyph->advance.x / unitsPerEm);
    bool const hasOutline = _face->glyph->outline.n_contours > 0;

    std::vector<std::uint8_t> pixels;
    if (hasOutline) {
        FT_BBox box;
        FT_Outline_Get_CBox(&_face->glyph->outline, &box);
        // The lower bound keeps a degenerate outline from causing a division by zero.
        double const w = std::max((box.xMax - box.xMin) / unitsPerEm, 0.0001);
        double const h = std::max((box.yMax - box.yMin) / unitsPerEm, 0.0001);
        // Sizes are in 1/64 point, and at 72 dpi a point is a pixel. An outline 0.5 em wide and
        // 0.72 em high gets 36 / 0.72 = 50 texels per em, so charSize is 3200 and scale is 50.
        FT_F26Dot6 const charSize = std::max<FT_F26Dot6>(1, std::lround(kGlyphTexels / std::max(w, h) * 64.0));
        double const scale = charSize / 64.0; // texels per em
        if (FT_Set_Char_Size(_face, 0, charSize, 72, 72) != 0
            || FT_Load_Glyph(_face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0
            || FT_Render_Glyph(_face->glyph, FT_RENDER_MODE_SDF) != 0) {
            return false;
        }
        FT_Bitmap const& bitmap = _face->glyph->bitmap;
        int const rows = static_cast<int>(bitmap.rows);
        int const columns = static_cast<int>(bitmap.width);
        int const cell = static_cast<int>(kCellSize);
        // Centre the field in the cell; a field larger than the cell is cut at its border.
        int const ox = (cell - columns) / 2;
        int const oy = (cell - rows) / 2;
        // Position of the cell's left and bottom edges relative to the pen, in texels with y up;
        // bitmap_top is the top row's height, so subtracting the rows gives the bitmap's bottom.
        double const left = _face->glyph->bitmap_left - ox;
        double const bottom = _face->glyph->bitmap_top - rows - oy;
        // Centres of the cell's outermost texels, matching the texture rectangle.
        glyph.planeLeft = static_cast<float>((left + 0.5) / scale);
        glyph.planeRight = static_cast<float>((left + cell - 0.5) / scale);
        glyph.planeBottom = static_cast<float>((bottom + 0.5) / scale);
        glyph.planeTop = static_cast<float>((bottom + cell - 0.5) / scale);

        pixels.assign(kCellBytes, 0);
        for (int ty = 0; ty < cell; ++ty) {
            // With 40 rows and oy = 4, cell row 4 takes bitmap row 39 and cell row 43 takes row 0.
            int const row = rows - 1 - (ty - oy); // cell rows go upwards, bitmap rows downwards
            for (int tx = 0; tx < cell; ++tx) {
                int const column = tx - ox;
                // Texels beyond the bitmap stay 0, the value farthest outside the outline.
                std::uint8_t value = 0;
                if (row >= 0 && row < rows && column >= 0 && column < columns) {
                    value = bitmap.buffer[row * bitmap.pitch + column];
                }
                std::uint8_t* texel = &pixels[(static_cast<std::size_t>(ty) * cell + tx) * 4];
                texel[0] = texel[1] = texel[2] = value;
                texel[3] = 255;
            }
        }
    }

    // A glyph without an outline, such as the space, also takes a cell, but queues no pixels and
    // keeps an empty plane rectangle.
    std::uint32_t const cellIndex = _nextCell++;
    std::uint32_t const x = (cellIndex % kCellsPerRow) * kCellSize;
    std::uint32_t const y = (cellIndex / kCellsPerRow) * kCellSize;
    float const size = static_cast<float>(kTextureSize);
    // The half-texel inset keeps interpolated samples inside the cell. Cell 43 starts at (48, 48),
    // so u runs from 48.5 / 2048 to 95.5 / 2048.
    glyph.uMin = (x + 0.5f) / size;
    glyph.vMin = (y + 0.5f) / size;
    glyph.uMax = (x + kCellSize - 0.5f) / size;
    glyph.vMax = (y + kCellSize - 0.5f) / size;
    if (hasOutline) {
        _pending.push_back({x, y, std::move(pixels)});
    }
    _glyphs[codePoint] = glyph;
    return true;
}

GlyphInfo GlyphAtlas::ResolveGlyph(char32_t codePoint)
{
    if (auto const found = _glyphs.find(codePoint); found != _glyphs.end()) {
        return found->second;
    }
    if (RasterizeGlyph(codePoint)) {
        return _glyphs[codePoint];
    }
    // The recursion is at most one level deep, since '?' never falls back to itself. The result is
    // stored under the missing code point too and shares the cell of '?', so the font is not asked
    // again.
    GlyphInfo const fallback = codePoint == kQuestionMark ? GlyphInfo{} : ResolveGlyph(kQuestionMark);
    _glyphs[codePoint] = fallback;
    return fallback;
}

float GlyphAtlas::MeasureTextWidth(std::string_view text, float size)
{
    float widest = 0.0f;
    float line = 0.0f;
    for (std::size_t position = 0; position < text.size();) {
        // DecodeUtf8 moves position forward; the loop has no step of its own.
        char32_t const c = DecodeUtf8(text, position);
        if (c == U'\n') {
            widest = std::max(widest, line);
            line = 0.0f;
            continue;
        }
        line += ResolveGlyph(c).advance * size;
    }
    // The last line has no line feed to close it, so it is compared here.
    return std::max(widest, line);
}

void GlyphAtlas::LayoutText(std::string_view text, float x, float y, float size, std::vector<GlyphQuad>& quads)
{
    float penX = x;
    // Quads hang from the baseline, not from y: with y = 10, size 20 and an ascender of 0.8 the
    // baseline is 26.
    float baseline = y + _ascender * size;
    for (std::size_t position = 0; position < text.size();) {
        char32_t const c = DecodeUtf8(text, position);
        if (c == U'\n') {
            penX = x;
            baseline += _lineHeight * size;
            continue;
        }
        GlyphInfo const g = ResolveGlyph(c);
        float const w = (g.planeRight - g.planeLeft) * size;
        float const h = (g.planeTop - g.planeBottom) * size;
        if (w > 0.0f && h > 0.0f) {
            // Subtracting planeTop turns the y-up glyph space into y-down pixels. Quads are
            // appended, so what the caller already collected stays.
            quads.push_back({penX + g.planeLeft * size, baseline - g.planeTop * size, w, h, g.uMin, g.vMin, g.uMax, g.vMax});
        }
        penX += g.advance * size;
    }
}

} // namespace tavik::render
