// Every fixture material generated with "gentavik", wrapped as the G-buffer
// and any-hit variants and compiled to SPIR-V with the real Slang against the
// installed material shader files.

#include "MaterialGenerator.h"
#include "MaterialTestSupport.h"
#include "SlangCompiler.h"

#include <vynengine/MaterialSystem.h>

#include <MaterialXCore/Document.h>

#include <gtest/gtest.h>

namespace mx = MaterialX;
using namespace vynengine::material;
using namespace vynengine::material::testing;

namespace {

// Each material is generated, its text is wrapped once for the G-buffer and once for any-hit
// shadows, and both variants must compile to SPIR-V. A table of fixtures drives the parameterised
// test, while a second test builds its own one-node documents from the library's surface
// definitions. Both share one Slang compiler, and nothing is drawn, so only generation and
// compilation are checked.
struct FixtureMaterial {
    const char* file;
    const char* material;
};

// The material name alone becomes the test name, so it must be unique across all rows, even
// between different files.
const FixtureMaterial kMaterials[] = {
    {"standard_surface.mtlx", "M_red"},
    {"usd_preview_image.mtlx", "M_preview"},
    {"two_sided.mtlx", "M_two_sided"},
    {"masked.mtlx", "M_leaf"},
    {"interface_colorspace.mtlx", "M_paint"},
    {"classification.mtlx", "surf_coated"},
    {"classification.mtlx", "mix_masked_back"},
    {"classification.mtlx", "gltf_blend"},
    {"classification.mtlx", "opbr_cutout"},
    {"vertex_data.mtlx", "sr"},
};

vyncore::SlangCompiler& Compiler()
{
    // Built on the first call and kept for the whole run, so the cost of setting up Slang is paid
    // once and not for each material.
    static vyncore::SlangCompiler compiler({(ResourceDirectory() / "engine-shaders").string()});
    return compiler;
}

class GeneratedMaterialCompile : public ::testing::TestWithParam<FixtureMaterial> {};

TEST_P(GeneratedMaterialCompile, GBufferAndAnyHitVariantsCompileToSpirv)
{
    const FixtureMaterial& fixture = GetParam();
    mx::DocumentPtr document = ReadFixture(fixture.file);
    mx::NodePtr material = document->getNode(fixture.material);
    ASSERT_TRUE(material) << fixture.material;

    MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
    const MaterialInstance instance = generator.Generate(material);
    const std::string& text = instance.shader->source;

    // Both fragment entry points come from a single compile of the same wrapped text, and one
    // result is expected for each.
    const std::vector<vyncore::CompiledEntryPoint> gbuffer = Compiler().compile(
        std::string("gbuffer_") + fixture.material, MakeGBufferMaterialSource(text),
        {"fragmentWithPicking", "fragmentShadow"});
    ASSERT_EQ(gbuffer.size(), 2u);
    for (const vyncore::CompiledEntryPoint& entry : gbuffer) {
        // A SPIR-V header is five words long. The size is asserted first because the next line
        // reads word 0.
        ASSERT_GE(entry.spirv.size(), 5u);
        EXPECT_EQ(entry.spirv[0], 0x07230203u) << "SPIR-V magic";
    }
    const vyncore::CompiledEntryPoint anyHit = Compiler().compileOne(
        std::string("anyhit_") + fixture.material, MakeAnyHitMaterialSource(text), "anyHitShadow");
    ASSERT_GE(anyHit.spirv.size(), 5u);
    EXPECT_EQ(anyHit.spirv[0], 0x07230203u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GeneratedMaterialCompile, ::testing::ValuesIn(kMaterials),
                         [](const ::testing::TestParamInfo<FixtureMaterial>& info) {
                             // Test names allow only letters, digits and underscores, so the file
                             // name with its dot could not be used here.
                             return std::string(info.param.material);
                         });

} // namespace

namespace {

// Every surface-shader definition of the installed libraries, as a node with
// its default inputs, generates and compiles.
TEST(GeneratedMaterialCompile, EverySurfaceDefinitionOfTheLibrary)
{
    std::shared_ptr<const MaterialLibrary> library = InstalledLibrary();
    MaterialGenerator generator(library, PrimvarAliases());
    size_t tried = 0;
    for (const mx::NodeDefPtr& nodeDef : library->document->getNodeDefs()) {
        // tavik_sides takes other surface shaders as its front and back, so it is not tried on its
        // own.
        if (nodeDef->getType() != "surfaceshader" || nodeDef->getNodeString() == "tavik_sides") {
            continue;
        }
        SCOPED_TRACE(nodeDef->getName());
        mx::DocumentPtr document = mx::createDocument();
        document->setDataLibrary(library->document);
        mx::NodePtr node = document->addNode(nodeDef->getNodeString(), "surface", "surfaceshader");
        // Several definitions can share one node category, so the name pins the definition under
        // test.
        node->setNodeDefString(nodeDef->getName());
        std::string text;
        try {
            text = generator.Generate(node).shader->source;
        } catch (const std::exception& e) {
            // A failed generation is recorded and the loop moves on, so one bad definition does
            // not hide the others. It is not counted in tried, whereas a failed compile below
            // still is.
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_NO_THROW(Compiler().compile("library_" + nodeDef->getName(), MakeGBufferMaterialSource(text),
                                           {"fragmentWithPicking", "fragmentShadow"}));
        ++tried;
    }
    // Without a minimum, a library that loaded with no surface definitions would pass without
    // testing anything.
    EXPECT_GE(tried, 6u);
}

} // namespace
