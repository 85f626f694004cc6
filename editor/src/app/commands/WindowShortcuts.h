#pragma once

#include <functional>

namespace tavik::app {

class DocumentCommands;

// The layout-dependent name of a key code (glfwGetKeyName with scancode 0);
// null or empty when it has none.
using KeyNameLookup = std::function<const char*(int key)>;
// GLFW's own lookup; needs GLFW initialised.
const char* GlfwKeyName(int key);

// Whether the key event is the shortcut letter `letter` ('Z', 'C', 'V', 'S'):
// by its one-character layout name, ignoring ASCII case, so that Ctrl+Z is
// the key that types z in the current layout; by the key code when it has no
// name; never when its name is longer.
bool MatchesShortcutLetter(int key, const char* keyName, char letter);

// The window-wide shortcuts, tried by Workspace::OnKey for a key press when
// no focused panel wants text input: Ctrl+Z undo, Ctrl+Shift+Z redo, Ctrl+C
// copy, Ctrl+V paste, Ctrl+S save, Ctrl+Shift+S save as, Delete (any
// modifiers) delete. True when the key was consumed: always for undo, redo
// and saving; for copy, paste and delete only when they had something to
// work on. Other modifier bits (Alt, Super) are not looked at. Main thread.
bool HandleWindowShortcut(int key, int mods, DocumentCommands& document, const KeyNameLookup& keyName = GlfwKeyName);

} // namespace tavik::app
