/*
 * Lays the shortcut table out as section rows of 26 and entry rows of 22 pixels, under a fixed
 * heading. _ContentHeight and _DrawBody walk the same table with the same row heights and must
 * stay in step, or the scroll range would not match what is drawn.
 */
#include "ui/dialogs/ShortcutsDialog.h"

#include "ui/dialogs/DialogStyle.h"
#include "ui/shortcuts/KeyboardShortcuts.h"

namespace tavik::ui {
namespace {

constexpr float kSectionRow = 26.0f;
constexpr float kEntryRow = 22.0f;
constexpr float kShortcutColumn = 0.58f; // share of the width before the shortcut column
constexpr float kTextSize = 14.0f;

} // namespace

float ShortcutsDialog::_ContentHeight() const
{
    // A section with three entries takes 26 + 3 * 22 = 92.
    float height = 0.0f;
    for (ShortcutSection const& section : GetKeyboardShortcuts())
        height += kSectionRow + kEntryRow * static_cast<float>(section.entries.size());
    return height;
}

void ShortcutsDialog::_DrawHeader(DrawSurface& host, Bounds const& h) const
{
    float const y = h.y + (h.height - kTextSize) * 0.5f;
    host.DrawText("Action", h.x + 12.0f, y, kTextSize, dialog_style::kDimTextColor);
    host.DrawText("Shortcut", h.x + kShortcutColumn * h.width, y, kTextSize, dialog_style::kDimTextColor);
    host.Draw(h.x, h.y + h.height - 1.0f, h.width, 1.0f, dialog_style::kBorderColor);
}

void ShortcutsDialog::_DrawBody(DrawSurface& host) const
{
    using namespace dialog_style;
    Bounds const b = _BodyBounds();
    float const shortcutX = b.x + kShortcutColumn * b.width;
    float top = _ContentTop();
    for (ShortcutSection const& section : GetKeyboardShortcuts()) {
        if (_IsInBody(top, kSectionRow)) {
            host.Draw(b.x, top, b.width, kSectionRow, kSectionBackground);
            host.DrawText(section.title, b.x + 12.0f, top + 6.0f, kTextSize, kTextColor);
        }
        // Advances for skipped rows too, so later rows keep their place.
        top += kSectionRow;
        for (std::size_t i = 0; i < section.entries.size(); ++i) {
            if (_IsInBody(top, kEntryRow)) {
                // The index within the section, not the visible position, picks the stripe, so it
                // stays with its row while scrolling and each section starts unstriped.
                if (i % 2 == 1)
                    host.Draw(b.x, top, b.width, kEntryRow, kStripeBackground);
                host.DrawText(section.entries[i].action, b.x + 24.0f, top + 4.0f, kTextSize, kTextColor);
                host.DrawText(section.entries[i].shortcut, shortcutX, top + 4.0f, kTextSize, kTextColor);
            }
            top += kEntryRow;
        }
    }
}

} // namespace tavik::ui
