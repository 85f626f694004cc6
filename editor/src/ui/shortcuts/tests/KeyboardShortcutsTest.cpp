/*
 * Pins the shortcut table for the dialog that shows it. One test fixes the order, titles and sizes
 * of the sections; the other compares sample rows from each section word for word. A deliberate
 * change to the table has to be repeated here.
 */
#include "ui/shortcuts/KeyboardShortcuts.h"

#include <gtest/gtest.h>

using tavik::ui::GetKeyboardShortcuts;
using tavik::ui::ShortcutSection;

TEST(KeyboardShortcuts, SectionsAndSizesAsTheDialogLaysThemOut)
{
    const std::vector<ShortcutSection>& sections = GetKeyboardShortcuts();
    // Compares addresses: a second call must return the same object, not an equal copy.
    EXPECT_EQ(&sections, &GetKeyboardShortcuts());
    const std::pair<const char*, std::size_t> expected[] = {
        {"General", 11},    {"Viewport (Editor navigation)", 11}, {"Viewport (Ego navigation)", 5},
        {"Stage Graph / Material Graph", 1}, {"Properties", 1}, {"Scripting", 7},
    };
    // Asserted rather than expected, because the loop below indexes `expected` by section and
    // would run past its end if there were more sections.
    ASSERT_EQ(sections.size(), std::size(expected));
    std::size_t rows = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].title, expected[i].first);
        EXPECT_EQ(sections[i].entries.size(), expected[i].second) << sections[i].title;
        rows += sections[i].entries.size();
    }
    // 11 + 11 + 5 + 1 + 1 + 7.
    EXPECT_EQ(rows, 36u);
    // 26 per section title and 22 per row: 6 * 26 + 36 * 22 = 156 + 792 = 948.
    EXPECT_EQ(sections.size() * 26 + rows * 22, 948u); // the dialog's content height
}

TEST(KeyboardShortcuts, TextsAreExact)
{
    const std::vector<ShortcutSection>& sections = GetKeyboardShortcuts();
    struct Row {
        std::size_t section;
        std::size_t entry;
        const char* action;
        const char* shortcut;
    };
    // Section and entry are zero-based positions, so {1, 6} is the seventh row of the second
    // section.
    const Row rows[] = {
        {0, 0, "Undo", "Ctrl+Z"},
        {0, 7, "Close menu, context menu or dialog", "Esc"},
        {0, 9, "Search: previous match", "Shift+Enter / Up"},
        {1, 1, "Frame selection (or whole stage)", "Numpad . or ."},
        {1, 6, "Zoom in / out", "Numpad + / Numpad - or Mouse Wheel"},
        {1, 10, "Add box selection to selection", "Ctrl+Drag"},
        {2, 2, "Move up / down", "Space / C"},
        {3, 0, "Frame selected node (or whole graph)", "F"},
        {4, 0, "Toggle prim in selection", "Ctrl+Click"},
        {5, 3, "Undo / redo text edit (editor focused)", "Ctrl+Z / Ctrl+Shift+Z"},
        {5, 6, "Toggle comment", "Ctrl+/"},
    };
    for (const Row& row : rows) {
        // Both bounds are asserted before use, so a shortened table fails the test instead of
        // being read out of range.
        ASSERT_LT(row.section, sections.size());
        ASSERT_LT(row.entry, sections[row.section].entries.size());
        EXPECT_EQ(sections[row.section].entries[row.entry].action, row.action);
        EXPECT_EQ(sections[row.section].entries[row.entry].shortcut, row.shortcut);
    }
}
