// Loading the MaterialX libraries and configuring generation contexts.

#include "MaterialLibrary.h"
#include "MaterialTestSupport.h"
#include "TavikShaderGenerator.h"
#include "ScratchFolder.h"

#include <MaterialXGenShader/GenContext.h>
#include <MaterialXGenShader/UnitSystem.h>

#include <gtest/gtest.h>

namespace mx = MaterialX;
using namespace vynengine::material;
using namespace vynengine::material::testing;

namespace {

// The smallest document the loader accepts in these tests: one node definition with one float
// output. ND_probe is the name looked up after a successful load. The first failure case uses the
// same text, so there the document itself cannot be the reason for the failure.
const char* const kValidLibrary = R"(<?xml version="1.0"?>
<materialx version="1.39">
  <nodedef name="ND_probe" node="probe"><output name="out" type="float" /></nodedef>
</materialx>
)";

TEST(MaterialLibrary, FailuresReturnNullWithTheirReason)
{
    // One folder layout that must not load, and how its error message has to begin. The tail of a
    // message is left open, because it can carry text from MaterialX or the XML parser.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // path, content
        std::vector<std::string> folders;
        std::string expectedPrefix; // after the root is substituted
    };
    // The first case has a good document but no libraries/targets folder, and the second has that
    // folder but no .mtlx file. The third parses but its two definitions inherit from each other,
    // ND_a from ND_b and back, so validation has to refuse it. The fourth stops in the middle of a
    // tag, so parsing fails.
    const std::vector<Case> cases = {
        {"no targets folder", {{"libraries/stdlib/defs.mtlx", kValidLibrary}}, {},
         "MaterialX standard library not found at <root>/libraries"},
        {"no document files", {{"libraries/readme.txt", "not a library"}}, {"libraries/targets"},
         "No MaterialX libraries loaded from <root>"},
        {"invalid document",
         {{"libraries/bad.mtlx", R"(<?xml version="1.0"?>
<materialx version="1.39">
  <nodedef name="ND_a" node="a" inherit="ND_b"><output name="out" type="float" /></nodedef>
  <nodedef name="ND_b" node="b" inherit="ND_a"><output name="out" type="float" /></nodedef>
</materialx>
)"}},
         {"libraries/targets"},
         "Invalid MaterialX libraries in <root>: "},
        {"unreadable document", {{"libraries/broken.mtlx", "<materialx version=\"1.39\"><nodedef"}},
         {"libraries/targets"}, "Failed to load MaterialX libraries: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the files of one layout from making the next one load.
        vyncore::test::ScratchFolder folder;
        for (const auto& [path, text] : c.files) {
            folder.Write(path, text);
        }
        for (const std::string& path : c.folders) {
            std::filesystem::create_directories(folder.Path() / path);
        }
        std::string expected = c.expectedPrefix;
        // The scratch path is known only at run time, so the six characters of the placeholder are
        // swapped for it here. The last case has no placeholder, and its prefix stays as written.
        if (size_t at = expected.find("<root>"); at != std::string::npos) {
            expected.replace(at, 6, folder.Path().string());
        }

        // Starting with text shows that a failure replaces the string instead of appending to it:
        // a message behind "previous text" would not match at position 0.
        std::string error = "previous text";
        EXPECT_EQ(LoadMaterialLibrary(folder.Path(), &error), nullptr);
        // rfind with start position 0 is a prefix test. It gives 0 on a match and npos otherwise,
        // without searching the rest of the message.
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
        // The error pointer is optional, and the result is the same without it.
        EXPECT_EQ(LoadMaterialLibrary(folder.Path(), nullptr), nullptr);
    }
}

TEST(MaterialLibrary, ReadsTheStandardAndThePluginFolders)
{
    vyncore::test::ScratchFolder folder;
    // An empty targets folder is enough for the root to count as a MaterialX installation.
    std::filesystem::create_directories(folder.Path() / "libraries" / "targets");
    folder.Write("libraries/probe.mtlx", kValidLibrary);
    std::string error = "unchanged";
    std::shared_ptr<MaterialLibrary> standardOnly = LoadMaterialLibrary(folder.Path(), &error);
    ASSERT_TRUE(standardOnly) << error;
    // A successful load leaves the caller's string alone, so the return value tells success from
    // failure, not the text.
    EXPECT_EQ(error, "unchanged");
    EXPECT_TRUE(standardOnly->document->getNodeDef("ND_probe"));
    EXPECT_EQ(standardOnly->root, folder.Path());
    ASSERT_EQ(standardOnly->searchPath.size(), 2u);
    EXPECT_EQ(standardOnly->searchPath[0].asString(), (folder.Path() / "libraries").string());
    EXPECT_EQ(standardOnly->searchPath[1].asString(), folder.Path().string());

    // Without unit definitions the unit system has no converters, and
    // configuring a context still works.
    auto generator = std::make_shared<TavikShaderGenerator>(mx::TypeSystem::create());
    // The context shares the generator, so what ConfigureGenContext installs there can be read
    // back through the test's own pointer.
    mx::GenContext context(generator);
    ASSERT_NO_THROW(ConfigureGenContext(*standardOnly, context));
    ASSERT_TRUE(generator->getUnitSystem());
    // The registry exists but knows no unit, which MaterialX reports as -1. The installed library
    // in the last test gives 0 or more for the same name.
    EXPECT_EQ(generator->getUnitSystem()->getUnitConverterRegistry()->getUnitAsInteger("meter"), -1);

    std::shared_ptr<const MaterialLibrary> installed = InstalledLibrary();
    EXPECT_TRUE(installed->document->getNodeDef("ND_tavik_sides"));
    EXPECT_TRUE(installed->document->getTargetDef("gentavik"));
    EXPECT_TRUE(installed->document->getImplementation("IM_surface_gentavik"));
    EXPECT_TRUE(installed->document->getNodeDef("ND_standard_surface_surfaceshader"));
}

// One document per folder while it is held, whichever spelling of the
// folder asks; a folder nobody holds any more is read again, with its edits.
TEST(MaterialLibrary, SharedLibrariesAreOneObjectWhileHeld)
{
    vyncore::test::ScratchFolder folder;
    std::filesystem::create_directories(folder.Path() / "libraries" / "targets");
    folder.Write("libraries/probe.mtlx", kValidLibrary);
    std::string error;
    std::shared_ptr<const MaterialLibrary> first = SharedMaterialLibrary(folder.Path(), &error);
    ASSERT_TRUE(first) << error;
    // The detour through "libraries/.." names the same folder, and comparing pointers proves that
    // no second document was made.
    EXPECT_EQ(SharedMaterialLibrary(folder.Path() / "libraries" / "..", &error), first);

    vyncore::test::ScratchFolder other;
    std::filesystem::create_directories(other.Path() / "libraries" / "targets");
    // The content equals that of the first folder, so only the location can tell the two libraries
    // apart.
    other.Write("libraries/probe.mtlx", kValidLibrary);
    EXPECT_NE(SharedMaterialLibrary(other.Path(), &error), first) << "another folder, another document";

    // Dropping the last holder has to come before the next request, or the held object would be
    // returned. With the file deleted, a stale library would show up as a non-null result.
    first.reset();
    std::filesystem::remove(folder.Path() / "libraries" / "probe.mtlx");
    // Emptied so that text found afterwards must come from the failing call.
    error.clear();
    EXPECT_EQ(SharedMaterialLibrary(folder.Path(), &error), nullptr) << "read again: no library is left there";
    EXPECT_FALSE(error.empty());
}

TEST(MaterialLibrary, ConfigureGenContextSetsSearchPathUnitsAndColorManagement)
{
    std::shared_ptr<const MaterialLibrary> library = InstalledLibrary();
    auto generator = std::make_shared<TavikShaderGenerator>(mx::TypeSystem::create());
    mx::GenContext context(generator);
    ConfigureGenContext(*library, context);

    // Shader sources resolve under root / "libraries" first, then under root.
    EXPECT_EQ(context.resolveSourceFile("stdlib/genslang/lib/mx_math.slang", mx::FilePath()).asString(),
              (library->root / "libraries" / "stdlib/genslang/lib/mx_math.slang").string());
    // This file is not under "libraries", so it is found through the second entry of the search
    // path.
    EXPECT_EQ(context.resolveSourceFile("tavik/tavik_defs.mtlx", mx::FilePath()).asString(),
              (library->root / "tavik/tavik_defs.mtlx").string());
    // A context that names no unit gets meters.
    EXPECT_EQ(context.getOptions().targetDistanceUnit, "meter");
    ASSERT_TRUE(generator->getUnitSystem());
    ASSERT_TRUE(generator->getUnitSystem()->getUnitConverterRegistry());
    EXPECT_TRUE(generator->getUnitSystem()->getUnitConverterRegistry()->getUnitConverter(
        library->document->getUnitTypeDef("distance")));
    EXPECT_TRUE(generator->getUnitSystem()->getUnitConverterRegistry()->getUnitConverter(
        library->document->getUnitTypeDef("angle")));
    EXPECT_GE(generator->getUnitSystem()->getUnitConverterRegistry()->getUnitAsInteger("meter"), 0);
    EXPECT_TRUE(generator->getColorManagementSystem());

    // The second context uses the generator that was already configured above, so this also runs
    // ConfigureGenContext twice on one generator. The distance unit belongs to the context's
    // options, and a value set beforehand survives.
    mx::GenContext preset(generator);
    preset.getOptions().targetDistanceUnit = "centimeter";
    ConfigureGenContext(*library, preset);
    EXPECT_EQ(preset.getOptions().targetDistanceUnit, "centimeter");
}

} // namespace
