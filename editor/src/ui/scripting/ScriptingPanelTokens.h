#pragma once

#include <pxr/tf/token.h>

namespace tavik::ui {

// Model names, row fields, output kinds, status levels, properties and
// commands of the scripting panel; built on the first call (thread-safe),
// read-only afterwards.
struct ScriptingPanelTokensType {
    ScriptingPanelTokensType();

    const pxr::TfToken Tabs;
    const pxr::TfToken Output;
    const pxr::TfToken title;
    const pxr::TfToken active;
    const pxr::TfToken confirmingClose;
    const pxr::TfToken text;
    const pxr::TfToken kind;
    const pxr::TfToken stdout_;
    const pxr::TfToken stderr_;
    const pxr::TfToken info;
    const pxr::TfToken warning;
    const pxr::TfToken error;
    const pxr::TfToken statusText;
    const pxr::TfToken statusLevel;
    const pxr::TfToken draggingSplitter;
    const pxr::TfToken outputPaneSize;
    const pxr::TfToken hasDocument;
    const pxr::TfToken customPythonEnv;
    const pxr::TfToken newScript;
    const pxr::TfToken openScript;
    const pxr::TfToken saveScript;
    const pxr::TfToken saveScriptAs;
    const pxr::TfToken runScript;
    const pxr::TfToken choosePythonEnv;
    const pxr::TfToken resetPythonEnv;
    const pxr::TfToken selectTab;
    const pxr::TfToken closeTab;
    const pxr::TfToken clearOutput;
};

const ScriptingPanelTokensType* ScriptingPanelTokens();

} // namespace tavik::ui
