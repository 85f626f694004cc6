#pragma once

#include "app/dialogs/FileDialogs.h"
#include "scene/PrimEditing.h"
#include "usd/Stage.h"

#include <functional>
#include <string>

namespace tavik::ui::functions {
class Clipboard;
}

namespace tavik::app {

// What the document commands need of the window controller that owns the
// open stage. The workspace implements it; tests implement it with a stage
// and a history of their own. Main thread.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;
    virtual usd::Stage GetStage() const = 0;
    // Replaces the open stage (stage cache, clock, an emptied history,
    // panels reconfigured).
    virtual void SetStage(usd::Stage stage) = 0;
    // The undo history of the open stage; never null.
    virtual ui::functions::Clipboard* GetClipboard() = 0;
    // Tells every active panel at once that the stage's contents changed.
    virtual void NotifyStageContentsChanged() = 0;
    // A file operation failed; `message` is the line already logged as an
    // error or warning. The workspace shows it in the window.
    virtual void ShowFailure(const std::string& message) = 0;
    // Runs `proceed` once the open stage may be left: at once when the
    // history holds no unsaved changes; the workspace otherwise asks first
    // and runs it only after "Save" (once the file is written) or "Discard".
    virtual void ConfirmLeavingStage(std::function<void()> proceed) { proceed(); }
};

// The File and Edit commands on the open stage: open, import and save
// through the external file dialogs, copy, paste and delete of the outline
// selection, undo and redo. The workspace embeds one (declared after the
// objects the host answers with, so that it goes first and a late dialog
// result finds its owner gone) and calls it from the menu handlers and the
// window-wide shortcuts. Main thread only; file-dialog answers arrive on the
// main thread through PollFileDialogs.
class DocumentCommands final {
public:
    explicit DocumentCommands(DocumentHost& host);
    DocumentCommands(const DocumentCommands&) = delete;
    DocumentCommands& operator=(const DocumentCommands&) = delete;

    // File commands. Every failure is logged ("Open: ...", "Save: ...") and
    // shown through the host; the open stage and the current path stay.
    void OpenStageFromDialog();
    void ImportStageFromDialog();
    // True when the file became the open stage (the current path is then empty).
    // A failure's line is followed by OpenUSD's reasons ("OpenUSD: ...").
    bool OpenStage(const std::string& path);
    // True when the file was added as one "Import" undo step.
    bool ImportStage(const std::string& path);
    // Writes the root layer to `path` unless the stage uses that file; never
    // changes the current path.
    bool WriteStage(const std::string& path);
    // Save and Ctrl+S: writes to the current path, or asks for one.
    void SaveStage();
    // Save As and Ctrl+Shift+S: asks for a path (when a stage is open).
    void SaveStageAsFromDialog();
    // Saves as SaveStage does and runs `after` only once the file is
    // written (`after` may be empty); a failed write or a cancelled dialog
    // never runs it.
    void SaveStageThen(std::function<void()> after);
    // Completes the name (".usda"), checks its type, writes; on success the
    // path becomes the current path.
    bool SaveStageAs(std::string path);
    // The file the stage was last saved to; empty means none.
    const std::string& GetCurrentPath() const { return _currentPath; }

    // Edit commands. Copy, paste and delete answer false only when they had
    // nothing to work on (no stage, no selection, an empty copy buffer), so
    // that the key goes on to the focused panel.
    bool CopySelectedPrims();
    bool PastePrims();
    bool DeleteSelectedPrims();
    bool Undo();
    bool Redo();
    const scene::CopiedPrims& GetCopiedPrims() const { return _copiedPrims; }

private:
    void _PickUsdFile(std::string label, std::function<void(const std::string&)> handler);
    bool _RecordStageEdit(std::string label, const std::function<bool()>& edit);
    void _OnClipboardRestored();
    void _Fail(const std::string& message, bool warning = false);

    DocumentHost& _host;
    std::string _currentPath;
    scene::CopiedPrims _copiedPrims; // replaced only by a copy that yielded prims
    ui::FileDialogOwner _fileDialogOwner; // last: dies first
};

} // namespace tavik::app
