#pragma once

#include "ui/codeeditor/CodeEditor.h"

#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// Drives a code editor as the scripting panel does: typed characters, key
// presses with modifier bits, clock ticks. GLFW is initialised once for the
// binary where an X display exists (clipboard, key names); without one the
// letter keys match by code and the clipboard cases skip.
namespace tavik::ui::functions::test {

inline bool GlfwAvailable()
{
    static const bool available = glfwInit() == GLFW_TRUE;
    return available;
}

struct Keys {
    CodeEditor editor;

    explicit Keys(std::string_view text = {}, TextPosition caret = {})
    {
        GlfwAvailable();
        editor.SetText(text);
        editor.Select(caret, caret);
    }
    void Type(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            unsigned int cp = c;
            std::size_t n = 1;
            if (c >= 0xF0) {
                cp = c & 0x07, n = 4;
            } else if (c >= 0xE0) {
                cp = c & 0x0F, n = 3;
            } else if (c >= 0xC0) {
                cp = c & 0x1F, n = 2;
            }
            for (std::size_t k = 1; k < n; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
            editor.OnChar(cp);
            i += n;
        }
    }
    bool Press(int key, int mods = 0) { return editor.OnKey(key, GLFW_PRESS, mods); }
    bool Control(int key, int mods = 0) { return Press(key, GLFW_MOD_CONTROL | mods); }
    void Wait(double seconds) { editor.OnTick(seconds); }
    std::string Text() const { return editor.GetText(); }
    TextPosition Caret() const { return editor.GetCaret(); }
};

} // namespace tavik::ui::functions::test
