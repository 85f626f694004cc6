// The Scripting section of the preferences dialog: the Python venv scripts
// run in. A choice is stored by the scripting host and takes effect at the
// next start, which the section keeps saying for the rest of the process.
#include "app/preferences/PreferencesDialog.h"

#include "scripting/VirtualEnvironment.h"
#include "ui/dialogs/DialogStyle.h"

namespace tavik::ui {

void PreferencesDialog::_BuildScripting()
{
    Row heading;
    heading.kind = RowKind::Heading;
    heading.label = "Scripting";
    _rows.push_back(std::move(heading));

    Row venv;
    venv.label = "Python venv";
    venv.value = scripting::ConfiguredVenvDirectory().string() +
                 (scripting::IsDefaultVenvConfigured() ? "  (default)" : "");
    venv.valueColor = dialog_style::kDimTextColor;
    venv.buttons = {{"Choose...", [this] { _ChooseVenv(); }}, {"Reset", [this] { _ResetVenv(); }}};
    _rows.push_back(std::move(venv));

    if (scripting::IsVenvChangePending() && GetStatus(SectionId::Scripting).text.empty())
        _SetStatus(SectionId::Scripting, "Python env changed: restart the editor to use it", false);
    _AddStatus(SectionId::Scripting);
}

void PreferencesDialog::_ChooseVenv()
{
    SelectDirectoryDialog(_fileDialogOwner, "Choose a Python " + scripting::EmbeddedPythonVersion() + " venv",
                          scripting::ConfiguredVenvDirectory().string(),
                          [this](const std::string& folder) { _ApplyVenv(folder); });
}

void PreferencesDialog::_ApplyVenv(const std::string& folder)
{
    std::string error;
    if (scripting::ChooseVenv(folder, error))
        _SetStatus(SectionId::Scripting, "Python env set. Restart the editor to use it.", false);
    else
        _SetStatus(SectionId::Scripting, "Python env not changed: " + error, true);
    _Rebuild();
}

void PreferencesDialog::_ResetVenv()
{
    scripting::ResetVenv();
    _SetStatus(SectionId::Scripting, "Python env reset to the default venv. Restart the editor to use it.", false);
    _Rebuild();
}

} // namespace tavik::ui
