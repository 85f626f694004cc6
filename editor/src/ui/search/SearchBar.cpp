/*
 * Places a panel's search row, tests the cursor against it and paints it. Layout stores the top
 * and width, and the close box is derived from them on each use, so drawing and hit testing share
 * one rectangle. OnCursorPos records the hover flag that Draw reads later, while query and match
 * counts are read from the PanelSearch at draw time.
 */
#include "ui/search/SearchBar.h"

#include "ui/panels/Panel.h"
#include "ui/search/PanelSearch.h"

#include <algorithm>
#include <string>

namespace tavik::ui::functions {

namespace {

// The row's look. Text widths are a fixed estimate per byte, so the field's
// room for text does not depend on the renderer being there.
constexpr float kCharWidth = 6.5f;
constexpr float kTextSize = 13.0f;
constexpr float kCloseSize = 18.0f;
constexpr float kMargin = 6.0f;
constexpr render::Color kRowColor{0.13f, 0.15f, 0.20f, 1.0f};
constexpr render::Color kLineColor{0.28f, 0.33f, 0.42f, 1.0f};
constexpr render::Color kCountColor{0.65f, 0.72f, 0.85f, 1.0f};
constexpr render::Color kNoMatchColor{0.90f, 0.55f, 0.50f, 1.0f};
constexpr render::Color kFieldColor{0.09f, 0.10f, 0.13f, 1.0f};
constexpr render::Color kFieldBorderColor{0.40f, 0.50f, 0.68f, 1.0f};
constexpr render::Color kPlaceholderColor{0.45f, 0.50f, 0.58f, 1.0f};
constexpr render::Color kTextColor{0.95f, 0.97f, 0.98f, 1.0f};
constexpr render::Color kCloseHoverColor{0.24f, 0.28f, 0.36f, 1.0f};

} // namespace

void SearchBar::Layout(float top, float width)
{
    _top = top;
    _width = width > 0.0f ? width : 0.0f;
}

void SearchBar::OnCursorPos(float x, float y) { _closeHovered = HitClose(x, y); }

bool SearchBar::Contains(float x, float y) const
{
    // Edges count as inside on all four sides.
    return 0.0f <= x && x <= _width && _top <= y && y <= _top + kHeight;
}

Bounds SearchBar::_CloseBounds() const
{
    // A width of 200 puts the box at 200 - 6 - 18 = 176; below 24 it is pinned to x 0.
    float const closeX = std::max(_width - kMargin - kCloseSize, 0.0f);
    return Bounds{closeX, _top + 4.0f, kCloseSize, kCloseSize};
}

bool SearchBar::HitClose(float x, float y) const
{
    Bounds const b = _CloseBounds();
    return b.x <= x && x <= b.x + b.width && b.y <= y && y <= b.y + b.height;
}

void SearchBar::Draw(Panel& panel, PanelSearch const& search) const
{
    Bounds const close = _CloseBounds();
    panel.Draw(0.0f, _top, _width, kHeight, kRowColor);
    panel.Draw(0.0f, _top + kHeight - 1.0f, _width, 1.0f, kLineColor);

    std::string const& query = search.Query();
    std::string status;
    render::Color statusColor = kCountColor;
    if (!query.empty()) {
        if (search.MatchCount() > 0) {
            // The index is zero-based, so index 0 of 5 matches shows as "1 / 5".
            status = std::to_string(search.ActiveIndex() + 1) + " / " + std::to_string(search.MatchCount());
        } else {
            status = "No matches";
            statusColor = kNoMatchColor;
        }
    }
    float const statusWidth = kCharWidth * float(status.size());

    // With the box at 176 the field is 164 wide; a "1 / 5" status takes 6 + 5 * 6.5 = 38.5 of that
    // and leaves 125.5.
    float fieldWidth = close.x - 2.0f * kMargin;
    if (!status.empty())
        fieldWidth -= kMargin + statusWidth;
    fieldWidth = std::max(fieldWidth, 0.0f);
    Bounds const field{kMargin, _top + 3.0f, fieldWidth, 20.0f};
    panel.Draw(field, kFieldColor);
    panel.DrawBorder(field, 1.0f, kFieldBorderColor);

    float const textY = _top + 6.5f;
    if (query.empty()) {
        panel.DrawText("Search...", 12.0f, textY, kTextSize, kPlaceholderColor);
        panel.Draw(11.0f, _top + 7.0f, 1.0f, 12.0f, kTextColor);
    } else {
        // The start of a long query scrolls out to the left.
        std::size_t const room = std::size_t(std::max((fieldWidth - 12.0f) / kCharWidth, 1.0f));
        std::string_view shown = query;
        // A field of 125.5 has room for 17 characters, so a 20-character query loses its first 3.
        // Room is at least 1, so the last typed character shows even in a very narrow row. Cutting
        // by bytes is fine because the query is ASCII.
        if (shown.size() > room)
            shown = shown.substr(shown.size() - room);
        panel.DrawText(shown, 12.0f, textY, kTextSize, kTextColor);
        panel.Draw(12.0f + kCharWidth * float(shown.size()) + 1.0f, _top + 7.0f, 1.0f, 12.0f, kTextColor);
    }
    if (!status.empty())
        panel.DrawText(status, close.x - kMargin - statusWidth, textY, kTextSize, statusColor);
    // Comes before the "x" so that the fill does not cover it.
    if (_closeHovered)
        panel.Draw(close, kCloseHoverColor);
    panel.DrawText("x", close.x + 5.75f, textY, kTextSize, kTextColor);
}

} // namespace tavik::ui::functions
