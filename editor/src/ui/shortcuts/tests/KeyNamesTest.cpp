/*
 * Checks the letter rule twice: first with key names passed in directly, then through the
 * installed lookup. That lookup is shared by the whole process, so the second test clears it
 * before and after use.
 */
#include "ui/shortcuts/KeyNames.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

TEST(ShortcutLetters, FollowTheLayoutsNameAndFallBackToTheCodeOnlyWithoutOne)
{
    struct Case {
        int key;
        char const* name;
        char letter;
        bool matches;
    };
    // These codes equal the ASCII values of 'F', 'E' and ';', which the fallback for nameless keys
    // relies on.
    constexpr int kF = 70, kE = 69, kSemicolon = 59;
    Case const cases[] = {
        {kF, "f", 'F', true},         {kF, "F", 'F', true},   {kE, "f", 'F', true}, // a layout that puts f on E
        {kF, "u", 'F', false},        {kF, nullptr, 'F', true}, {kF, "", 'F', true},
        {kE, nullptr, 'F', false},    {kF, "ff", 'F', false},  {kSemicolon, "f", 'F', true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(MatchesShortcutLetter(c.key, c.name, c.letter), c.matches)
            << c.key << " " << (c.name ? c.name : "<null>");
}

TEST(ShortcutLetters, UseTheInstalledLookup)
{
    SetKeyNameLookup({});
    EXPECT_EQ(GetKeyName(70), nullptr);
    EXPECT_TRUE(IsShortcutLetter(70, 'F'));
    // Code 70 is the letter code of F but types a here, so its name must win over the code.
    SetKeyNameLookup([](int key) { return key == 70 ? "a" : key == 81 ? "f" : nullptr; });
    EXPECT_FALSE(IsShortcutLetter(70, 'F')) << "the key types a in this layout";
    EXPECT_TRUE(IsShortcutLetter(81, 'F'));
    SetKeyNameLookup({});
}

} // namespace
} // namespace tavik::ui
