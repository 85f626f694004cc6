#include "app/commands/WindowShortcuts.h"

#include "app/commands/DocumentCommands.h"

#include <GLFW/glfw3.h>

#include <cstring>

namespace tavik::app {

namespace {

int KeyCodeOf(char letter)
{
    switch (letter) {
    case 'Z': return GLFW_KEY_Z;
    case 'C': return GLFW_KEY_C;
    case 'V': return GLFW_KEY_V;
    case 'S': return GLFW_KEY_S;
    default: return GLFW_KEY_UNKNOWN;
    }
}

} // namespace

const char* GlfwKeyName(int key)
{
    return glfwGetKeyName(key, 0);
}

bool MatchesShortcutLetter(int key, const char* keyName, char letter)
{
    const std::size_t length = keyName ? std::strlen(keyName) : 0;
    if (length == 0) {
        return key == KeyCodeOf(letter);
    }
    if (length != 1) {
        return false;
    }
    return (static_cast<unsigned char>(keyName[0]) & ~0x20u) == static_cast<unsigned char>(letter);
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
