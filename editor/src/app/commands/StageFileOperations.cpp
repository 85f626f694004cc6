// DocumentCommands: the File commands (open, import, save).
#include "app/commands/DocumentCommands.h"

#include "app/commands/SavePathRules.h"
#include "app/dialogs/FileTypes.h"
#include "logging/Logger.h"
#include "scene/StageImport.h"
#include "scene/StageOpening.h"

#include <pxr/tf/errorMark.h>

#include <exception>

namespace tavik::app {

using logging::LogLevel;
using logging::Logger;

namespace {

constexpr char kUnsupportedType[] = ": unsupported file type (only .usd, .usda and .usdc are supported): ";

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
    _PickUsdFile("Open", [this](const std::string& path) { OpenStage(path); });
}

void DocumentCommands::ImportStageFromDialog()
{
    _PickUsdFile("Import", [this](const std::string& path) { ImportStage(path); });
}

bool DocumentCommands::OpenStage(const std::string& path)
{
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
        _Fail("Open: failed to open USD stage: " + path);
        for (const pxr::TfError& error : reasons) {
            Logger::Log("OpenUSD: " + error.GetCommentary(), LogLevel::Error);
        }
        if (!thrown.empty()) {
            Logger::Log("OpenUSD: " + thrown, LogLevel::Error);
        }
        reasons.Clear();
        return false;
    }
    Logger::Log("Open: loaded " + path, LogLevel::Info);
    _currentPath.clear();
    _host.SetStage(std::move(stage));
    return true;
}

bool DocumentCommands::ImportStage(const std::string& path)
{
    pxr::SdfPath created;
    const bool ok = _RecordStageEdit("Import", [this, &path, &created] {
        try {
            created = scene::ImportIntoStage(_host.GetStage(), path);
        } catch (const std::exception&) {
            created = pxr::SdfPath();
        }
        return !created.IsEmpty();
    });
    if (!ok) {
        _Fail("Import: failed to import USD file: " + path);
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
    return true;
}

void DocumentCommands::SaveStage()
{
    if (!_currentPath.empty()) {
        WriteStage(_currentPath);
        return;
    }
    SaveStageAsFromDialog();
}

void DocumentCommands::SaveStageAsFromDialog()
{
    if (!_host.GetStage()) {
        return;
    }
    ui::SaveUsdFileDialog(_fileDialogOwner, [this](const std::string& path) { SaveStageAs(path); });
}

bool DocumentCommands::SaveStageAs(std::string path)
{
    if (!_host.GetStage()) {
        return false;
    }
    path = CompleteSavePath(path);
    if (!ui::IsSupportedUsdFile(path)) {
        _Fail(std::string("Save") + kUnsupportedType + path, true);
        return false;
    }
    if (!WriteStage(path)) {
        return false;
    }
    _currentPath = std::move(path);
    return true;
}

} // namespace tavik::app
