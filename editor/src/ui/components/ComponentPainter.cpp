/*
 * Draws a single component node per call, without descending into its children. The node's type
 * picks a painter here, and the remaining nodes go to their tree view or widget. Bounds must
 * already be laid out, because everything is positioned from them. A null clip means no limit.
 * Fills are cut to the clip exactly, while text and icons are drawn or dropped by where their top
 * lies, and labels are also narrowed sideways and shortened to fit.
 */
#include "ui/components/ComponentPainter.h"

#include "ui/components/Colors.h"
#include "ui/components/ComponentView.h"
#include "ui/components/TreeView.h"
#include "ui/schema/Tokens.h"

#include <algorithm>

namespace tavik::ui {

using pxr::TfToken;

namespace {

constexpr std::string_view kEllipsis = "...";


void FillClipped(ComponentHost& panel, const Bounds& r, const Bounds* clip, const pxr::GfVec4f& color)
{
    const Bounds shown = clip ? Intersect(r, *clip) : r;
    if (shown.width > 0.0f && shown.height > 0.0f) {
        panel.Draw(shown, ToColor(color));
    }
}

void PaintRectangle(ComponentHost& panel, const ComponentNode& node, const Bounds* clip)
{
    const Bounds& b = node.bounds;
    const bool hovered = b.Contains(panel.GetCursorLocalX(), panel.GetCursorLocalY());
    // The hover colour replaces the normal fill instead of covering it. Without a drawable hover
    // colour the normal fill stays under the cursor.
    if (IsDrawn(node.hoverColor) && hovered) {
        FillClipped(panel, b, clip, node.hoverColor);
    } else if (IsDrawn(node.color)) {
        FillClipped(panel, b, clip, node.color);
    }
    if (node.borderWidth > 0.0f && IsDrawn(node.borderColor)) {
        const float w = node.borderWidth;
        // The four edges lie inside the bounds and are clipped one by one, so a side cut off by
        // the clip shows no false edge along the cut.
        FillClipped(panel, {b.x, b.y, b.width, w}, clip, node.borderColor);
        FillClipped(panel, {b.x, b.y + b.height - w, b.width, w}, clip, node.borderColor);
        FillClipped(panel, {b.x, b.y, w, b.height}, clip, node.borderColor);
        FillClipped(panel, {b.x + b.width - w, b.y, w, b.height}, clip, node.borderColor);
    }
}

// A vertically centred run starts inside the clip's rows, or is not drawn.
bool TopInClip(float top, const Bounds* clip) { return !clip || (top >= clip->y && top < clip->Bottom()); }

void PaintLabel(ComponentHost& panel, const ComponentNode& node, const Bounds* clip)
{
    if (node.text.empty()) {
        return;
    }
    // Across, a text that the clip cuts keeps to the part of its rectangle inside it.
    Bounds b = node.bounds;
    if (clip && (b.x < clip->x || b.Right() > clip->Right())) {
        // Narrows only across: the label's own y and height are passed in, so its vertical
        // centring does not shift when the clip cuts it.
        b = Intersect(b, {clip->x, b.y, clip->width, b.height});
        if (!(b.width > 0.0f)) {
            return;
        }
    }
    const float top = b.y + (b.height - node.fontSize) * 0.5f;
    if (!TopInClip(top, clip)) {
        return;
    }
    const render::Font font = node.mono ? render::Font::Mono : render::Font::Ui;
    const std::string shown = ElideText(panel, node.text, node.fontSize, font, b.width, node.elide);
    if (shown.empty()) {
        return;
    }
    // Measures the shortened text, since right and centre alignment depend on what is really
    // drawn.
    const float width = panel.MeasureTextWidth(shown, node.fontSize, font);
    const auto* t = schema::Tokens();
    float x = b.x;
    if (node.alignment == t->right) {
        x = b.x + b.width - width;
    } else if (node.alignment == t->center) {
        x = b.x + (b.width - width) * 0.5f;
    }
    const pxr::GfVec4f& color = !node.enabled && IsDrawn(node.disabledColor) ? node.disabledColor : node.color;
    panel.DrawText(shown, x, top, node.fontSize, ToColor(color), font);
}

void PaintExpandToggle(ComponentHost& panel, const ComponentNode& node, const Bounds* clip)
{
    const Bounds& b = node.bounds;
    // An icon takes precedence over the text. Once one is set the text is not tried, even if the
    // icon falls outside the clip.
    const std::filesystem::path& icon = node.expanded ? node.expandedIcon : node.collapsedIcon;
    if (!icon.empty()) {
        // The smallest of the three keeps the icon square and inside the bounds.
        const float size = std::min({node.fontSize, b.height, b.width});
        if (size <= 0.0f) {
            return;
        }
        const float top = b.y + (b.height - size) * 0.5f;
        if (TopInClip(top, clip)) {
            panel.DrawImage(icon, b.x, top, size, size, ToColor(node.color));
        }
        return;
    }
    const std::string& text = node.expanded ? node.expandedText : node.collapsedText;
    if (text.empty()) {
        return;
    }
    const float top = b.y + (b.height - node.fontSize) * 0.5f;
    // Toggle text is not shortened: it is dropped when more than half a pixel too wide.
    if (!TopInClip(top, clip) || panel.MeasureTextWidth(text, node.fontSize, render::Font::Ui) > b.width + 0.5f) {
        return;
    }
    panel.DrawText(text, b.x, top, node.fontSize, ToColor(node.color));
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

} // namespace

// Returns the text whole, shortened with an ellipsis, or empty. At 10 per byte, "abcdefgh" in a
// width of 55 becomes "ab...", or "...gh" when the elide is "left".
std::string ElideText(const DrawSurface& panel, const std::string& text, float size, render::Font font, float width,
                      const TfToken& elide)
{
    const auto* t = schema::Tokens();
    // "none" returns the full text even when it overflows.
    if (panel.MeasureTextWidth(text, size, font) <= width + 0.5f || elide == t->none) {
        return text;
    }
    if (elide == t->hide || panel.MeasureTextWidth(kEllipsis, size, font) > width) {
        return {};
    }
    const bool keepTail = elide == t->left;
    auto candidate = [&](std::size_t count) {
        return keepTail ? std::string(kEllipsis) + text.substr(text.size() - count) : text.substr(0, count) + std::string(kEllipsis);
    };
    // Binary search on the byte count of the kept part.
    std::size_t lo = 0;
    std::size_t hi = text.size();
    // Keeping `lo` bytes is known to fit, starting from the bare ellipsis tested above. This
    // relies on the width not shrinking as more bytes are kept.
    while (lo < hi) {
        // Rounds up: with lo 2 and hi 3, rounding down would try 2 again and never end.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (panel.MeasureTextWidth(candidate(mid), size, font) <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    // Never split a UTF-8 character: the cut moves back for a head, and for
    // a tail towards the end (fewer kept bytes).
    if (keepTail) {
        std::size_t start = text.size() - lo;
        while (start < text.size() && IsContinuation(static_cast<unsigned char>(text[start]))) {
            ++start;
        }
        lo = text.size() - start;
    } else {
        // text[lo] is the first dropped byte. If it continues a character, that character was cut,
        // so lo steps back to its first byte and the whole character goes.
        while (lo > 0 && lo < text.size() && IsContinuation(static_cast<unsigned char>(text[lo]))) {
            --lo;
        }
    }
    return candidate(lo);
}

void ComponentPainter::Draw(ComponentHost& panel, ComponentNode& node, const Bounds* clip)
{
    const auto* t = schema::Tokens();
    if (node.type == t->Rectangle || node.type == t->Header) {
        PaintRectangle(panel, node, clip);
    } else if (node.type == t->Label) {
        PaintLabel(panel, node, clip);
    } else if (node.type == t->ExpandToggle) {
        // The order of these tests matters below: a SearchField without a widget shows the panel's
        // own search row, while one with a widget falls through to the widget branch.
        PaintExpandToggle(panel, node, clip);
    } else if (node.type == t->SearchField && !node.widget) {
        // The row is placed again on each draw, so it follows the node's current bounds.
        panel.LayoutSearchBar(node.bounds.y, node.bounds.width);
        panel.DrawSearchBar();
    } else if (node.treeView) {
        node.treeView->Draw(panel, node, panel.GetModel(node.name), panel.GetCursorLocalX(), panel.GetCursorLocalY());
    } else if (node.widget) {
        // A widget's Draw takes no clip, so the widget is either drawn in full or skipped.
        if (!clip || WidgetInClip(node.bounds, *clip)) {
            node.widget->Draw(panel);
        }
    }
}

} // namespace tavik::ui
