// The extension tests that decide which picked files the editor accepts.
#include "app/dialogs/FileTypes.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

TEST(FileTypes, ExtensionsAreComparedWithoutCase)
{
    struct Case {
        const char* path;
        bool usd;
        bool materialX;
    };
    const Case cases[] = {
        {"scene.usd", true, false},
        {"/a/b/Scene.USDA", true, false},
        {"x.UsdC", true, false},
        {"scene.usdz", false, false},
        {"usd", false, false},
        {".usd", false, false},         // the only dot is the first character
        {"/folder.usd/file", false, false},
        {"scene.", false, false},
        {"look.MTLX", false, true},
        {"look.mtlx.bak", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSupportedUsdFile(c.path), c.usd) << c.path;
        EXPECT_EQ(IsMaterialXFile(c.path), c.materialX) << c.path;
    }
}

} // namespace
} // namespace tavik::ui
