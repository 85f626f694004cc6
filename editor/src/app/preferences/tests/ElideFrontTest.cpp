#include "app/preferences/ElideFront.h"
#include "ui/widgets/tests/RecordingSurface.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

// The recording surface measures 7 pixels per byte at size 14.
TEST(ElideFront, KeepsTheLongestTailThatFitsBehindThreeDots)
{
    struct Case {
        const char* text;
        float width;
        const char* shown;
    };
    const Case cases[] = {
        {"abcdef", 42.0f, "abcdef"},            // fits exactly
        {"abcdef", 41.0f, "...ef"},             // "...def" is 42
        {"/home/user/settings.json", 119.0f, ".../settings.json"},
        {"aa\xC3\xA9\xC3\xA9", 35.0f, "...\xC3\xA9"}, // never starts inside a character
        {"abcdef", 20.0f, "..."},               // narrower than "..." (21) still shows it
        {"abcdef", 0.0f, ""},
        {"abcdef", -3.0f, ""},
        {"", 10.0f, ""},
    };
    test::RecordingSurface surface;
    for (const Case& c : cases)
        EXPECT_EQ(ElideFront(surface, c.text, c.width), c.shown) << c.text << " in " << c.width;
}

} // namespace
} // namespace tavik::ui
