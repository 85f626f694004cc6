/*
 * Turns rectangles, segments, curves and texts into commands appended to the caller's two lists.
 * Curves are flattened into Line calls and axis segments become Rect calls, so geometry of every
 * kind lands in one rectangle list, in call order. Only the member functions multiply by the
 * scale; the free functions hand on unscaled values, since scaling there too would apply it twice.
 * The list a call appends to must be set beforehand.
 */
#include "ui/graph/GraphDrawList.h"

#include <algorithm>
#include <cmath>

namespace tavik::render::graph {

namespace {

constexpr float kMinSegment = 0.0001f;

// Largest n' <= n that does not fall inside a UTF-8 sequence.
std::size_t CharacterBoundary(std::string_view text, std::size_t n)
{
    // Steps back over continuation bytes (10xxxxxx): a cut at 1 inside a two-byte character
    // becomes 0. A cut at the very end is already a boundary and is not read.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u)
        --n;
    return n;
}

} // namespace

void GraphDrawList::Rect(float x, float y, float w, float h, Color const& color) const
{
    RectCommand c;
    c.x = x * scale;
    c.y = y * scale;
    c.width = w * scale;
    c.height = h * scale;
    c.color = color;
    rects->push_back(c);
}

void GraphDrawList::Line(GraphPoint p0, GraphPoint p1, float width, Color const& color) const
{
    float const dx = p1.x - p0.x, dy = p1.y - p0.y;
    float const d = std::sqrt(dx * dx + dy * dy);
    if (d < kMinSegment)
        return;
    float const ux = dx / d, uy = dy / d, half = width / 2.0f;
    RectCommand c;
    // The corner lies half a width behind p0 and half a width to the side. From (0, 0) to (10, 0)
    // at width 2 it is (-1, -1), with size 12 by 2.
    c.x = (p0.x - half * ux + half * uy) * scale;
    c.y = (p0.y - half * uy - half * ux) * scale;
    c.width = (d + width) * scale;
    c.height = width * scale;
    c.color = color;
    c.ax = ux;
    c.ay = uy;
    rects->push_back(c);
}

void GraphDrawList::Text(std::string text, float x, float y, float size, Color const& color) const
{
    texts->push_back(TextCommand{std::move(text), x * scale, y * scale, size * scale, color, Font::Ui});
}

void AppendAxisSegment(GraphDrawList const& list, Color const& color, float x0, float y0, float x1, float y1,
                       float width)
{
    float const lx = std::abs(x1 - x0), ly = std::abs(y1 - y0);
    if (lx >= ly)
        list.Rect(std::min(x0, x1), y0 - width / 2.0f, std::max(lx, width), width, color);
    else
        list.Rect(x0 - width / 2.0f, std::min(y0, y1), width, std::max(ly, width), color);
}

void AppendEdgeCurve(GraphDrawList const& list, GraphPoint from, GraphPoint to, Color const& color,
                     float fromTangent, float toTangent, float zoom, float width)
{
    float const dx = std::abs(to.x - from.x), dy = std::abs(to.y - from.y);
    // At zoom 1, dx 200 and dy 100 give max(50, 100) = 100; dx 0 and dy 400 give max(120, 40) =
    // 120, so steep edges still bow out.
    float const t = std::max(std::min(120.0f * zoom, dy / 2.0f), std::max(dx / 2.0f, 40.0f * zoom));
    GraphPoint const c1{from.x + fromTangent * t, from.y};
    GraphPoint const c2{to.x + toTangent * t, to.y};
    auto length = [](GraphPoint a, GraphPoint b) { return std::hypot(b.x - a.x, b.y - a.y); };
    float const polygon = length(from, c1) + length(c1, c2) + length(c2, to);
    // The control polygon is never shorter than the curve, so 300 pixels of it give 30 segments of
    // at most about 10 pixels on average.
    int const n = std::clamp(static_cast<int>(polygon / 10.0f), 6, 64);
    GraphPoint previous = from;
    for (int i = 1; i <= n; ++i) {
        float const s = static_cast<float>(i) / static_cast<float>(n), r = 1.0f - s;
        float const a = r * r * r, b = 3.0f * r * r * s, c = 3.0f * r * s * s, d = s * s * s;
        GraphPoint const p{a * from.x + b * c1.x + c * c2.x + d * to.x, a * from.y + b * c1.y + c * c2.y + d * to.y};
        list.Line(previous, p, width, color);
        previous = p;
    }
}

std::string FitTextToWidth(std::string_view text, float maxWidth, float fontSize)
{
    float const glyph = kGlyphWidth * fontSize;
    if (glyph <= 0.0f || maxWidth >= static_cast<float>(text.size()) * glyph)
        return std::string(text);
    // Slots count bytes, not characters. At font size 10 a slot is 5.2 wide, so 20 bytes in width
    // 55 give k = 10: seven bytes and the dots.
    std::size_t const k = static_cast<std::size_t>(std::max(1.0f, maxWidth / glyph));
    if (k <= 3)
        return std::string(text.substr(0, CharacterBoundary(text, std::min(text.size(), k))));
    std::string out(text.substr(0, CharacterBoundary(text, k - 3)));
    out += "...";
    return out;
}

} // namespace tavik::render::graph
