#include "app/dialogs/FileDialogs.h"

#include "app/dialogs/DialogProcess.h"
#include "app/dialogs/DialogRequest.h"
#include "logging/Logger.h"

#include <GLFW/glfw3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <thread>
#include <utility>

namespace tavik::ui {

namespace {

using dialogs::DialogKind;
using dialogs::DialogRequest;

// Shared by the main thread and one dialog thread; no mutex: `result` is
// written before `done` (release) and read after it (acquire).
struct DialogJob {
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    // The running program's pid; 0 while none is known and once its output
    // has ended (it is reaped right after, and its pid may then be reused).
    std::atomic<std::int64_t> pid{0};
    std::string result;
};

struct ActiveDialog {
    std::shared_ptr<DialogJob> job;
    std::weak_ptr<char> owner;
    FileDialogCallback callback;
};

// The one open dialog; main thread only.
std::optional<ActiveDialog>& Slot()
{
    static std::optional<ActiveDialog> slot;
    return slot;
}

// One program of a dialog. Publishes its pid, and ends it at once when a
// cancel came before the pid was known. Empty unless it exited with 0; one
// trailing newline is dropped.
std::string RunDialogProgram(DialogJob& job, const std::vector<std::string>& arguments, bool& notStarted)
{
    notStarted = false;
    if (job.cancelled.load()) {
        return {};
    }
    const dialogs::ProgramResult ran = dialogs::RunProgram(
        arguments,
        [&job](pid_t pid) {
            job.pid.store(pid);
            if (job.cancelled.load()) {
                kill(pid, SIGTERM);
            }
        },
        [&job] { job.pid.store(0); });
    // A shell-less spawn reports a missing program itself; 127 is still what
    // a wrapper script answers when it cannot find the real program.
    notStarted = !ran.started || ran.exitStatus == 127;
    if (ran.exitStatus != 0) {
        return {};
    }
    std::string output = ran.output;
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

// zenity, and kdialog when zenity could not be started.
std::string RunDialogRequest(DialogJob& job, const DialogRequest& request)
{
    bool notStarted = false;
    std::string result = RunDialogProgram(job, dialogs::BuildZenityArguments(request), notStarted);
    if (!notStarted) {
        return result;
    }
    return RunDialogProgram(job, dialogs::BuildKdialogArguments(request), notStarted);
}

using DialogCommand = std::function<std::string(DialogJob&)>;

void StartDialog(const FileDialogOwner& owner, FileDialogCallback callback, DialogCommand command)
{
    std::optional<ActiveDialog>& slot = Slot();
    if (slot) {
        logging::Logger::Log("A file dialog is already open", logging::LogLevel::Warning);
        return;
    }
    auto job = std::make_shared<DialogJob>();
    std::thread([job, command = std::move(command)] {
        job->result = command(*job);
        job->done.store(true, std::memory_order_release);
        if (!job->cancelled.load()) {
            // Wakes a main loop waiting for events, so that it polls.
            glfwPostEmptyEvent();
        }
    }).detach();
    slot = ActiveDialog{std::move(job), owner.Token(), std::move(callback)};
}

void StartDialog(const FileDialogOwner& owner, FileDialogCallback callback, DialogRequest request)
{
    StartDialog(owner, std::move(callback),
                [request = std::move(request)](DialogJob& job) { return RunDialogRequest(job, request); });
}

DialogRequest UsdRequest(DialogKind kind, std::string title, std::vector<std::string> extensions)
{
    return DialogRequest{kind, std::move(title), "USD Files", std::move(extensions), ""};
}

} // namespace

void OpenUsdFileDialog(const FileDialogOwner& owner, FileDialogCallback callback)
{
    StartDialog(owner, std::move(callback), UsdRequest(DialogKind::Open, "Open USD File", {"usd", "usda", "usdc"}));
}

void SaveUsdFileDialog(const FileDialogOwner& owner, FileDialogCallback callback)
{
    StartDialog(owner, std::move(callback), UsdRequest(DialogKind::Save, "Save USD File", {"usda", "usdc", "usd"}));
}

void OpenMaterialXFileDialog(const FileDialogOwner& owner, FileDialogCallback callback)
{
    StartDialog(owner, std::move(callback),
                DialogRequest{DialogKind::Open, "Import MaterialX File", "MaterialX Files", {"mtlx"}, ""});
}

void OpenPythonFileDialog(const FileDialogOwner& owner, const std::string& startPath, FileDialogCallback callback)
{
    StartDialog(owner, std::move(callback),
                DialogRequest{DialogKind::Open, "Open Python Script", "Python Scripts", {"py"}, startPath});
}

void SelectDirectoryDialog(const FileDialogOwner& owner, const std::string& title, const std::string& startPath,
                           FileDialogCallback callback)
{
    StartDialog(owner, std::move(callback), DialogRequest{DialogKind::Directory, title, "", {}, startPath});
}

void SavePythonFileDialog(const FileDialogOwner& owner, const std::string& startPath, FileDialogCallback callback)
{
    DialogRequest request{DialogKind::Save, "Save Python Script", "Python Scripts", {"py"}, startPath};
    StartDialog(owner, std::move(callback), [request = std::move(request)](DialogJob& job) {
        std::string path = RunDialogRequest(job, request);
        if (!path.empty() && std::filesystem::path(path).extension().empty()) {
            path += ".py";
        }
        return path;
    });
}

void PollFileDialogs()
{
    std::optional<ActiveDialog>& slot = Slot();
    if (!slot || !slot->job->done.load(std::memory_order_acquire)) {
        return;
    }
    // Emptied first, so that the callback may start the next dialog.
    ActiveDialog finished = std::move(*slot);
    slot.reset();
    if (!finished.job->result.empty() && !finished.owner.expired() && finished.callback) {
        finished.callback(finished.job->result);
    }
}

void CancelFileDialogs()
{
    std::optional<ActiveDialog>& slot = Slot();
    if (!slot) {
        return;
    }
    slot->job->cancelled.store(true);
    const std::int64_t pid = slot->job->pid.load();
    if (pid > 0) {
        kill(static_cast<pid_t>(pid), SIGTERM);
    }
    slot.reset();
}

bool IsFileDialogOpen()
{
    return Slot().has_value();
}

bool OpenWithSystem(const std::string& path)
{
    return dialogs::StartDetachedProgram({"xdg-open", dialogs::SafeStartPath(path)});
}

} // namespace tavik::ui
