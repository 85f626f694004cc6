#pragma once

#include "render/DrawCommands.h"
#include "ui/graph/GraphModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavik::render::graph {

// The estimated width of one glyph, in font sizes: the graph sizes its texts
// without measuring them.
inline constexpr float kGlyphWidth = 0.52f;

// Appends straight to a panel's rectangle and text lists. Coordinates are
// panel-local logical pixels; `scale` (the panel's content scale, at least
// 1) is multiplied into positions and sizes, never into axes.
struct GraphDrawList {
    std::vector<RectCommand>* rects = nullptr;
    std::vector<TextCommand>* texts = nullptr;
    float scale = 1.0f;

    void Rect(float x, float y, float w, float h, Color const& color) const;
    // A rotated rectangle over the segment, `width` wide, with square ends
    // reaching width / 2 past both points; nothing for a zero-length segment.
    void Line(GraphPoint p0, GraphPoint p1, float width, Color const& color) const;
    void Text(std::string text, float x, float y, float size, Color const& color) const; // UI font
};

// One rectangle over a horizontal or vertical segment, without end caps; only
// the first point's cross coordinate is used.
void AppendAxisSegment(GraphDrawList const& list, Color const& color, float x0, float y0, float x1, float y1,
                       float width);
// A cubic Bezier with horizontal tangents (+1 leaves / arrives to the right,
// -1 to the left), flattened into 6..64 line segments.
void AppendEdgeCurve(GraphDrawList const& list, GraphPoint from, GraphPoint to, Color const& color,
                     float fromTangent, float toTangent, float zoom, float width);
// The text cut to `maxWidth` by the kGlyphWidth estimate (nothing measured):
// unchanged when it fits, the first k glyph slots for k <= 3, else k - 3
// followed by "...". The cut never splits a UTF-8 character.
std::string FitTextToWidth(std::string_view text, float maxWidth, float fontSize);

} // namespace tavik::render::graph
