#include "app/preferences/SettingsFileCreation.h"

#include "testsupport/ReadFile.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::ui {
namespace {

namespace fs = std::filesystem;

TEST(SettingsFileCreation, WritesAnEmptyObjectOnlyWhereNoFileExists)
{
    testing::TempDirectory folder;
    const fs::path missing = folder / "new" / "deeper" / "settings.json";
    EXPECT_TRUE(CreateSettingsFileIfMissing(missing));
    EXPECT_EQ(testing::ReadFile(missing), "{}\n") << "folders made, three bytes written";

    const fs::path existing = folder / "settings.json";
    testing::WriteFile(existing, R"({"python.venv": "/v"})");
    EXPECT_FALSE(CreateSettingsFileIfMissing(existing));
    EXPECT_EQ(testing::ReadFile(existing), R"({"python.venv": "/v"})");

    // Status that cannot be read: a link loop, a name longer than the system takes.
    const fs::path loop = folder / "loop.json";
    fs::create_symlink(loop, loop);
    EXPECT_FALSE(CreateSettingsFileIfMissing(loop));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
    // GCC 12 at -O2 takes the moved string's short buffer for its whole text
    // and reports an overflow that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    EXPECT_FALSE(CreateSettingsFileIfMissing(folder / (std::string(300, 'x') + ".json")));
#pragma GCC diagnostic pop

    // A dangling link is not written through.
    const fs::path dangling = folder / "dangling.json";
    fs::create_symlink(folder / "target.json", dangling);
    EXPECT_FALSE(CreateSettingsFileIfMissing(dangling));
    EXPECT_FALSE(fs::exists(folder / "target.json"));
}

} // namespace
} // namespace tavik::ui
