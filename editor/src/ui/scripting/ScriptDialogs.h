#pragma once

#include <functional>
#include <string>

// The file and folder dialogs the scripting panel opens. They are the
// application shell's (external programs, answered by its main loop), a
// floor above the panels, so the shell installs them here at start-up. Each
// call returns at once; the answer arrives later on the main thread, and only
// when the user chose something. Without an installed dialog nothing opens.
namespace tavik::ui {

using ScriptDialogAnswer = std::function<void(const std::string& chosenPath)>;

struct ScriptDialogs {
    // An open dialog for Python files starting in the folder ("" for the
    // dialog's own choice).
    std::function<void(const std::string& startFolder, ScriptDialogAnswer)> openPythonFile;
    // A save dialog preset to the proposed path; a name without extension gets ".py".
    std::function<void(const std::string& proposedPath, ScriptDialogAnswer)> savePythonFile;
    // A folder chooser with a title.
    std::function<void(const std::string& title, const std::string& startFolder, ScriptDialogAnswer)> selectDirectory;
};

void SetScriptDialogs(ScriptDialogs dialogs);
const ScriptDialogs& GetScriptDialogs();

} // namespace tavik::ui
