/*
 * Holds the scripting panel's names as one process-wide table of USD tokens, so that callers
 * compare and look them up by token instead of by string.
 */
#include "ui/scripting/ScriptingPanelTokens.h"

namespace tavik::ui {

namespace {

// An immortal token is not reference-counted, so copying it updates no counter, and its registry
// entry stays until the process ends.
pxr::TfToken Immortal(const char* text) { return pxr::TfToken(text, pxr::TfToken::Immortal); }

} // namespace

// stdout_ and stderr_ carry an underscore because the C library defines stdout and stderr as
// macros; the text of their tokens has none.
ScriptingPanelTokensType::ScriptingPanelTokensType()
    : Tabs(Immortal("Tabs"))
    , Output(Immortal("Output"))
    , title(Immortal("title"))
    , active(Immortal("active"))
    , confirmingClose(Immortal("confirmingClose"))
    , text(Immortal("text"))
    , kind(Immortal("kind"))
    , stdout_(Immortal("stdout"))
    , stderr_(Immortal("stderr"))
    , info(Immortal("info"))
    , warning(Immortal("warning"))
    , error(Immortal("error"))
    , statusText(Immortal("statusText"))
    , statusLevel(Immortal("statusLevel"))
    , draggingSplitter(Immortal("draggingSplitter"))
    , outputPaneSize(Immortal("outputPaneSize"))
    , hasDocument(Immortal("hasDocument"))
    , customPythonEnv(Immortal("customPythonEnv"))
    , newScript(Immortal("newScript"))
    , openScript(Immortal("openScript"))
    , saveScript(Immortal("saveScript"))
    , saveScriptAs(Immortal("saveScriptAs"))
    , runScript(Immortal("runScript"))
    , choosePythonEnv(Immortal("choosePythonEnv"))
    , resetPythonEnv(Immortal("resetPythonEnv"))
    , selectTab(Immortal("selectTab"))
    , closeTab(Immortal("closeTab"))
    , clearOutput(Immortal("clearOutput"))
{
}

const ScriptingPanelTokensType* ScriptingPanelTokens()
{
    static const ScriptingPanelTokensType tokens;
    return &tokens;
}

} // namespace tavik::ui
