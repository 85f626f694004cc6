/*
 * Checks that ReadSpirvFile returns a file as 32-bit words in file order, and that unusable files
 * raise an error naming the full path. Each test writes its files into a temporary directory of
 * its own.
 */
#include "render/ShaderFile.h"

#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace tavik::render {
namespace {

void WriteBytes(std::filesystem::path const& path, std::string const& bytes)
{
    // The unnamed stream closes at the end of the statement, so the bytes are written before the
    // reader opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ShaderFile, ReadsWholeWordsInFileOrder)
{
    tavik::testing::TempDirectory folder;
    std::filesystem::path const path = folder.Path() / "ok.spv";
    // The length is given because the bytes contain zeros: without it the string would end at the
    // first zero, after five bytes.
    WriteBytes(path, std::string("\x03\x02\x23\x07\x01\x00\x00\x00", 8));
    std::vector<std::uint32_t> const words = ReadSpirvFile(path);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], 0x07230203u); // the SPIR-V magic number, little endian
    EXPECT_EQ(words[1], 1u);
}

TEST(ShaderFile, RejectsMissingEmptyAndPartialWordFiles)
{
    tavik::testing::TempDirectory folder;
    struct Case {
        char const* name;
        std::string bytes;
        // False leaves the file absent, which must fail at opening; the written files must fail at
        // reading.
        bool write;
        char const* prefix;
    };
    for (Case const& c : {Case{"missing.spv", "", false, "Failed to open shader file: "},
                          Case{"empty.spv", "", true, "Failed to read shader file: "},
                          Case{"odd.spv", "\x03\x02\x23\x07\x01", true, "Failed to read shader file: "},
                          Case{"six.spv", "\x03\x02\x23\x07\x01\x00", true, "Failed to read shader file: "}}) {
        std::filesystem::path const path = folder.Path() / c.name;
        if (c.write) {
            WriteBytes(path, c.bytes);
        }
        try {
            ReadSpirvFile(path);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()), c.prefix + path.string()) << c.name;
        }
    }
}

} // namespace
} // namespace tavik::render
