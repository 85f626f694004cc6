// DocumentCommands: the File commands (open, import, save).
#include "app/commands/DocumentCommands.h"

#include "app/commands/SavePathRules.h"
#include "app/dialogs/FileTypes.h"
#include "logging/Logger.h"
#include "scene/StageImport.h"
#include "scene/StageOpening.h"
#include "scene/UndoHistory.h"
#include "services/ReadableFile.h"
#include "usd/FailureReason.h"

#include <pxr/tf/errorMark.h>

#include <exception>
#include <vector>

namespace tavik::app {

using logging::LogLevel;
using logging::Logger;

namespace {

constexpr char kUnsupportedType[] = ": unsupported file type (only .usd, .usda and .usdc are supported): ";

// Room for the start of each of OpenUSD's own lines in the log.
constexpr std::size_t kOpenUsdLineLimit = 2000;

// OpenUSD's reason for a failed open, from all the messages it posted.
std::string OpenUsdReason(const std::vector<std::string>& messages)
{
    std::string joined;
    for (const std::string& message : messages) {
        joined += (joined.empty() ? "" : "; ") + message;
    }
    return usd::FailureReason(joined);
}

// The commentaries of the errors posted since `mark` opened, which are
// taken off OpenUSD's list.
std::vector<std::string> TakeMessages(pxr::TfErrorMark& mark)
{
    std::vector<std::string> messages;
    for (const pxr::TfError& error : mark) {
        messages.push_back(error.GetCommentary());
    }
    mark.Clear();
    return messages;
}

// The failure line: the action, the path, and why when it is known.
std::string FailureLine(const char* prefix, const std::string& path, const std::string& reason)
{
    return prefix + PrintablePath(path) + (reason.empty() ? "" : ": " + reason);
}

} // namespace

DocumentCommands::DocumentCommands(DocumentHost& host) : _host(host) {}

void DocumentCommands::_Fail(const std::string& message, bool warning)
{
    Logger::Log(message, warning ? LogLevel::Warning : LogLevel::Error);
    _host.ShowFailure(message);
}

void DocumentCommands::_PickUsdFile(std::string label, std::function<void(const std::string&)> handler)
{
    ui::OpenUsdFileDialog(_fileDialogOwner,
                          [this, label = std::move(label), handler = std::move(handler)](const std::string& path) {
                              if (ui::IsSupportedUsdFile(path)) {
                                  handler(path);
                              } else {
                                  _Fail(label + kUnsupportedType + path, true);
                              }
                          });
}

void DocumentCommands::OpenStageFromDialog()
{
    _host.ConfirmLeavingStage(
        [this] { _PickUsdFile("Open", [this](const std::string& path) { OpenStage(path); }); });
}

void DocumentCommands::ImportStageFromDialog()
{
    _PickUsdFile("Import", [this](const std::string& path) { ImportStage(path); });
}

bool DocumentCommands::OpenStage(const std::string& path)
{
    constexpr char kOpenFailed[] = "Open: failed to open USD stage: ";
    // A named pipe or a device would keep OpenUSD reading until someone
    // writes to it; such files never reach it.
    if (const std::string problem = ReadableFileProblem(path); !problem.empty()) {
        _Fail(FailureLine(kOpenFailed, path, problem));
        return false;
    }
    // OpenUSD's reasons wait here so that they follow the failure line.
    pxr::TfErrorMark reasons;
    usd::Stage stage;
    std::string thrown;
    try {
        stage = scene::OpenStageForYUpViewport(path);
    } catch (const std::exception& error) {
        thrown = error.what();
        stage = usd::Stage();
    }
    if (!stage) {
        std::vector<std::string> messages = TakeMessages(reasons);
        if (!thrown.empty()) {
            messages.push_back(thrown);
        }
        _Fail(FailureLine(kOpenFailed, path, OpenUsdReason(messages)));
        for (const std::string& message : messages) {
            Logger::Log("OpenUSD: " + usd::ClippedMessage(message, kOpenUsdLineLimit), LogLevel::Error);
        }
        return false;
    }
    Logger::Log("Open: loaded " + path, LogLevel::Info);
    _currentPath.clear();
    _host.SetStage(std::move(stage));
    return true;
}

bool DocumentCommands::ImportStage(const std::string& path)
{
    constexpr char kImportFailed[] = "Import: failed to import USD file: ";
    if (const std::string problem = ReadableFileProblem(path); !problem.empty()) {
        _Fail(FailureLine(kImportFailed, path, problem));
        return false;
    }
    pxr::TfErrorMark reasons;
    std::vector<std::string> messages;
    pxr::SdfPath created;
    const bool ok = _RecordStageEdit("Import", [this, &path, &created, &messages] {
        try {
            created = scene::ImportIntoStage(_host.GetStage(), path);
        } catch (const std::exception& error) {
            messages.emplace_back(error.what());
            created = pxr::SdfPath();
        }
        return !created.IsEmpty();
    });
    if (!ok) {
        std::vector<std::string> fromMark = TakeMessages(reasons);
        messages.insert(messages.begin(), fromMark.begin(), fromMark.end());
        _Fail(FailureLine(kImportFailed, path, OpenUsdReason(messages)));
        return false;
    }
    Logger::Log("Import: added " + path + " at " + created.GetString(), LogLevel::Info);
    return true;
}

bool DocumentCommands::WriteStage(const std::string& path)
{
    const usd::Stage stage = _host.GetStage();
    if (!stage) {
        _Fail("Save: failed to write " + path);
        return false;
    }
    // Checked on every write, not only under a new name: an import can make
    // the stage use the file it was last saved to.
    if (StageUsesFile(stage, path)) {
        _Fail("Save: cannot overwrite " + path +
              ": the stage references this file, so saving over it would create a reference cycle");
        return false;
    }
    std::string reason;
    if (!ExportLayerReplacing(stage.GetRootLayer(), path, &reason)) {
        Logger::Log("Save: " + reason, LogLevel::Warning);
        _Fail("Save: failed to write " + path);
        return false;
    }
    Logger::Log("Save: wrote " + path, LogLevel::Info);
    _host.GetClipboard()->MarkSaved();
    return true;
}

void DocumentCommands::SaveStage()
{
    SaveStageThen({});
}

void DocumentCommands::SaveStageAsFromDialog()
{
    if (!_host.GetStage()) {
        return;
    }
    ui::SaveUsdFileDialog(_fileDialogOwner, [this](const std::string& path) { SaveStageAs(path); });
}

void DocumentCommands::SaveStageThen(std::function<void()> after)
{
    if (!_currentPath.empty()) {
        if (WriteStage(_currentPath) && after) {
            after();
        }
        return;
    }
    if (!_host.GetStage()) {
        return;
    }
    ui::SaveUsdFileDialog(_fileDialogOwner, [this, after = std::move(after)](const std::string& path) {
        if (SaveStageAs(path) && after) {
            after();
        }
    });
}

bool DocumentCommands::SaveStageAs(std::string path)
{
    if (!_host.GetStage()) {
        return false;
    }
    path = CompleteSavePath(path);
    if (!ui::IsSupportedUsdFile(path)) {
        // GCC 12 at -O2 takes the moved string's short buffer for its whole
        // text and reports an overflow that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
        _Fail(std::string("Save") + kUnsupportedType + path, true);
#pragma GCC diagnostic pop
        return false;
    }
    if (!WriteStage(path)) {
        return false;
    }
    _currentPath = std::move(path);
    return true;
}

} // namespace tavik::app
