#pragma once

#include <string>
#include <vector>

// One file dialog to show and the argument vectors that show it. Plain data
// and pure functions, built on the dialog thread; the tests check the vectors.
namespace tavik::ui::dialogs {

enum class DialogKind { Open = 0, Save = 1, Directory = 2 };

struct DialogRequest {
    DialogKind kind = DialogKind::Open;
    std::string title;
    std::string filterName;                    // "USD Files"; empty for folders
    std::vector<std::string> filterExtensions; // "usd", no dot or star, display order
    std::string startPath;                     // may be empty
};

// zenity's arguments, program name first. A start path naming an existing
// folder gets a trailing "/", so that zenity opens inside it.
std::vector<std::string> BuildZenityArguments(const DialogRequest& request);
// kdialog's arguments, program name first; "." when there is no start path.
std::vector<std::string> BuildKdialogArguments(const DialogRequest& request);

// A start path that begins with "-" made absolute, so that no program ever
// reads it as an option; any other path unchanged.
std::string SafeStartPath(const std::string& path);

} // namespace tavik::ui::dialogs
