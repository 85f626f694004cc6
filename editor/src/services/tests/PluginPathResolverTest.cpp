/*
 * Tests the search for Hydra renderer types below a folder, and the start-up step that builds the
 * USD plug-in search path. The search is called directly on fixture and temporary folders, and its
 * result and error text are compared. Initialize changes the environment and the plug-in registry
 * of its whole process, so it is run in a probe program copied into a temporary installation. The
 * probe's printed variable, log and plug-in names are then sorted into a structure for the checks.
 */
#include "services/PluginPathResolver.h"

#include "testsupport/ReadFile.h"
#include "testsupport/RunProcess.h"
#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <string>
#include <vector>

using tavik::app::PluginPathResolver;
using tavik::testing::ReadFile;
using tavik::testing::RunProcess;
using tavik::testing::TempDirectory;
using tavik::testing::WriteFile;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(TAVIK_TEST_FIXTURES);

// What one probe run printed. The log keeps the order of printing, because the tests compare
// entries by index.
struct ProbeOutput {
    std::string env;
    std::vector<std::string> log; // "<level>|<text>"
    std::vector<std::string> plugins;
};

// Searching backwards from position 0 can match only at the start of a line, so this is a prefix
// test; 4 and 7 are the lengths of the prefixes cut off. Lines without a known prefix are dropped,
// which includes the later lines of a log text that contains line breaks.
ProbeOutput ParseProbe(const std::string& out)
{
    ProbeOutput probe;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("env=", 0) == 0) {
            probe.env = line.substr(4);
        } else if (line.rfind("log=", 0) == 0) {
            probe.log.push_back(line.substr(4));
        } else if (line.rfind("plugin=", 0) == 0) {
            probe.plugins.push_back(line.substr(7));
        }
    }
    return probe;
}

bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A temporary installation: a copy of the probe program (a copy, since a
// symbolic link would lead back to the build folder) and whatever folders a
// case puts beside it.
class Installation {
public:
    // Only the program is put in place here. A test has to add its plug-in folders before calling
    // Run, since the probe initializes as soon as it starts.
    Installation()
    {
        std::filesystem::create_directories(Root());
        std::filesystem::copy_file(TAVIK_SERVICES_PROBE, Root() / "services_plugin_probe");
    }
    // The temporary folder is resolved first, so that expected texts match the resolved paths the
    // probe prints even if the temporary area is reached through a link.
    std::filesystem::path Root() const { return std::filesystem::canonical(_dir.Path()) / "install"; }
    // Only the temporary folder itself has to exist; the relative part is appended unchecked, so a
    // test can also name a folder that is missing on purpose.
    std::filesystem::path Path(const std::string& relative) const { return std::filesystem::canonical(_dir.Path()) / relative; }
    tavik::testing::ProcessResult Run(const std::vector<std::string>& env) const
    {
        return RunProcess({(Root() / "services_plugin_probe").string(), "plugins"}, env);
    }

private:
    TempDirectory _dir;
};

} // namespace

TEST(PluginPathResolver, FindsRendererTypesInAPlugInfoWithComments)
{
    // The preset text shows that a successful search leaves error alone instead of clearing it.
    std::string error = "untouched";
    EXPECT_EQ(PluginPathResolver::FindRendererPluginTypes(kFixtures / "renderer", error),
              std::vector<std::string>{"ProbeRendererPlugin"});
    EXPECT_EQ(error, "untouched");
}

TEST(PluginPathResolver, FoldersWithoutRenderersSayWhy)
{
    TempDirectory dir;
    std::filesystem::create_directory(dir / "empty");
    WriteFile(dir / "file", "x");
    struct Case {
        std::filesystem::path folder;
        std::string error;
    };
    // A plugInfo.json without a renderer type gets a different message from no plugInfo.json at
    // all. An empty folder, a missing one and a regular file all count as the latter.
    const Case cases[] = {
        {kFixtures / "schemaPlugin",
         "no Hydra renderer plugin (a type based on HdRendererPlugin) found in " + (kFixtures / "schemaPlugin").string()},
        {dir / "empty", "no plugInfo.json found in " + (dir / "empty").string()},
        {dir / "missing", "no plugInfo.json found in " + (dir / "missing").string()},
        {dir / "file", "no plugInfo.json found in " + (dir / "file").string()},
        {kFixtures / "brokenRenderer", ""}, // checked below
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(PluginPathResolver::FindRendererPluginTypes(c.folder, error).empty()) << c.folder;
        // An empty expected text means that the message is not compared here, not that it should
        // be empty.
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(PluginPathResolver, SyntaxErrorLineCountsOnlyTheKeptLines)
{
    const std::filesystem::path file = std::filesystem::canonical(kFixtures / "brokenRenderer" / "plugInfo.json");
    std::string error;
    EXPECT_TRUE(PluginPathResolver::FindRendererPluginTypes(kFixtures / "brokenRenderer", error).empty());
    // The error is on line 4 of the file; the comment line above it is dropped.
    const std::string start = file.string() + " is not valid JSON (line 3: ";
    EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    // The closing bracket alone would add one character to the start, so a longer text means that
    // the parser gave a reason.
    EXPECT_GT(error.size(), start.size() + 1) << error;
    EXPECT_TRUE(error.ends_with(")")) << error;
}

TEST(PluginPathResolver, OnlyTheLastOfSeveralBrokenFilesIsReported)
{
    TempDirectory dir;
    for (const char* sub : {"one", "two"}) {
        std::filesystem::create_directories(dir / sub);
        WriteFile(dir / sub / "plugInfo.json", std::string("[\"") + sub + "\"]");
    }
    std::string last;
    // The order of a directory walk is unspecified, so the last file is found by walking the
    // folder and not assumed to be the one in "two".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (entry.path().filename() == "plugInfo.json") {
            last = std::filesystem::weakly_canonical(entry.path()).string();
        }
    }
    std::string error;
    EXPECT_TRUE(PluginPathResolver::FindRendererPluginTypes(dir.Path(), error).empty());
    EXPECT_EQ(error, last + " is not valid JSON (line 0: )");
}

TEST(PluginPathResolver, InitializePutsTheEditorsFoldersFirstAndRegistersTheirPlugins)
{
    Installation install;
    const auto schema = install.Root() / "usd" / "probeSchema";
    std::filesystem::create_directories(schema);
    std::filesystem::copy_file(kFixtures / "schemaPlugin" / "plugInfo.json", schema / "plugInfo.json");
    const auto renderer = install.Path("renderer");
    std::filesystem::create_directories(renderer);
    std::filesystem::copy_file(kFixtures / "renderer" / "plugInfo.json", renderer / "plugInfo.json");
    const std::string missing = install.Path("no-such-folder").string();
    std::filesystem::create_directories(install.Path("cfg/TavikZuro"));
    // The renderer folder is listed twice, the second time with "/." at its end, to check that
    // spellings of one folder are merged. The missing folder should bring a warning and stay out
    // of the path.
    WriteFile(install.Path("cfg/TavikZuro/settings.json"),
              "{\"viewport.rendererPluginPaths\": [\"" + renderer.string() + "\", \"" + renderer.string() + "/.\", \"" +
                  missing + "\"]}");

    // The double and the trailing colon make empty entries, which should vanish. The
    // installation's own usd folder comes last here with "/." added; it should appear once, at the
    // front, giving usd, renderer, /opt/a, /opt/b.
    const std::string inherited = "/opt/a::/opt/b:" + (install.Root() / "usd").string() + "/.:";
    const auto result = install.Run({"XDG_CONFIG_HOME=" + install.Path("cfg").string(), "PXR_PLUGINPATH_NAME=" + inherited});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const ProbeOutput probe = ParseProbe(result.out);

    const std::string expectedPath = (install.Root() / "usd").string() + ":" + renderer.string() + ":/opt/a:/opt/b";
    EXPECT_EQ(probe.env, expectedPath);
    // Exactly six entries also shows that the probe's second Initialize call logs nothing. The
    // test stops here on another count, because the lines below index up to 5.
    ASSERT_EQ(probe.log.size(), 6u) << result.out;
    EXPECT_EQ(probe.log[0], "1|USD plugin scan skipped empty path: " + (install.Root() / "plugins").string());
    EXPECT_EQ(probe.log[1], "1|Imported renderer plugin folder has no plugInfo.json: " + missing);
    EXPECT_EQ(probe.log[2], "0|USD plugin search path: " + expectedPath);
    EXPECT_EQ(probe.log[3], "0|Discovered USD plugInfo: " + (schema / "plugInfo.json").string());
    EXPECT_EQ(probe.log[4], "0|Discovered USD plugInfo: " + (renderer / "plugInfo.json").string());
    EXPECT_EQ(probe.log[5].rfind("0|Registered USD plugins: ", 0), 0u) << probe.log[5];
    EXPECT_TRUE(Has(probe.plugins, "probeSchema")) << result.out;
    EXPECT_TRUE(Has(probe.plugins, "probeRenderer")) << result.out;
}

TEST(PluginPathResolver, InitializeWithNothingFoundPublishesAnEmptyPath)
{
    Installation install;
    const auto result = install.Run({"XDG_CONFIG_HOME=" + install.Path("cfg").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const ProbeOutput probe = ParseProbe(result.out);
    // The probe prints <unset> for a missing variable, so an empty text means that the variable
    // exists with an empty value.
    EXPECT_EQ(probe.env, "");
    ASSERT_EQ(probe.log.size(), 3u) << result.out;
    EXPECT_EQ(probe.log[0], "1|USD plugin scan skipped empty path: " + (install.Root() / "usd").string());
    EXPECT_EQ(probe.log[1], "1|USD plugin scan skipped empty path: " + (install.Root() / "plugins").string());
    EXPECT_EQ(probe.log[2], "0|USD plugin search path: <empty>");
    EXPECT_FALSE(Has(probe.plugins, "probeSchema"));
}

TEST(PluginPathResolver, InitializeRegistersTheInstalledUiSchemaAndSurvivesAMalformedPlugInfo)
{
    Installation install;
    std::filesystem::create_directories(install.Root() / "usd");
    // Without the recursive option, copy takes the files lying directly in tavikUI and leaves out
    // its subfolders.
    std::filesystem::copy(std::filesystem::path(TAVIK_EDITOR_USD_DIR) / "tavikUI", install.Root() / "usd" / "tavikUI");
    std::filesystem::create_directories(install.Root() / "plugins" / "broken");
    WriteFile(install.Root() / "plugins" / "broken" / "plugInfo.json", "{ \"Plugins\": [ oops");

    const auto result = install.Run({"XDG_CONFIG_HOME=" + install.Path("cfg").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const ProbeOutput probe = ParseProbe(result.out);
    EXPECT_EQ(probe.env, (install.Root() / "usd").string() + ":" + (install.Root() / "plugins").string());
    EXPECT_TRUE(Has(probe.log, "0|Discovered USD plugInfo: " + (install.Root() / "usd" / "tavikUI" / "plugInfo.json").string()))
        << result.out;
    EXPECT_TRUE(Has(probe.log, "0|Discovered USD plugInfo: " + (install.Root() / "plugins" / "broken" / "plugInfo.json").string()))
        << result.out;
    // Both plugInfo files are discovered, but the count is 1: the malformed one registers nothing
    // and does not keep tavikUI from being registered.
    EXPECT_TRUE(Has(probe.log, "0|Registered USD plugins: 1")) << result.out;
    EXPECT_TRUE(Has(probe.plugins, "tavikUI")) << result.out;
}
