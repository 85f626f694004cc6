/*
 * Draws the about body as one block: icon, name line and credit line share a single scale taken
 * from the body's size, at most 1, and the block is centred in the body. Text is measured at draw
 * time, so a line that is still too wide shrinks on its own without changing the others.
 */
#include "ui/dialogs/AboutDialog.h"

#include "services/Identity.h"
#include "ui/dialogs/DialogStyle.h"

#include <algorithm>
#include <string>

namespace tavik::ui {
namespace {

// The body at scale 1: 20 above the icon, the 112 icon, 8, the 24 name row,
// 8, the 24 credit row and 20 below.
constexpr float kBodyHeight = 216.0f;
constexpr float kIconSize = 112.0f;
constexpr float kRowHeight = 24.0f;
// Both sides together, 12 each.
constexpr float kSidePadding = 24.0f;

std::string const kNameLine = std::string(app::kEditorName) + " " + app::kEditorVersion;
constexpr char kCreditLine[] = "A USD scene editor, drawn with Vulkan";

// One centred line, shrunk to the available width instead of clipped.
void DrawCentredLine(DrawSurface& host, std::string_view text, float nominalSize, float centreX, float rowTop,
                     float rowHeight, float available, render::Color const& color)
{
    float size = nominalSize;
    float width = host.MeasureTextWidth(text, size, render::Font::Ui);
    // Width is taken as proportional to size: 150 wide at size 20 with 148 available gives about
    // 19.7.
    if (width > available) {
        size = size * available / width;
        width = available;
    }
    host.DrawText(text, centreX - width * 0.5f, rowTop + (rowHeight - size) * 0.5f, size, color);
}

} // namespace

AboutDialog::AboutDialog() : _iconPath(IconPath("app_icon.svg")) {}

void AboutDialog::_DrawBody(DrawSurface& host) const
{
    Bounds const body = _BodyBounds();
    float const available = body.width - kSidePadding;
    // A body 120 high gives 120 / 216, about 0.56. An available width of zero or less makes the
    // scale non-positive, which returns before any text is fitted to that width.
    float const scale = std::min({1.0f, body.height / kBodyHeight, available / kIconSize});
    if (scale <= 0.0f)
        return;
    float const top = body.y + (body.height - kBodyHeight * scale) * 0.5f + 20.0f * scale;
    float const centreX = body.x + body.width * 0.5f;
    host.DrawImage(_iconPath, centreX - kIconSize * 0.5f * scale, top, kIconSize * scale, kIconSize * scale,
                   {1.0f, 1.0f, 1.0f, 1.0f});
    float const nameTop = top + kIconSize * scale + 8.0f * scale;
    DrawCentredLine(host, kNameLine, 20.0f * scale, centreX, nameTop, kRowHeight * scale, available,
                    dialog_style::kTextColor);
    DrawCentredLine(host, kCreditLine, 14.0f * scale, centreX, nameTop + 32.0f * scale, kRowHeight * scale,
                    available, dialog_style::kDimTextColor);
}

} // namespace tavik::ui
