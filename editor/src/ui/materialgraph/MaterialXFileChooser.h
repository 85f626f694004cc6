#pragma once

#include <functional>
#include <string>

namespace tavik::ui {

// How the material graph asks the user for a MaterialX document. The file
// dialogs belong to the application shell, above the panels, so the shell
// installs its dialog here at start-up; the chooser calls `onChosen` later,
// on the main thread, with the chosen path, and never when the user
// cancels. Main thread only.
using MaterialXFileChooser = std::function<void(std::function<void(const std::string&)> onChosen)>;

void SetMaterialXFileChooser(MaterialXFileChooser chooser);
// Empty until the shell installed one.
const MaterialXFileChooser& GetMaterialXFileChooser();

} // namespace tavik::ui
