// The device-free parts of the pipeline cache file: where it lives, which
// headers are accepted, and the temporary file a save goes through.
#include "CacheDirectory.h"
#include "PipelineCacheFile.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vyncore {
namespace {

using test::ScopedEnvironment;

TEST(CacheDirectory, FirstNonEmptyUserCacheFolderWins)
{
    using Value = std::optional<std::string>;
    struct Case {
        // An unset variable is nullopt and one set to nothing is an empty string; both pass the
        // choice on to the next variable.
        Value xdg, local, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/c", "/l", "/home/u", "/c/hdtavik"},
        {"", std::nullopt, "/home/u", "/home/u/.cache/hdtavik"},
        {"relative/cache", "/l", "/home/u", "/l/hdtavik"}, // relative XDG folders are invalid
        {std::nullopt, "/l", "/home/u", "/l/hdtavik"},
        {std::nullopt, "", "/home/u", "/home/u/.cache/hdtavik"},
        {std::nullopt, std::nullopt, "", ""},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment;
        // Each case states all three variables, so the folders of the machine running the tests do
        // not decide the result.
        environment.Set("XDG_CACHE_HOME", c.xdg);
        environment.Set("LOCALAPPDATA", c.local);
        environment.Set("HOME", c.home);
        // The first two variables name a cache folder directly, while HOME needs .cache added.
        // With none of them usable the path is empty.
        EXPECT_EQ(userCacheDirectory().string(), c.expected);
    }
}

// Builds a file image with a valid header: four 32-bit words in bytes 0 to 15, the UUID in bytes
// 16 to 31, then filler. The size must be at least 32, or the copies write past the end of the
// vector.
std::vector<uint8_t> headerFor(const VkPhysicalDeviceProperties& properties, size_t size = 48)
{
    std::vector<uint8_t> data(size, 0xAB);
    const uint32_t words[] = {32, VK_PIPELINE_CACHE_HEADER_VERSION_ONE, properties.vendorID, properties.deviceID};
    std::memcpy(data.data(), words, sizeof(words));
    std::memcpy(data.data() + 16, properties.pipelineCacheUUID, VK_UUID_SIZE);
    return data;
}

TEST(PipelineCacheHeader, AcceptsOnlyTheSameDeviceAndDriver)
{
    VkPhysicalDeviceProperties properties{};
    properties.vendorID = 0x10005;
    properties.deviceID = 0x0042;
    for (uint8_t i = 0; i < VK_UUID_SIZE; ++i) {
        // The bytes run from 1 to 106 and none is zero, so writing 0 over the first or last one
        // below is a real change.
        properties.pipelineCacheUUID[i] = uint8_t(i * 7 + 1);
    }
    const std::vector<uint8_t> good = headerFor(properties);
    auto accepts = [&](const std::vector<uint8_t>& data) {
        return pipelineCacheHeaderMatches(data.data(), data.size(), properties);
    };
    EXPECT_TRUE(accepts(good));
    EXPECT_TRUE(accepts(headerFor(properties, 32))) << "a bare header goes to the driver, which decides";

    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Damage damages[] = {
        {"header size 31", 0, 31},
        {"header version 2", 4, 2},
        {"other vendor", 8, 0x06},
        {"other device of the vendor", 12, 0x43},
        {"UUID differs in its first byte", 16, 0},
        {"UUID differs in its last byte", 31, 0},
    };
    for (const Damage& d : damages) {
        // Each round damages a fresh copy in a single byte, so one field alone must be enough for
        // a refusal. On a little-endian host, 0x06 at offset 8 turns vendor 0x10005 into 0x10006.
        std::vector<uint8_t> bad = good;
        bad[d.offset] = d.value;
        EXPECT_FALSE(accepts(bad)) << d.what;
    }
    // The bytes present are all correct but the last UUID byte is cut off, so the length has to be
    // checked before the fields are compared.
    const std::vector<uint8_t> short31(good.begin(), good.begin() + 31);
    EXPECT_FALSE(accepts(short31));
}

TEST(PipelineCacheTemporaryPath, IsUniquePerSaveBesideTheFinalFile)
{
    const std::filesystem::path final = "/var/cache/hdtavik/pipelines.bin";
    std::set<std::filesystem::path> seen;
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path temporary = pipelineCacheTemporaryPath(final);
        EXPECT_EQ(temporary.parent_path(), final.parent_path());
        // Searching backwards from position 0 can only match at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(temporary.filename().string().rfind("pipelines.bin.", 0), 0u) << temporary;
        EXPECT_NE(temporary.filename().string().find(std::to_string(::getpid())), std::string::npos) << temporary;
        EXPECT_EQ(temporary.extension(), ".tmp");
        seen.insert(temporary);
    }
    // The process id is the same in all three rounds, so something else in the name must change
    // with each call.
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace
} // namespace vyncore
