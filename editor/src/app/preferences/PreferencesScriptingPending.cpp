/*
 * Builds the Scripting section as a heading row alone, with no controls.
 */
#include "app/preferences/PreferencesDialog.h"
namespace tavik::ui {
void PreferencesDialog::_BuildScripting()
{
    Row heading;
    heading.kind = RowKind::Heading;
    heading.label = "Scripting";
    _rows.push_back(std::move(heading));
}
} // namespace tavik::ui
