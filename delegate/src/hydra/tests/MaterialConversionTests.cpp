// Whole conversions: the record's fallback constants, its source, the
// warnings, and the inspection dump.
#include "HydraTestSupport.h"
#include "MaterialConversion.h"

#include "MaterialLibrary.h"
#include "ScratchFolder.h"

#include <MaterialXFormat/XmlIo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace pxr {
namespace {

namespace mx = MaterialX;
using hdtavik_test::NetworkBuilder;
using vyncore::test::ScopedEnvironment;
using hdtavik_test::StandardLibrary;
using vyncore::test::ScratchFolder;
using hdtavik_test::WarningRecorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The last element, Red, names the material's node in the built document, and the whole path gives
// the dump its file name.
const SdfPath kConvertedMaterial("/World/Looks/Red");

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const std::string& label)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << label << " component " << i;
    }
}

class MaterialConversionTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with dumping off, whatever
    // the shell or an earlier test had set.
    MaterialConversionTest() { _environment.Set("HD_TAVIK_DUMP_SHADERS", std::nullopt); }
    ScopedEnvironment _environment;
};

// A null network is an ordinary case and stays silent. A network that has nodes but no surface
// terminal is reported, and both give the default record.
TEST_F(MaterialConversionTest, NoNetworkOrNoSurfaceGivesTheDefaults)
{
    WarningRecorder recorder;
    const HdTavikMaterialData none = HdTavikConvertMaterialWithLibrary(kConvertedMaterial, nullptr, StandardLibrary());
    EXPECT_FALSE(none.hasSurface);
    EXPECT_FALSE(none.source);
    ExpectNear(none.baseColor, {0.18f, 0.18f, 0.18f}, "default");
    EXPECT_THAT(recorder.warnings, IsEmpty());

    // Roughness 0.9 is authored on a node that no terminal names, so it must not reach the record,
    // which keeps 0.5.
    NetworkBuilder builder;
    builder.Node("/M/S", "UsdPreviewSurface").Param("/M/S", "roughness", VtValue(0.9f));
    const HdTavikMaterialData noTerminal =
        HdTavikConvertMaterialWithLibrary(kConvertedMaterial, &builder.network, StandardLibrary());
    EXPECT_FALSE(noTerminal.hasSurface);
    EXPECT_FALSE(noTerminal.source);
    EXPECT_EQ(noTerminal.roughness, 0.5f);
    // The recorder has run since the start of the test, so this also shows that the null network
    // added nothing.
    EXPECT_THAT(recorder.warnings,
                ElementsAre("HdTavik: /World/Looks/Red has a material network without a surface terminal"));
}

// Each surface type has its own parameter names and defaults for the constants kept in the record.
// Weights are multiplied in, and a library, when given, supplies defaults from the nodedef.
TEST_F(MaterialConversionTest, FallbackConstantsPerSurfaceKind)
{
    struct Case {
        const char* name;
        // Held by value, so a builder that is extended after push_back does not change the rows
        // already stored.
        NetworkBuilder network;
        // Also the expected answer for source: without a library no document is built, and the
        // constants are all there is.
        bool withLibrary;
        glm::vec3 baseColor, emissive;
        float roughness, metallic, opacity, opacityThreshold;
    };
    auto surface = [](const char* type) {
        NetworkBuilder builder;
        builder.Node("/M/S", type).Surface("/M/S");
        return builder;
    };
    std::vector<Case> cases;
    {
        NetworkBuilder b = surface("UsdPreviewSurface");
        // A double and an int are accepted for these scalars, unlike in light records, where such
        // values are ignored.
        b.Param("/M/S", "roughness", VtValue(0.25)).Param("/M/S", "metallic", VtValue(1));
        b.Param("/M/S", "opacity", VtValue(0.5f)).Param("/M/S", "opacityThreshold", VtValue(0.3f));
        b.Param("/M/S", "emissiveColor", VtValue(GfVec3f(0, 1, 0)));
        // A connected colour is not followed, and a value of the wrong type falls through.
        b.Node("/M/T", "UsdUVTexture").Connect("/M/S", "diffuseColor", "/M/T", "rgb");
        b.Param("/M/S", "diffuseColor", VtValue(GfVec3d(1, 1, 1)));
        cases.push_back({"preview surface", b, true, {0.18f, 0.18f, 0.18f}, {0, 1, 0}, 0.25f, 1, 0.5f, 0.3f});
    }
    {
        // Red is scaled by the base weight. Without the library that weight is 0.8, giving
        // (0.8,0,0); with it the weight is 1, giving (1,0,0).
        NetworkBuilder b = surface("ND_standard_surface_surfaceshader");
        b.Param("/M/S", "base_color", VtValue(GfVec3f(1, 0, 0)));
        cases.push_back({"standard surface without library", b, false, {0.8f, 0, 0}, {0, 0, 0}, 0.2f, 0, 1, 0});
        // The library nodedef's base (1.0) and specular_roughness (0.2) stand in.
        cases.push_back({"standard surface with library", b, true, {1, 0, 0}, {0, 0, 0}, 0.2f, 0, 1, 0});
        // Emission is weight times colour: 2 * (0.5,0.5,1) = (1,1,2). The float given for opacity
        // has no effect, and the record stays at 1.
        b.Param("/M/S", "emission", VtValue(2.0f)).Param("/M/S", "emission_color", VtValue(GfVec3f(0.5f, 0.5f, 1)));
        b.Param("/M/S", "metalness", VtValue(0.75f)).Param("/M/S", "opacity", VtValue(0.1f));
        cases.push_back({"standard surface emission", b, true, {1, 0, 0}, {1, 1, 2}, 0.2f, 0.75f, 1, 0});
    }
    {
        NetworkBuilder b = surface("ND_open_pbr_surface_surfaceshader");
        // Half of the default grey 0.8 gives 0.4.
        b.Param("/M/S", "base_weight", VtValue(0.5f));
        cases.push_back({"open pbr", b, false, {0.4f, 0.4f, 0.4f}, {0, 0, 0}, 0.3f, 0, 1, 0});
    }
    {
        NetworkBuilder b = surface("ND_gltf_pbr_surfaceshader");
        // Strength times colour gives 3. Base colour, roughness and metallic show this model's own
        // defaults, which are all 1.
        b.Param("/M/S", "emissive", VtValue(GfVec3f(1, 1, 1))).Param("/M/S", "emissive_strength", VtValue(3.0f));
        cases.push_back({"gltf pbr", b, false, {1, 1, 1}, {3, 3, 3}, 1, 1, 1, 0});
    }
    {
        NetworkBuilder b = surface("ND_surface_unlit");
        // 0.5 * (0.2,0.4,0.6) = (0.1,0.2,0.3), and the base colour is black because an unlit
        // surface reflects nothing.
        b.Param("/M/S", "emission_color", VtValue(GfVec3f(0.2f, 0.4f, 0.6f))).Param("/M/S", "emission", VtValue(0.5f));
        cases.push_back({"unlit", b, false, {0, 0, 0}, {0.1f, 0.2f, 0.3f}, 0.5f, 0, 1, 0});
    }
    {
        // The parameter names of an unknown surface type are not trusted: base_color is authored
        // red here, yet the record keeps the general default.
        NetworkBuilder b = surface("ND_my_custom_surface");
        b.Param("/M/S", "base_color", VtValue(GfVec3f(1, 0, 0)));
        cases.push_back({"custom", b, false, {0.18f, 0.18f, 0.18f}, {0, 0, 0}, 0.5f, 0, 1, 0});
    }
    for (const Case& c : cases) {
        const HdTavikMaterialData record = HdTavikConvertMaterialWithLibrary(
            kConvertedMaterial, &c.network.network, c.withLibrary ? StandardLibrary() : nullptr);
        EXPECT_TRUE(record.hasSurface) << c.name;
        EXPECT_EQ(bool(record.source), c.withLibrary) << c.name;
        ExpectNear(record.baseColor, c.baseColor, std::string(c.name) + " baseColor");
        ExpectNear(record.emissive, c.emissive, std::string(c.name) + " emissive");
        EXPECT_NEAR(record.roughness, c.roughness, 1e-6) << c.name;
        EXPECT_NEAR(record.metallic, c.metallic, 1e-6) << c.name;
        EXPECT_NEAR(record.opacity, c.opacity, 1e-6) << c.name;
        EXPECT_NEAR(record.opacityThreshold, c.opacityThreshold, 1e-6) << c.name;
        EXPECT_EQ(record.version, 0u);
    }
}

// Separates an unknown surface type, which still yields a document, from a network that cannot be
// turned into one. The second case loses its source but keeps hasSurface and the constants.
TEST_F(MaterialConversionTest, BuiltSourceAndBuildFailures)
{
    NetworkBuilder builder;
    builder.Node("/World/Looks/Red/S", "ND_my_custom_surface").Surface("/World/Looks/Red/S");
    WarningRecorder recorder;
    // A surface nobody defines still gets a document (with the stand-in).
    const HdTavikMaterialData custom = HdTavikConvertMaterialWithLibrary(kConvertedMaterial, &builder.network, StandardLibrary());
    ASSERT_TRUE(custom.source);
    EXPECT_TRUE(custom.source->element.empty());
    EXPECT_TRUE(custom.source->document->getNode("Red"));

    NetworkBuilder clash;
    // /M/a_b and /M/a/b are different paths that come out as the same name once the slash is
    // replaced, so the document cannot hold both nodes.
    clash.Node("/M/S", "UsdPreviewSurface")
        .Node("/M/a_b", "UsdPrimvarReader_float")
        .Node("/M/a/b", "UsdPrimvarReader_float")
        .Connect("/M/S", "roughness", "/M/a_b", "result")
        .Connect("/M/S", "metallic", "/M/a/b", "result")
        .Param("/M/S", "roughness", VtValue(0.7f))
        .Surface("/M/S");
    // Drops whatever the first conversion reported, so that the count below covers the failed one
    // alone.
    recorder.warnings.clear();
    const HdTavikMaterialData failed = HdTavikConvertMaterialWithLibrary(kConvertedMaterial, &clash.network, StandardLibrary());
    EXPECT_TRUE(failed.hasSurface);
    EXPECT_FALSE(failed.source);
    // Roughness is both connected and authored; the constant takes the authored value and ignores
    // the connection.
    EXPECT_EQ(failed.roughness, 0.7f);
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_THAT(recorder.warnings[0], HasSubstr("HdTavik material /World/Looks/Red draws with constants: "));
}

TEST_F(MaterialConversionTest, WithoutALibraryTheProcessWarnsOnceAndDrawsConstants)
{
    // The binary has no resources folder, so the process-wide library fails.
    NetworkBuilder builder;
    builder.Node("/M/S", "UsdPreviewSurface").Param("/M/S", "metallic", VtValue(1.0f)).Surface("/M/S");
    WarningRecorder recorder;
    // Two conversions must give one warning. As it is issued once per process, the count holds
    // only if no earlier test in the same run has already called HdTavikConvertMaterial without a
    // library; the other tests here pass theirs in.
    for (int i = 0; i < 2; ++i) {
        const HdTavikMaterialData record = HdTavikConvertMaterial(kConvertedMaterial, &builder.network);
        EXPECT_TRUE(record.hasSurface);
        EXPECT_FALSE(record.source);
        EXPECT_EQ(record.metallic, 1.0f);
    }
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_THAT(recorder.warnings[0], HasSubstr("HdTavik: no MaterialX library ("));
    EXPECT_THAT(recorder.warnings[0], HasSubstr("); materials draw with constants only"));
}

// Slashes become underscores, so /a_b and /a/b would share a name. A path that needs more than
// that replacement gets a dash and a suffix, while a plain one such as /World/Looks/Red keeps the
// short form.
TEST_F(MaterialConversionTest, DumpNamesNeverCollide)
{
    EXPECT_EQ(HdTavikMaterialDumpFileName(SdfPath("/World/Looks/Red")), "_World_Looks_Red.mtlx");
    const std::string a = HdTavikMaterialDumpFileName(SdfPath("/a_b"));
    const std::string b = HdTavikMaterialDumpFileName(SdfPath("/a/b"));
    EXPECT_NE(a, b);
    EXPECT_THAT(a, ::testing::StartsWith("_a_b-"));
    EXPECT_NE(HdTavikMaterialDumpFileName(SdfPath("/a.b")), HdTavikMaterialDumpFileName(SdfPath("/a_b")));
}

// A file that cannot be opened reads as empty text, so a missing dump shows up as a failed match.
std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The steps build on each other: they share one folder and one network, and from the second
// conversion on also one recorder, so their order matters.
TEST_F(MaterialConversionTest, DumpsWhenAskedAndAFailedDumpOnlyWarns)
{
    ScratchFolder folder;
    NetworkBuilder builder;
    builder.Node("/World/Looks/Red/S", "UsdPreviewSurface").Surface("/World/Looks/Red/S");

    const std::filesystem::path dumps = folder.Path() / "dumps";
    // For materials the value is a folder path and "0" turns dumping off, whereas the light dump
    // takes the mere presence of the same variable as on.
    _environment.Set("HD_TAVIK_DUMP_SHADERS", "0");
    HdTavikConvertMaterialWithLibrary(kConvertedMaterial, &builder.network, StandardLibrary());
    EXPECT_FALSE(std::filesystem::exists(dumps)) << "0 means off";

    // The test does not create this folder; the conversion has to.
    _environment.Set("HD_TAVIK_DUMP_SHADERS", dumps.string());
    WarningRecorder recorder;
    ASSERT_TRUE(HdTavikConvertMaterialWithLibrary(kConvertedMaterial, &builder.network, StandardLibrary()).source);
    const std::filesystem::path file = dumps / "_World_Looks_Red.mtlx";
    const std::string text = ReadText(file);
    // The terminal's node is written as Surface, although its path ends in S.
    EXPECT_THAT(text, HasSubstr("<UsdPreviewSurface name=\"Surface\""));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("<nodedef"))) << "library elements stay out";
    // The mask leaves just the owner, group and other bits, so a set-group-ID bit inherited from
    // the parent folder cannot upset the comparison. Only the owner may have access.
    EXPECT_EQ(std::filesystem::status(dumps).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // A link planted at the dump's name is replaced, not written through.
    const std::filesystem::path victim = folder.Path() / "victim.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // conversion runs.
    std::ofstream(victim) << "keep";
    // The dump from the previous step has to go first, since create_symlink fails on an existing
    // name.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(victim, file);
    HdTavikConvertMaterialWithLibrary(kConvertedMaterial, &builder.network, StandardLibrary());
    EXPECT_EQ(ReadText(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    // With nothing recorded so far, the single warning expected at the end must come from the
    // blocked folder.
    EXPECT_THAT(recorder.warnings, IsEmpty());

    // A dump folder that cannot be made: the material still converts.
    std::ofstream(folder.Path() / "blocker") << "file";
    // A regular file stands where a parent folder is needed. This fails even for root, which a
    // folder without write permission would not stop.
    _environment.Set("HD_TAVIK_DUMP_SHADERS", (folder.Path() / "blocker" / "dumps").string());
    const HdTavikMaterialData record = HdTavikConvertMaterialWithLibrary(kConvertedMaterial, &builder.network, StandardLibrary());
    EXPECT_TRUE(record.source);
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_THAT(recorder.warnings[0], HasSubstr("HdTavik material /World/Looks/Red was not dumped: "));
    EXPECT_THAT(recorder.warnings[0], HasSubstr("Not a directory"));
}

} // namespace
} // namespace pxr
