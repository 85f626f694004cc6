#pragma once

// Letter shortcuts follow the keyboard layout: a key matches a letter when
// GLFW's layout name for it (glfwGetKeyName) is that letter in either case;
// a key without a name matches by its key code (GLFW_KEY_A ...).
namespace tavik::ui::functions {

bool IsLetterKey(int key, char lowerCaseLetter);

} // namespace tavik::ui::functions
