#pragma once

// Process-wide identity of the editor: the window title, the version line,
// the start-up and error lines, the user folder names and the log file name
// are all built from these two constants.
namespace tavik::app {

inline constexpr char kEditorName[] = "TavikZuro";
inline constexpr char kEditorVersion[] = "0.4.0";

} // namespace tavik::app
