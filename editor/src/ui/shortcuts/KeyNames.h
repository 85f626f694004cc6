#pragma once

#include <functional>

namespace tavik::ui {

// The layout-dependent name of a key code (GLFW's glfwGetKeyName with
// scancode 0); null or empty when the key has none.
using KeyNameLookup = std::function<const char*(int key)>;

// The application shell installs GLFW's lookup once at start-up, after GLFW
// is initialised, so panels below it can follow the keyboard layout. Main
// thread. Without one every key counts as nameless.
void SetKeyNameLookup(KeyNameLookup lookup);
const char* GetKeyName(int key);

// Whether a key event is the letter shortcut `letter` ('A'..'Z'): by its
// one-character layout name, ignoring ASCII case, so that the shortcut is
// the key that types the letter in the current layout; by the key code
// (GLFW's letter codes are the upper-case ASCII letters) only when the key
// has no name; never when its name is longer.
bool MatchesShortcutLetter(int key, const char* keyName, char letter);
// The same with the installed lookup.
bool IsShortcutLetter(int key, char letter);

} // namespace tavik::ui
