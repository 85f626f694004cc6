/*
 * Turns key, mouse and layout events of one panel into actions on a store of open scripts that all
 * scripting panels share. The constructor fills that store once and binds the commands; the layout
 * then pulls its values through GetProperty and the two row models, which read the store on each
 * call. The panel itself keeps just its editor focus, splitter drag and pending close. Rows are
 * addressed by position, so whatever removes a tab must also put activeIndex and the pending close
 * right. Dialogs answer through callbacks that do nothing once the panel is gone.
 */
#include "ui/scripting/ScriptingPanel.h"

#include "logging/Logger.h"
#include "scene/UndoHistory.h"
#include "scripting/PythonHost.h"
#include "scripting/VirtualEnvironment.h"
#include "services/Settings.h"
#include "ui/shortcuts/KeyNames.h"
#include "ui/components/TreeView.h"
#include "ui/schema/Tokens.h"
#include "ui/scripting/ScriptDialogs.h"
#include "ui/scripting/ScriptDocuments.h"
#include "ui/scripting/ScriptingPanelTokens.h"

#include <pxr/gf/vec2f.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

namespace tavik::ui {

namespace {

using logging::LogLevel;
using logging::Logger;

ScriptingPanelState& State() { return ScriptingPanelState::Get(); }

std::string PathText(std::filesystem::path const& path) { return scripting::PathToUtf8(path); }

// Entry n of `ids` is the decimal text of n, so the list is extended up to the requested row and
// never rebuilt: asking an empty list for row 2 adds "0", "1" and "2". The id names a position,
// not a document.
std::string const& RowIdText(std::vector<std::string>& ids, std::size_t row)
{
    while (ids.size() <= row)
        ids.push_back(std::to_string(ids.size()));
    return ids[row];
}

// The last non-empty line of the newest error chunk that has one.
std::string FailureReason(scripting::RunResult const& result)
{
    // Newest chunk first, because the line that names the error usually ends the output.
    for (auto chunk = result.output.rbegin(); chunk != result.output.rend(); ++chunk) {
        if (chunk->isError != 1)
            continue;
        std::string text = chunk->text;
        // Trailing line breaks go first, or the last line would be empty: "Traceback\nValueError:
        // x\n" gives "ValueError: x".
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::string const last = text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
        // Empty here means the chunk held nothing but line breaks, so an older error chunk is
        // tried.
        if (!last.empty())
            return last;
    }
    // No error text at all; _RunScript then logs the failure without a reason.
    return {};
}

} // namespace

// Reads the leading number and ignores whatever follows it, so "1x" is row 1 if two documents are
// open. The result is checked against the store as it is now, not as it was when the row id was
// handed out.
std::int32_t ParseRowIndex(std::string const& text)
{
    std::size_t i = 0;
    bool const negative = !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return -1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so `value` is at most 2147483648 before the next multiplication
        // and cannot overflow 64 bits. The extra 1 admits the magnitude of the smallest 32-bit
        // integer, which the sign and the range check below then turn into -1.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return -1;
    }
    // The sign is applied before the range check: "-0" is row 0, while "-3" becomes negative and
    // is refused.
    if (negative)
        value = -value;
    if (value > INT_MAX || value < 0 || value >= static_cast<long long>(State().documents.size()))
        return -1;
    return static_cast<std::int32_t>(value);
}

// --- Models ----------------------------------------------------------------------

std::size_t ScriptingPanel::TabsModel::RowCount() const { return State().documents.size(); }

std::string_view ScriptingPanel::TabsModel::RowId(std::size_t row) const { return RowIdText(_ids, row); }

// An unknown field or a row past the end gives an empty value. The title is built on each call, so
// the " *" of a modified document follows the editor without any notification from here.
pxr::VtValue ScriptingPanel::TabsModel::Data(std::size_t row, pxr::TfToken const& field) const
{
    ScriptingPanelState const& state = State();
    if (row >= state.documents.size())
        return {};
    auto const* t = ScriptingPanelTokens();
    ScriptDocument const& document = *state.documents[row];
    if (field == t->title)
        return pxr::VtValue(DocumentDisplayName(document) + (document.editor.IsModified() ? " *" : ""));
    if (field == t->active)
        return pxr::VtValue(static_cast<std::int32_t>(row) == state.activeIndex);
    // The pending close belongs to the panel, unlike the active tab, so two panels can show
    // different values for the same row.
    if (field == t->confirmingClose)
        return pxr::VtValue(static_cast<std::int32_t>(row) == _panel._confirmCloseIndex);
    return {};
}

std::size_t ScriptingPanel::OutputModel::RowCount() const { return State().output.size(); }

// One buffer serves all rows, so the returned view holds only until the next RowId call on this
// model. Ids are positions: once old lines are dropped from the front, the same id names a later
// line.
std::string_view ScriptingPanel::OutputModel::RowId(std::size_t row) const
{
    _id = std::to_string(row);
    return _id;
}

pxr::VtValue ScriptingPanel::OutputModel::Data(std::size_t row, pxr::TfToken const& field) const
{
    ScriptingPanelState const& state = State();
    if (row >= state.output.size())
        return {};
    auto const* t = ScriptingPanelTokens();
    ScriptOutputLine const& line = state.output[row];
    if (field == t->text)
        return pxr::VtValue(line.text);
    if (field == t->kind) {
        switch (line.kind) {
        case ScriptOutputKind::Stderr:
            return pxr::VtValue(t->stderr_);
        case ScriptOutputKind::Info:
            return pxr::VtValue(t->info);
        default:
            return pxr::VtValue(t->stdout_);
        }
    }
    return {};
}

// --- Construction ----------------------------------------------------------------

ScriptingPanel::ScriptingPanel() : _tabsModel(*this)
{
    // The flag is set before loading and lives in the shared store, so the saved list is read for
    // the first panel only; later panels find the documents already there.
    ScriptingPanelState& state = State();
    if (!state.restored) {
        state.restored = true;
        // A file that cannot be read is skipped without a message, and the remaining files keep
        // their order.
        for (std::string const& path : app::Settings::Get().GetStringList("scripting.openFiles")) {
            std::string ignored;
            if (auto document = LoadDocument(path, ignored))
                state.documents.push_back(std::move(document));
        }
        // The store is kept non-empty, here and in _CloseScript, so that index 0 is valid.
        if (state.documents.empty())
            state.documents.push_back(NewUntitledDocument());
        state.activeIndex = 0;
    }
    auto const* t = ScriptingPanelTokens();
    BindCommand(t->newScript, [this](CommandArgs const&) { _NewScript(); });
    BindCommand(t->openScript, [this](CommandArgs const&) { _OpenScript(); });
    BindCommand(t->saveScript, [this](CommandArgs const&) { _SaveScript(false); });
    BindCommand(t->saveScriptAs, [this](CommandArgs const&) { _SaveScript(true); });
    BindCommand(t->runScript, [this](CommandArgs const&) { _RunScript(); });
    BindCommand(t->choosePythonEnv, [this](CommandArgs const&) { _ChoosePythonEnv(); });
    BindCommand(t->resetPythonEnv, [this](CommandArgs const&) { _ResetPythonEnv(); });
    BindCommand(t->selectTab, [this](CommandArgs const& args) { _SelectTab(std::string(args.text)); });
    // An id that names no row becomes -1, which _CloseScript ignores.
    BindCommand(t->closeTab, [this](CommandArgs const& args) { _CloseScript(ParseRowIndex(std::string(args.text))); });
    BindCommand(t->clearOutput, [this](CommandArgs const&) { _ClearOutput(); });
}

ScriptingPanel::~ScriptingPanel() = default;

pxr::TfToken ScriptingPanel::GetPanelType() const { return schema::Tokens()->ScriptingPanel; }

// Answers the panel's own properties from current state and leaves the others to the base class.
pxr::VtValue ScriptingPanel::GetProperty(pxr::TfToken const& property) const
{
    auto const* t = ScriptingPanelTokens();
    if (property == t->statusText || property == t->statusLevel) {
        std::string text;
        pxr::TfToken level;
        _Status(text, level);
        return property == t->statusText ? pxr::VtValue(text) : pxr::VtValue(level);
    }
    // The range check matters because another panel can close tabs in the shared store and leave
    // this panel's index past the end.
    if (property == t->confirmingClose)
        return pxr::VtValue(_confirmCloseIndex >= 0 &&
                            _confirmCloseIndex < static_cast<std::int32_t>(State().documents.size()));
    if (property == t->draggingSplitter)
        return pxr::VtValue(_draggingSplitter);
    if (property == t->outputPaneSize)
        return pxr::VtValue(pxr::GfVec2f(0.0f, _OutputPaneHeight()));
    if (property == t->hasDocument)
        return pxr::VtValue(ActiveDocument() != nullptr);
    if (property == t->customPythonEnv)
        return pxr::VtValue(!scripting::IsDefaultVenvConfigured());
    return Panel::GetProperty(property);
}

// The models are members, so the pointers last as long as the panel; an unknown name gives null.
TreeItemModel const* ScriptingPanel::GetModel(pxr::TfToken const& model) const
{
    auto const* t = ScriptingPanelTokens();
    if (model == t->Tabs)
        return &_tabsModel;
    if (model == t->Output)
        return &_outputModel;
    return nullptr;
}

bool ScriptingPanel::SeesEveryPress() const { return true; }

bool ScriptingPanel::WantsTextInput() const { return _editorFocused || Panel::WantsTextInput(); }

bool ScriptingPanel::SupportsSearch() const { return false; }

// --- Input ---------------------------------------------------------------------------

void ScriptingPanel::OnKey(int key, int action, int mods)
{
    // Shortcuts act on the press alone, whether or not the editor has focus, and are not passed on
    // to it. Key repeats, releases and other keys reach the editor only while it has focus.
    bool const control = (mods & GLFW_MOD_CONTROL) != 0;
    if (action == GLFW_PRESS && control) {
        if (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) {
            _RunScript();
            return;
        }
        // With Shift held this is Save As, which asks for a path even when the document has one.
        if (IsShortcutLetter(key, 'S')) {
            _SaveScript((mods & GLFW_MOD_SHIFT) != 0);
            return;
        }
        if (IsShortcutLetter(key, 'O')) {
            _OpenScript();
            return;
        }
        if (IsShortcutLetter(key, 'N')) {
            _NewScript();
            return;
        }
    }
    if (ScriptDocument* document = ActiveDocument(); document && _editorFocused)
        document->editor.OnKey(key, action, mods);
}

void ScriptingPanel::OnChar(unsigned int codepoint)
{
    if (ScriptDocument* document = ActiveDocument(); document && _editorFocused)
        document->editor.OnChar(codepoint);
}

void ScriptingPanel::OnTick(double seconds)
{
    if (ScriptDocument* document = ActiveDocument())
        document->editor.OnTick(seconds);
}

bool ScriptingPanel::OnMouseButton(int button, int action, int mods)
{
    // Besides routing presses, this decides which part of the panel has the keys and keeps the
    // two-step close of modified scripts working together with _CloseScript.
    ScriptDocument* document = ActiveDocument();
    // A release of any button ends the drag and forgets the cancelled close. It reaches the editor
    // wherever the cursor is, so a selection dragged out of the text area can still end.
    if (action == GLFW_RELEASE) {
        _draggingSplitter = false;
        _pressCancelledClose = -1;
        return document ? document->editor.OnMouseButton(button, GLFW_RELEASE, mods) : false;
    }
    // Other buttons leave focus and a pending close as they are.
    if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS)
        return false;
    // Seen before the button under the cursor acts: the close it cancels
    // still counts as the first request if this press asks for it again.
    _pressCancelledClose = std::exchange(_confirmCloseIndex, -1);
    float const x = GetCursorLocalX();
    float const y = GetCursorLocalY();
    // The editor gets the position before the press, so the press acts at the point under the
    // cursor and not at an earlier one.
    if (document && GetComponentBounds("Root/Editor/Text").Contains(x, y)) {
        _editorFocused = true;
        document->editor.OnCursorPos(x, y);
        return document->editor.OnMouseButton(button, action, mods);
    }
    // A left press anywhere outside the text takes the keys from the editor, the splitter
    // included.
    _editorFocused = false;
    if (GetComponentBounds("Root/Splitter").Contains(x, y)) {
        _draggingSplitter = true;
        return true;
    }
    return y >= GetContentTop();
}

void ScriptingPanel::OnCursorPos(double x, double y)
{
    Panel::OnCursorPos(x, y);
    float const localY = GetCursorLocalY();
    if (_draggingSplitter) {
        float const height = GetContentHeight();
        // The output pane's share of the body is the part below the cursor: with height 600, body
        // top 100 and the cursor at 450 it is 150 / 500 = 0.3. The lower bound of 1 prevents a
        // division by zero when the body has no height.
        float const fraction = (height - localY) / std::max(height - _BodyTop(), 1.0f);
        // Written to the shared store, so the split changes in all scripting panels. Pixel limits
        // are applied later, in _OutputPaneHeight.
        State().outputPaneFraction = std::clamp(fraction, 0.05f, 0.9f);
        return;
    }
    // Moves are forwarded from outside the text area too, which a selection drag needs.
    if (ScriptDocument* document = ActiveDocument())
        document->editor.OnCursorPos(GetCursorLocalX(), localY);
}

void ScriptingPanel::OnScroll(double yoffset)
{
    ScriptDocument* document = ActiveDocument();
    // The wheel scrolls the script only over its text; elsewhere the base class handles it.
    if (document && GetComponentBounds("Root/Editor/Text").Contains(GetCursorLocalX(), GetCursorLocalY())) {
        document->editor.OnScroll(yoffset);
        return;
    }
    Panel::OnScroll(yoffset);
}

void ScriptingPanel::DrawContent()
{
    ScriptDocument* document = ActiveDocument();
    if (!document)
        return;
    // The editor belongs to the shared document, not to this panel, so bounds and focus must be
    // set before each draw; another panel may have set its own since.
    Bounds const area = GetComponentBounds("Root/Editor/Text");
    document->editor.SetBounds(area.x, area.y, area.width, area.height);
    document->editor.SetFocused(_editorFocused && focused);
    document->editor.Draw(*this);
}

// --- Geometry --------------------------------------------------------------------------

float ScriptingPanel::_BodyTop() const
{
    Bounds const strip = GetComponentBounds("Root/TabStrip");
    return strip.y + strip.height;
}

// Turns the shared fraction into pixels for this panel's size. With 500 available and 0.3 the pane
// gets 150, within the limits 40 and 440.
float ScriptingPanel::_OutputPaneHeight() const
{
    float const available = std::max(0.0f, GetContentHeight() - _BodyTop());
    // The minimum shrinks with the space, so a body of 30 gives a pane of 30 and not 40.
    float const low = std::min(available, 40.0f);
    float const wanted = std::max(std::round(State().outputPaneFraction * available), low);
    // Leaves 60 for the editor where there is room. Below 100 the pane's minimum wins: with 80
    // available both limits are 40, and so is the result.
    float const high = std::max(available - 60.0f, low);
    return std::min(high, wanted);
}

void ScriptingPanel::_ScrollOutputToEnd()
{
    // Scrolls this panel's view alone. A layout without the output tree is allowed and makes this
    // a no-op.
    ComponentNode* node = GetComponents().Find("Root/OutputPane/Output");
    if (node && node->treeView)
        node->treeView->ScrollToBottom();
}

// --- Commands ----------------------------------------------------------------------------

std::function<void(std::string const&)> ScriptingPanel::_WhileAlive(std::function<void(std::string const&)> answer)
{
    // The weak pointer expires with _dialogOwner, that is with the panel, so answers may capture
    // `this`. It is a check and does not keep the panel alive while the answer runs; that relies
    // on everything happening on the main thread.
    return [alive = std::weak_ptr<char>(_dialogOwner), answer = std::move(answer)](std::string const& path) {
        if (alive.lock())
            answer(path);
    };
}

void ScriptingPanel::_NewScript()
{
    ScriptingPanelState& state = State();
    // The saved list of open files needs no update, since it holds only documents with a path.
    state.documents.push_back(NewUntitledDocument());
    state.activeIndex = static_cast<std::int32_t>(state.documents.size()) - 1;
    _editorFocused = true;
    _confirmCloseIndex = -1;
}

void ScriptingPanel::_SelectTab(std::string const& rowId)
{
    std::int32_t const index = ParseRowIndex(rowId);
    // An id that names no document changes neither the selection nor a pending close.
    if (index == -1)
        return;
    State().activeIndex = index;
    _confirmCloseIndex = -1;
    _editorFocused = true;
}

void ScriptingPanel::_OpenScript()
{
    // Dialog functions may be unset; the command then does nothing.
    if (auto const& open = GetScriptDialogs().openPythonFile)
        open(DialogStartDirectory(), _WhileAlive([this](std::string const& path) { OpenFile(path); }));
}

void ScriptingPanel::OpenFile(std::string const& pathText)
{
    ScriptingPanelState& state = State();
    std::filesystem::path const path(pathText);
    for (std::size_t i = 0; i < state.documents.size(); ++i) {
        std::error_code error;
        std::filesystem::path const& open = state.documents[i]->path;
        // Compares the files on disk, not the path text, so a relative and an absolute path to one
        // file find the same tab. The error code keeps a missing file from throwing and counts as
        // no match.
        if (!open.empty() && std::filesystem::equivalent(open, path, error) && !error) {
            state.activeIndex = static_cast<std::int32_t>(i);
            return;
        }
    }
    // Loading comes before any change to the tabs, so a failed read leaves them as they were.
    std::string error;
    std::unique_ptr<ScriptDocument> document = LoadDocument(path, error);
    if (!document) {
        AppendOutput(ScriptOutputKind::Stderr, error);
        Logger::Log(error, LogLevel::Error);
        return;
    }
    // The untouched starter tab gives way.
    if (state.documents.size() == 1 && state.activeIndex == 0 && state.documents[0]->path.empty() &&
        !state.documents[0]->editor.IsModified())
        state.documents.clear();
    state.documents.push_back(std::move(document));
    state.activeIndex = static_cast<std::int32_t>(state.documents.size()) - 1;
    _editorFocused = true;
    RememberDirectory(path);
    // Must follow the push, or the new file would be absent from the saved list.
    SaveOpenFiles();
}

void ScriptingPanel::_SaveScript(bool saveAs)
{
    ScriptDocument* document = ActiveDocument();
    if (!document)
        return;
    // A document that has a path is written in place, without a dialog.
    if (!saveAs && !document->path.empty()) {
        WriteDocument(*document, document->path);
        return;
    }
    // Builds the proposed file name: "Untitled 2" becomes "Untitled_2.py", and "tool.py" stays as
    // it is.
    std::string name = DocumentDisplayName(*document);
    std::replace(name.begin(), name.end(), ' ', '_');
    if (std::filesystem::path(name).extension() != ".py")
        name += ".py";
    std::string const start = DialogStartDirectory();
    std::string const proposed = start.empty() ? name : PathText(std::filesystem::path(start) / name);
    auto const& save = GetScriptDialogs().savePythonFile;
    if (!save)
        return;
    // The answer may come after tabs were switched or closed, so it carries the document's id and
    // writes the script the dialog was opened for, not the one active by then.
    save(proposed, _WhileAlive([id = document->id](std::string const& chosen) {
             ScriptDocument* target = FindDocument(id);
             if (!target) {
                 AppendOutput(ScriptOutputKind::Stderr, "Not saved: the script was closed while the dialog was open");
                 return;
             }
             WriteDocument(*target, chosen);
         }));
}

void ScriptingPanel::_CloseScript(std::int32_t index)
{
    ScriptingPanelState& state = State();
    if (index < 0 || index >= static_cast<std::int32_t>(state.documents.size()))
        return;
    // Closing a modified tab takes two requests. The first, for tab 2, sets _confirmCloseIndex to
    // 2. The next press moves that 2 into _pressCancelledClose before its close command arrives,
    // so the command matches there and closes the tab. The exchange uses the value up, so it
    // confirms one close at most.
    bool const confirmed = index == _confirmCloseIndex || index == std::exchange(_pressCancelledClose, -1);
    if (state.documents[static_cast<std::size_t>(index)]->editor.IsModified() && !confirmed) {
        _confirmCloseIndex = index;
        return;
    }
    // Cleared for any closed tab, because the erase shifts the positions behind it.
    _confirmCloseIndex = -1;
    state.documents.erase(state.documents.begin() + index);
    if (state.documents.empty())
        state.documents.push_back(NewUntitledDocument());
    // Keeps the same document active when a tab before it closes: active 2 and closed 0 gives 1.
    // Closing the active tab selects its left neighbour, or the new first tab when it was the
    // first.
    if (state.activeIndex >= index)
        state.activeIndex = std::max(0, state.activeIndex - 1);
    state.activeIndex = std::min(state.activeIndex, static_cast<std::int32_t>(state.documents.size()) - 1);
    SaveOpenFiles();
}

void ScriptingPanel::_RunScript()
{
    ScriptDocument* document = ActiveDocument();
    if (!document)
        return;
    std::string const name = DocumentDisplayName(*document);
    // An unsaved script has no path, so it runs under its name in angle brackets, such as
    // "<Untitled 1>".
    std::string const filename = document->path.empty() ? "<" + name + ">" : PathText(document->path);
    // The editor's text is what runs, unsaved changes included; the file on disk is not read.
    std::string const source = document->editor.GetText();
    _ScrollOutputToEnd();
    AppendOutput(ScriptOutputKind::Info, "> Running " + name);
    scripting::RunResult result;
    // Fills `result` by reference and returns true even for a failed script; the failure is
    // carried by result.ok. It must have run before the loop below reads the output.
    auto const run = [&] {
        result = scripting::PythonHost::Get().Run(source, filename);
        return true;
    };
    // The undo step needs both a clipboard and a stage; otherwise the script runs without one.
    if (GetClipboard() && GetStage())
        GetClipboard()->Record("Run Script " + name, run);
    else
        run();
    // Output is shown after the run has ended, in the order of its chunks.
    for (scripting::OutputChunk const& chunk : result.output)
        AppendOutput(chunk.isError == 1 ? ScriptOutputKind::Stderr : ScriptOutputKind::Stdout, chunk.text);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", result.seconds);
    if (result.ok) {
        AppendOutput(ScriptOutputKind::Info, "> Finished " + name + " in " + seconds + " s");
    } else {
        AppendOutput(ScriptOutputKind::Info, "> " + name + " failed after " + seconds + " s");
        std::string const reason = FailureReason(result);
        Logger::Log("Script " + name + " failed" + (reason.empty() ? "" : ": " + reason), LogLevel::Error);
    }
    // Called after a failure too, since a script can edit the stage before it fails.
    NotifyStageEdited();
}

void ScriptingPanel::_ChoosePythonEnv()
{
    // The chosen folder is reported as set only if ChooseVenv accepts it; otherwise its reason
    // goes to the output. Either way the running interpreter is not switched here, hence the
    // restart message.
    auto const& select = GetScriptDialogs().selectDirectory;
    if (!select)
        return;
    select("Choose a Python " + scripting::EmbeddedPythonVersion() + " venv",
           PathText(scripting::ConfiguredVenvDirectory()), _WhileAlive([](std::string const& folder) {
               std::string error;
               if (scripting::ChooseVenv(folder, error))
                   AppendOutput(ScriptOutputKind::Info,
                                "Python env set to " + folder + ". Restart the editor to use it.");
               else
                   AppendOutput(ScriptOutputKind::Stderr, "Python env not changed: " + error);
           }));
}

void ScriptingPanel::_ResetPythonEnv()
{
    scripting::ResetVenv();
    AppendOutput(ScriptOutputKind::Info, "Python env reset to the default venv (" +
                                             PathText(scripting::DefaultVenvDirectory()) +
                                             "). Restart the editor to use it.");
}

void ScriptingPanel::_ClearOutput()
{
    // Empties the output of all panels, as the lines are shared, but scrolls just this one.
    State().output.clear();
    _ScrollOutputToEnd();
}

void ScriptingPanel::_Status(std::string& text, pxr::TfToken& level) const
{
    auto const* t = ScriptingPanelTokens();
    scripting::PythonHost const& host = scripting::PythonHost::Get();
    // A pending change comes first and hides the host's own state, even a failed one, because the
    // restart is what the user has to do next.
    if (scripting::IsVenvChangePending()) {
        text = "Python env changed: restart the editor to use it";
        level = t->warning;
        return;
    }
    switch (host.GetVenvState()) {
    case scripting::VenvState::Active:
        text = host.GetVenvMessage();
        // A prefix test on the host's message: the default venv is shown as a warning, another one
        // as information. Rewording that message in the host would change the level here.
        level = text.rfind("Using default venv", 0) == 0 ? t->warning : t->info;
        return;
    case scripting::VenvState::Creating:
        text = host.GetVenvMessage();
        level = t->warning;
        return;
    case scripting::VenvState::Failed:
        text = host.GetVenvMessage();
        level = t->error;
        return;
    default:
        // Covers the remaining states; the host's start error is preferred, and the general text
        // stands in when there is none.
        text = host.GetStartError().empty() ? "Python is not available" : host.GetStartError();
        level = t->error;
        return;
    }
}

} // namespace tavik::ui
