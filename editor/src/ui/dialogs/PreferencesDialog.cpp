/*
 * Draws one dimmed line near the body's top, or nothing when its 24 pixel row does not fit whole.
 */
#include "ui/dialogs/PreferencesDialog.h"

#include "ui/dialogs/DialogStyle.h"

namespace tavik::ui {

void PreferencesDialog::_DrawBody(DrawSurface& host) const
{
    Bounds const body = _BodyBounds();
    if (_IsInBody(_ContentTop() + 12.0f, 24.0f))
        host.DrawText("No preferences can be changed here yet.", body.x + 12.0f, _ContentTop() + 16.0f, 14.0f,
                      dialog_style::kDimTextColor);
}

} // namespace tavik::ui
