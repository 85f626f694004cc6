// The reference-image harness of the rendering tests: tolerances, what a
// failure leaves for a look, and rewriting references on request.
#include "GoldenImage.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace vyncore::testing {
namespace {

namespace fs = std::filesystem;

// A 4 x 2 image whose texels all differ.
std::vector<uint8_t> Gradient()
{
    std::vector<uint8_t> rgba;
    // Texel i is (30i, 200 - 20i, 7i, 255), running from (0, 200, 0) to (210, 60, 49), so no
    // channel wraps at 8 bits. The tests rely on the size: 8 texels of 4 channels make 32 bytes.
    for (uint8_t i = 0; i < 8; ++i) {
        rgba.insert(rgba.end(), {uint8_t(i * 30), uint8_t(200 - i * 20), uint8_t(i * 7), 255});
    }
    return rgba;
}

// Sets the update variable for the length of a scope, or removes it when given null, and puts the
// earlier state back on destruction. The environment belongs to the whole process, so two of these
// must nest, the later one ending first, or the wrong value is restored.
class UpdateVariable {
public:
    explicit UpdateVariable(const char* value)
    {
        // The value is copied at once because setenv and unsetenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv("TAVIK_UPDATE_GOLDEN")) {
            _saved = old;
        }
        if (value) {
            ::setenv("TAVIK_UPDATE_GOLDEN", value, 1);
        } else {
            ::unsetenv("TAVIK_UPDATE_GOLDEN");
        }
    }
    ~UpdateVariable()
    {
        // No saved value means the variable was unset before, which differs from being set to an
        // empty string.
        if (_saved) {
            ::setenv("TAVIK_UPDATE_GOLDEN", _saved->c_str(), 1);
        } else {
            ::unsetenv("TAVIK_UPDATE_GOLDEN");
        }
    }

private:
    std::optional<std::string> _saved;
};

TEST(GoldenImage, ComparesWithinTheToleranceAndLeavesFilesOnAMismatch)
{
    // If the variable were left set by whoever runs the tests, a mismatch would rewrite the
    // reference instead of failing.
    const UpdateVariable off(nullptr);
    const test::ScratchFolder folder("golden");
    const fs::path reference = folder.path() / "gradient.png";
    WriteRgbaPng(reference, Gradient(), 4, 2);
    const fs::path actual = folder.path() / "gradient.actual.png";
    const fs::path difference = folder.path() / "gradient.diff.png";

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        GoldenTolerance tolerance;
        bool matches;
        bool secondTexelOff = false; // shown in magenta in the difference
    };
    const Case cases[] = {
        {"the same image", [](std::vector<uint8_t>&) {}, {}, true},
        {"one channel off by 8, 8 allowed", [](std::vector<uint8_t>& t) { t[5] += 8; }, {8, 0.0, 255.0}, true},
        {"one channel off by 9, 8 allowed", [](std::vector<uint8_t>& t) { t[5] += 9; }, {8, 0.0, 255.0}, false, true},
        {"one channel of 32 off, 1/32 allowed", [](std::vector<uint8_t>& t) { t[5] += 40; }, {8, 1.0 / 32, 255.0},
         true},
        {"two channels of 32 off, 1/32 allowed",
         [](std::vector<uint8_t>& t) {
             // Bytes 5 and 9 are the green channels of texels 1 and 2. Two of 32 channels are
             // 0.0625 of the image, above the allowed 0.03125; the single changed channel of the
             // case before meets that limit exactly.
             t[5] += 40;
             t[9] += 40;
         },
         {8, 1.0 / 32, 255.0}, false, true},
        {"mean over its limit", [](std::vector<uint8_t>& t) { t[0] += 64; }, {255, 1.0, 1.0}, false},
        {"flipped upside down",
         [](std::vector<uint8_t>& t) { std::swap_ranges(t.begin(), t.begin() + 16, t.begin() + 16); }, {8, 0.0, 255.0},
         false, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = Gradient();
        c.change(image);
        const ::testing::AssertionResult result = MatchesGolden(reference, image, 4, 2, c.tolerance, folder.path());
        EXPECT_EQ(bool(result), c.matches) << c.what << ": " << result.message();
        // Nothing in this loop deletes the files, and the fourth case matches right after the
        // third has left both, so a match must also clear away what an earlier mismatch wrote.
        EXPECT_EQ(fs::exists(actual), !c.matches) << c.what;
        EXPECT_EQ(fs::exists(difference), !c.matches) << c.what;
        if (!c.matches) {
            uint32_t width = 0;
            uint32_t height = 0;
            EXPECT_EQ(ReadRgbaPng(actual, width, height), image) << c.what;
            EXPECT_NE(std::string(result.message()).find(actual.string()), std::string::npos) << result.message();
            const std::vector<uint8_t> diff = ReadRgbaPng(difference, width, height);
            ASSERT_EQ(diff.size(), image.size());
            const std::vector<uint8_t> magenta = {255, 0, 255, 255};
            // Byte 4 starts the second texel. The mean case fails without magenta: 64 spread over
            // 32 channels is a mean of 2, above 1, but no channel can differ by more than its
            // limit of 255.
            EXPECT_EQ(std::equal(magenta.begin(), magenta.end(), diff.begin() + 4), c.secondTexelOff) << c.what;
        }
    }
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_EQ(ReadRgbaPng(reference, width, height), Gradient()) << "a comparison never touches the reference";
}

TEST(GoldenImage, AMissingOrOtherSizedReferenceFailsWithTheImageWritten)
{
    const UpdateVariable off(nullptr);
    const test::ScratchFolder folder("golden");
    const fs::path missing = folder.path() / "missing.png";
    const ::testing::AssertionResult absent = MatchesGolden(missing, Gradient(), 4, 2, {}, folder.path());
    EXPECT_FALSE(absent);
    EXPECT_TRUE(fs::exists(folder.path() / "missing.actual.png"));
    EXPECT_FALSE(fs::exists(missing));

    const fs::path wide = folder.path() / "wide.png";
    // An 8 x 1 image holds the same 32 bytes as the 4 x 2 one, so only the stored dimensions tell
    // them apart, and the widest tolerance must not excuse that.
    WriteRgbaPng(wide, Gradient(), 8, 1);
    const ::testing::AssertionResult resized = MatchesGolden(wide, Gradient(), 4, 2, {255, 1.0, 255.0}, folder.path());
    EXPECT_FALSE(resized);
    EXPECT_NE(std::string(resized.message()).find("8 x 1"), std::string::npos) << resized.message();
    EXPECT_FALSE(MatchesGolden(wide, Gradient(), 4, 3, {}, folder.path())) << "texels that do not fill the size";
}

TEST(GoldenImage, TheUpdateVariableRewritesTheReference)
{
    const test::ScratchFolder folder("golden");
    const fs::path reference = folder.path() / "gradient.png";
    WriteRgbaPng(reference, std::vector<uint8_t>(32, 0), 4, 2);
    {
        // The inner scope ends the update mode, so the last comparison has to pass on the
        // rewritten pixels alone.
        const UpdateVariable on("1");
        EXPECT_TRUE(MatchesGolden(reference, Gradient(), 4, 2, {}, folder.path()));
    }
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_EQ(ReadRgbaPng(reference, width, height), Gradient());
    const UpdateVariable off(nullptr);
    EXPECT_TRUE(MatchesGolden(reference, Gradient(), 4, 2, {}, folder.path()));
}

} // namespace
} // namespace vyncore::testing
