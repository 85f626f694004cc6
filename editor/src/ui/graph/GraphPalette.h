/*
 * Gives the renderer its fixed colours for the canvas, node frames, port rows, anchors and link
 * preview. Each one is opaque, so a translucent effect such as the row tint sets its own alpha
 * where it is drawn. The drawing tests find rectangles by exact colour, so giving two rectangle
 * colours equal values can make their counts ambiguous.
 */
#pragma once

#include "render/DrawCommands.h"

// Colours of the graph drawing (r, g, b, a). Edges bring their own.
namespace tavik::render::graph::palette {

inline constexpr Color kBackground{0.10f, 0.12f, 0.16f, 1.0f};
inline constexpr Color kGridLine{0.13f, 0.15f, 0.20f, 1.0f};
inline constexpr Color kGridLineFourth{0.17f, 0.20f, 0.26f, 1.0f};
inline constexpr Color kHeader{0.15f, 0.18f, 0.24f, 1.0f};
inline constexpr Color kBorder{0.31f, 0.38f, 0.50f, 1.0f};
inline constexpr Color kBorderHovered{0.63f, 0.73f, 0.88f, 1.0f};
inline constexpr Color kBorderSelected{0.78f, 0.86f, 1.0f, 1.0f};
// Gives way to kBorderSelected when the matching node is also selected; the thick border then
// still marks the match.
inline constexpr Color kBorderSearchMatch{0.45f, 0.70f, 0.40f, 1.0f};
inline constexpr Color kBorderActiveMatch{0.62f, 0.92f, 0.50f, 1.0f};
inline constexpr Color kToggle{0.22f, 0.26f, 0.34f, 1.0f};
inline constexpr Color kTitle{0.94f, 0.96f, 0.98f, 1.0f}; // also the toggle glyph
inline constexpr Color kSubtitle{0.60f, 0.67f, 0.78f, 1.0f}; // also the hidden-port count
inline constexpr Color kRowAuthored{0.17f, 0.20f, 0.27f, 1.0f};
inline constexpr Color kRowUnauthored{0.14f, 0.16f, 0.21f, 1.0f};
inline constexpr Color kLabelAuthored{0.82f, 0.86f, 0.92f, 1.0f};
inline constexpr Color kLabelUnauthored{0.54f, 0.60f, 0.70f, 1.0f};
inline constexpr Color kValueAuthored{0.48f, 0.56f, 0.68f, 1.0f};
inline constexpr Color kValueUnauthored{0.38f, 0.44f, 0.54f, 1.0f};
inline constexpr Color kAnchorAuthoredLeft{0.37f, 0.60f, 0.88f, 1.0f};
inline constexpr Color kAnchorAuthoredRight{0.90f, 0.62f, 0.34f, 1.0f};
inline constexpr Color kAnchorUnauthoredLeft{0.25f, 0.36f, 0.50f, 1.0f};
inline constexpr Color kAnchorUnauthoredRight{0.50f, 0.38f, 0.26f, 1.0f};
// The larger square behind the edge-coloured dot of an anchor in use; a free anchor has none.
inline constexpr Color kAnchorHalo{0.94f, 0.96f, 0.98f, 1.0f};
inline constexpr Color kPreviewNoTarget{0.78f, 0.84f, 0.94f, 1.0f};
inline constexpr Color kPreviewAccepted{0.50f, 0.86f, 0.52f, 1.0f};
inline constexpr Color kPreviewRefused{0.92f, 0.42f, 0.38f, 1.0f};

} // namespace tavik::render::graph::palette
