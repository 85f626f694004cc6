#pragma once

#include <string>

// The PATH the editor's own helper programs (file dialogs, xdg-open) are
// looked up on. Activating a Python venv puts the venv's "bin" in front of
// the process's PATH for scripts and the tools they start; the editor's own
// programs must still come from where they came before.
namespace tavik::app {

// Keeps the current PATH as the search path; only the first call counts.
// Called on the main thread before anything changes PATH.
void RememberProgramSearchPath();

// The remembered PATH, or the current one when none was remembered.
std::string ProgramSearchPath();

// The file `name` resolves to on `searchPath` (colon-separated folders, an
// empty entry meaning the working folder): the first executable regular file.
// A name containing "/" is returned as it is. Empty when nothing matches.
std::string FindProgram(const std::string& name, const std::string& searchPath);

} // namespace tavik::app
