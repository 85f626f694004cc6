/*
 * Keeps the installed dialogs in one function-local static, empty until SetScriptDialogs replaces
 * the whole set.
 */
#include "ui/scripting/ScriptDialogs.h"

namespace tavik::ui {

namespace {

ScriptDialogs& Installed()
{
    static ScriptDialogs dialogs;
    return dialogs;
}

} // namespace

void SetScriptDialogs(ScriptDialogs dialogs) { Installed() = std::move(dialogs); }

const ScriptDialogs& GetScriptDialogs() { return Installed(); }

} // namespace tavik::ui
