#pragma once

#include <functional>
#include <memory>
#include <string>

// File and folder choices through external desktop programs ("zenity", or
// "kdialog" where zenity cannot be started), run on a detached thread so that
// the main loop keeps drawing while the user chooses. At most one dialog is
// open at a time. Every function here is called on the main thread; callbacks
// run on the main thread too, from PollFileDialogs.
namespace tavik::ui {

// The liveness token of a dialog's caller: each object that opens dialogs
// keeps one as a member, so that a result arriving after the caller is gone
// is dropped instead of calling into a destroyed object.
class FileDialogOwner final {
public:
    FileDialogOwner() : _token(std::make_shared<char>()) {}
    FileDialogOwner(const FileDialogOwner&) = delete;
    FileDialogOwner& operator=(const FileDialogOwner&) = delete;

    std::weak_ptr<char> Token() const { return _token; }

private:
    std::shared_ptr<char> _token;
};

// Called with the chosen path, only when a path was chosen and the owner
// still lives.
using FileDialogCallback = std::function<void(const std::string&)>;

// Each starts one dialog, or logs "A file dialog is already open" (warning)
// and drops the request while another dialog is open.
void OpenUsdFileDialog(const FileDialogOwner& owner, FileDialogCallback callback);
void SaveUsdFileDialog(const FileDialogOwner& owner, FileDialogCallback callback);
void OpenMaterialXFileDialog(const FileDialogOwner& owner, FileDialogCallback callback);
void OpenPythonFileDialog(const FileDialogOwner& owner, const std::string& startPath, FileDialogCallback callback);
void SelectDirectoryDialog(const FileDialogOwner& owner, const std::string& title, const std::string& startPath,
                           FileDialogCallback callback);
// A chosen name without an extension gets ".py".
void SavePythonFileDialog(const FileDialogOwner& owner, const std::string& startPath, FileDialogCallback callback);

// Every main-loop turn, after the window events: hands a finished dialog's
// path to its callback (when chosen and the owner lives) and frees the slot.
void PollFileDialogs();
// Once at shutdown (and by tests): SIGTERM to the running dialog program, its
// callback dropped. The dialog thread reaps the program and starts no other.
void CancelFileDialogs();
// True from the start of a dialog until the poll that delivers or drops its
// result, or until a cancel.
bool IsFileDialogOpen();

// Opens the file with the desktop's default application ("xdg-open", not
// waited for). True when the program could be started; whether it opened the
// file is not known here.
bool OpenWithSystem(const std::string& path);

} // namespace tavik::ui
