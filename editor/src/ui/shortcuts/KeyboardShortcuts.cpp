/*
 * Supplies the fixed table of shortcut texts, grouped into titled sections that are listed in
 * display order. Nothing here binds a key, so a changed binding needs its row edited by hand.
 */
#include "ui/shortcuts/KeyboardShortcuts.h"

namespace tavik::ui {

// KeyboardShortcutsTest pins the section titles, the row count of each section and a sample of
// rows by position. Adding a row to "General", for example, changes its expected 11, the total of
// 36 and the expected content height, and shifts the rows below it.
const std::vector<ShortcutSection>& GetKeyboardShortcuts()
{
    // Texts may repeat: "Esc" stands for several actions, and "Toggle prim in selection" is in two
    // sections, so neither column can serve as a unique key.
    static const std::vector<ShortcutSection> sections = {
        {"General",
         {
             {"Undo", "Ctrl+Z"},
             {"Redo", "Ctrl+Shift+Z"},
             {"Copy selected prims", "Ctrl+C"},
             {"Paste prims", "Ctrl+V"},
             {"Save", "Ctrl+S"},
             {"Save as", "Ctrl+Shift+S"},
             {"Delete selected prims", "Delete"},
             {"Close menu, context menu or dialog", "Esc"},
             {"Search: next match", "Enter / Down"},
             {"Search: previous match", "Shift+Enter / Up"},
             {"Search: close", "Esc"},
         }},
        {"Viewport (Editor navigation)",
         {
             {"Reset camera to stage", "Home"},
             {"Frame selection (or whole stage)", "Numpad . or ."},
             {"Front / back view", "Numpad 1 / Ctrl+Numpad 1"},
             {"Right / left view", "Numpad 3 / Ctrl+Numpad 3"},
             {"Top / bottom view", "Numpad 7 / Ctrl+Numpad 7"},
             {"Toggle perspective / orthographic", "Numpad 5"},
             {"Zoom in / out", "Numpad + / Numpad - or Mouse Wheel"},
             {"Pan camera", "Shift+Middle-drag"},
             {"Rotate camera", "Middle-drag"},
             {"Toggle prim in selection", "Ctrl+Click"},
             {"Add box selection to selection", "Ctrl+Drag"},
         }},
        {"Viewport (Ego navigation)",
         {
             {"Move forward / back", "W / S"},
             {"Move left / right", "A / D"},
             {"Move up / down", "Space / C"},
             {"Move faster", "Hold Shift"},
             {"Release mouse cursor", "Esc"},
         }},
        {"Stage Graph / Material Graph",
         {
             {"Frame selected node (or whole graph)", "F"},
         }},
        {"Properties",
         {
             {"Toggle prim in selection", "Ctrl+Click"},
         }},
        {"Scripting",
         {
             {"Run script", "Ctrl+Enter"},
             {"New / open script", "Ctrl+N / Ctrl+O"},
             {"Save / save as", "Ctrl+S / Ctrl+Shift+S"},
             {"Undo / redo text edit (editor focused)", "Ctrl+Z / Ctrl+Shift+Z"},
             {"Copy / cut / paste", "Ctrl+C / Ctrl+X / Ctrl+V"},
             {"Indent / dedent", "Tab / Shift+Tab"},
             {"Toggle comment", "Ctrl+/"},
         }},
    };
    // The table is a function-local static, so callers can keep the reference instead of copying
    // it.
    return sections;
}

} // namespace tavik::ui
