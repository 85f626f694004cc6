/*
 * Turns a key press and its modifier bits into at most one effective DocumentCommands call and
 * reports whether the press was used up. With Control held, the letters are tried in the order Z,
 * C, V, S, and a copy or paste that finds nothing to do falls through, so the press ends as not
 * consumed.
 */
#include "app/commands/WindowShortcuts.h"

#include "app/commands/DocumentCommands.h"
#include "ui/shortcuts/KeyNames.h"

#include <GLFW/glfw3.h>

namespace tavik::app {

// Scancode 0 leaves GLFW to go by the key code alone.
const char* GlfwKeyName(int key)
{
    return glfwGetKeyName(key, 0);
}

bool MatchesShortcutLetter(int key, const char* keyName, char letter)
{
    return ui::MatchesShortcutLetter(key, keyName, letter);
}

bool HandleWindowShortcut(int key, int mods, DocumentCommands& document, const KeyNameLookup& keyName)
{
    if ((mods & GLFW_MOD_CONTROL) != 0) {
        const char* name = keyName ? keyName(key) : nullptr;
        const bool shift = (mods & GLFW_MOD_SHIFT) != 0;
        if (MatchesShortcutLetter(key, name, 'Z')) {
            shift ? document.Redo() : document.Undo();
            return true;
        }
        if (!shift && MatchesShortcutLetter(key, name, 'C') && document.CopySelectedPrims()) {
            return true;
        }
        if (!shift && MatchesShortcutLetter(key, name, 'V') && document.PastePrims()) {
            return true;
        }
        if (MatchesShortcutLetter(key, name, 'S')) {
            shift ? document.SaveStageAsFromDialog() : document.SaveStage();
            return true;
        }
    }
    if (key == GLFW_KEY_DELETE) {
        return document.DeleteSelectedPrims();
    }
    return false;
}

} // namespace tavik::app
