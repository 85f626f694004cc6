// The plug-in's resource, dump and cache folders from the environment.
#include "HydraTestSupport.h"
#include "ResourcePaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pxr {
namespace {

using vyncore::test::ScopedEnvironment;
using Value = std::optional<std::string>;

TEST(ResourcePaths, ResourcesLieBesideTheBinaryHoldingTheCode)
{
    // The library is linked statically here, so the binary is the test.
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(HdTavikResourceDirectory(), binary.parent_path() / "resources");
    EXPECT_EQ(HdTavikMaterialLibraryRoot(), binary.parent_path() / "resources" / "materialx");
}

TEST(ResourcePaths, DumpFolderIsPrivateUnlessNamed)
{
    // An empty optional stands for an unset variable, which is a different case from one set to
    // "".
    struct Case {
        Value dump, runtime, xdgCache, home;
        std::string expected;
        bool enabled;
    };
    // A value that is neither empty, "0", "1" nor "yes" is taken as the folder itself, even when
    // it is relative or contains a backslash. "1" and "yes" turn dumping on in the default folder:
    // the runtime folder first, then the user cache, then .cache below the home folder. A relative
    // XDG path is passed over, so "relative/run" ends at /home/u/.cache/hdtavik/hdtavik-shaders.
    // With no base folder at all the result is empty, though dumping still counts as enabled.
    const Case cases[] = {
        {"/tmp/mx", "/run/user/7", "/c", "/home/u", "/tmp/mx", true},
        {"out/mx", "/run/user/7", "/c", "/home/u", "out/mx", true},
        {"a\\b", std::nullopt, std::nullopt, "/home/u", "a\\b", true},
        {"1", "/run/user/7", "/c", "/home/u", "/run/user/7/hdtavik-shaders", true},
        {"yes", std::nullopt, "/c", "/home/u", "/c/hdtavik/hdtavik-shaders", true},
        {"0", std::nullopt, std::nullopt, "/home/u", "/home/u/.cache/hdtavik/hdtavik-shaders", false},
        {"", "relative/run", std::nullopt, "/home/u", "/home/u/.cache/hdtavik/hdtavik-shaders", false},
        {std::nullopt, std::nullopt, "relative", "/home/u", "/home/u/.cache/hdtavik/hdtavik-shaders", false},
        {"1", std::nullopt, std::nullopt, std::nullopt, "", true},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment;
        // Each case sets or clears these variables itself, so the outcome does not depend on the
        // shell that starts the tests.
        environment.Set("HD_TAVIK_DUMP_SHADERS", c.dump);
        environment.Set("XDG_RUNTIME_DIR", c.runtime);
        environment.Set("XDG_CACHE_HOME", c.xdgCache);
        environment.Set("LOCALAPPDATA", std::nullopt);
        environment.Set("HOME", c.home);
        const std::string label = c.dump.value_or("(unset)");
        EXPECT_EQ(HdTavikDumpDirectory().string(), c.expected) << label;
        EXPECT_EQ(HdTavikDumpShadersEnabled(), c.enabled) << label;
        // The dump folder is computed even when dumping is off; the engine's folder is empty then,
        // which is how the two differ for "0", "" and unset.
        EXPECT_EQ(HdTavikEngineDumpDirectory().string(), c.enabled ? c.expected : "") << label;
    }
}

TEST(ResourcePaths, CacheFolderFollowsTheOverrideThenTheUserCache)
{
    struct Case {
        Value shaderCache, xdgCache, local, home;
        std::string expected;
    };
    // Only the exact values "0" and "" give no cache folder; "00" and "off" are ordinary relative
    // folder names. Without an override, an empty or relative XDG_CACHE_HOME is passed over, so
    // "c" leads to /home/u/.cache/hdtavik. LOCALAPPDATA comes before the home folder, and with
    // none of them set the result is empty.
    const Case cases[] = {
        {"0", "/c", "/l", "/home/u", ""},
        {"", "/c", "/l", "/home/u", ""},
        {"00", "/c", "/l", "/home/u", "00"},
        {"off", "/c", "/l", "/home/u", "off"},
        {"/var/cache/x", "/c", "/l", "/home/u", "/var/cache/x"},
        {std::nullopt, "", std::nullopt, "/home/u", "/home/u/.cache/hdtavik"},
        {std::nullopt, "/c", std::nullopt, "/home/u", "/c/hdtavik"},
        {std::nullopt, "c", std::nullopt, "/home/u", "/home/u/.cache/hdtavik"},
        {std::nullopt, std::nullopt, "/l", "/home/u", "/l/hdtavik"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment;
        environment.Set("HD_TAVIK_SHADER_CACHE", c.shaderCache);
        environment.Set("XDG_CACHE_HOME", c.xdgCache);
        environment.Set("LOCALAPPDATA", c.local);
        environment.Set("HOME", c.home);
        EXPECT_EQ(HdTavikCacheDirectory().string(), c.expected) << c.shaderCache.value_or("(unset)");
    }
}

} // namespace
} // namespace pxr
