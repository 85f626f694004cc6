#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace tavik::render {

// Where one glyph's cell lies, in em relative to the pen on the baseline (y up),
// and its texture rectangle in the atlas. All zero is the "nothing" glyph.
struct GlyphInfo {
    float planeLeft = 0.0f;
    float planeBottom = 0.0f;
    float planeRight = 0.0f;
    float planeTop = 0.0f;
    float advance = 0.0f;
    float uMin = 0.0f;
    float vMin = 0.0f;
    float uMax = 0.0f;
    float vMax = 0.0f;
};

// A generated cell not yet copied into the atlas texture: RGBA8, 48 x 48,
// first row = the glyph's lowest row.
struct PendingGlyphCell {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::vector<std::uint8_t> pixels;
};

// One glyph quad of a laid-out text run, in pixels (y down).
struct GlyphQuad {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float uMin = 0.0f;
    float vMin = 0.0f;
    float uMax = 0.0f;
    float vMax = 0.0f;
};

// The CPU side of one font's glyph atlas: the font, its metrics, the table of
// resolved code points and the cells generated but not yet uploaded. One
// atlas serves every text size because its cells hold signed distances.
//
// The editor's design generates multi-channel fields with msdfgen; msdfgen
// cannot be installed here, so cells hold FreeType's single-channel signed
// distance (FT_RENDER_MODE_SDF) copied into R, G and B: the text shader's
// median of three channels then yields that same distance.
//
// Owned by VulkanDevice (one per font), which creates the texture, uploads the
// pending cells at the end of each frame and draws the quads. Main thread only;
// measuring and laying out add glyphs, so even reads mutate the atlas.
class GlyphAtlas final {
public:
    static constexpr std::uint32_t kCellSize = 48;
    static constexpr std::uint32_t kCellsPerRow = 42;
    static constexpr std::uint32_t kCellCount = kCellsPerRow * kCellsPerRow;
    static constexpr std::uint32_t kTextureSize = 2048;
    static constexpr std::size_t kCellBytes = kCellSize * kCellSize * 4;
    // Width of the distance ramp in atlas texels (±2 around the outline).
    static constexpr float kDistanceRange = 4.0f;
    static_assert(kCellsPerRow * kCellSize <= kTextureSize, "the cell grid must fit in the texture");

    GlyphAtlas() = default;
    ~GlyphAtlas();
    GlyphAtlas(GlyphAtlas const&) = delete;
    GlyphAtlas& operator=(GlyphAtlas const&) = delete;

    // Opens the font and reads its metrics. Throws std::runtime_error
    // ("Failed to initialize msdfgen freetype handle", "Failed to load font: <path>",
    // "Failed to query font metrics: <path>").
    void Open(std::filesystem::path const& path);
    // Generates the printable ASCII range (32..126), with '?' fallbacks.
    void AddPrintableAscii();
    // Back to the state of a default atlas (font closed, tables empty).
    void Reset();

    bool IsOpen() const { return _face != nullptr; }
    std::filesystem::path const& GetPath() const { return _path; }
    float GetLineHeight() const { return _lineHeight; }
    float GetAscender() const { return _ascender; }
    std::uint32_t GetUsedCells() const { return _nextCell; }

    // Generates one glyph into the next free cell; false when the font lacks it,
    // its outline cannot be loaded or the cells are used up.
    bool RasterizeGlyph(char32_t codePoint);
    // The glyph for a code point, generated on first use; a code point the font
    // lacks resolves (for good) to '?', and '?' itself to the nothing glyph.
    GlyphInfo ResolveGlyph(char32_t codePoint);

    // Width in pixels of the widest line of `text` at `size`; no kerning.
    float MeasureTextWidth(std::string_view text, float size);
    // The quads of a text run whose first line's top-left is (x, y); glyphs
    // without an outline produce no quad but advance the pen.
    void LayoutText(std::string_view text, float x, float y, float size, std::vector<GlyphQuad>& quads);

    std::vector<PendingGlyphCell>& GetPendingUploads() { return _pending; }

private:
    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
    std::filesystem::path _path;
    float _lineHeight = 1.0f;
    float _ascender = 0.8f;
    std::uint32_t _nextCell = 0;
    std::unordered_map<char32_t, GlyphInfo> _glyphs;
    std::vector<PendingGlyphCell> _pending;
};

} // namespace tavik::render
