// MaterialX: load the standard libraries, build a standard_surface material,
// generate its pixel shader with the Slang generator and compile that source
// with Slang to SPIR-V.
#include "SlangCompile.h"

#include <MaterialXCore/Document.h>
#include <MaterialXFormat/File.h>
#include <MaterialXFormat/Util.h>
#include <MaterialXGenShader/GenContext.h>
#include <MaterialXGenShader/Shader.h>
#include <MaterialXGenShader/Util.h>
#include <MaterialXGenSlang/SlangShaderGenerator.h>

#include <gtest/gtest.h>

namespace mx = MaterialX;

TEST(MaterialX, StandardSurfaceGeneratesSlangThatCompiles)
{
    mx::DocumentPtr libraries = mx::createDocument();
    // Library folders are named relative to the root that holds "libraries".
    const mx::FileSearchPath searchPath(TAVIK_MATERIALX_ROOT);
    // Definitions from the "libraries" folder land in their own document; the node definition
    // looked up next shows that the folder was really found.
    mx::loadLibraries({"libraries"}, searchPath, libraries);
    ASSERT_NE(libraries->getNodeDef("ND_standard_surface_surfaceshader"), nullptr);

    mx::DocumentPtr doc = mx::createDocument();
    // The material document needs the definitions itself: validation and generation look up
    // standard_surface through it.
    doc->importLibrary(libraries);
    mx::NodePtr surface = doc->addNode("standard_surface", "SR_check", mx::SURFACE_SHADER_TYPE_STRING);
    surface->setInputValue("base_color", mx::Color3(0.8f, 0.2f, 0.1f));
    // Creates a surfacematerial node with its shader input connected to SR_check. This node, not
    // the surface, is what generate receives below.
    mx::NodePtr material = doc->addMaterialNode("M_check", surface);
    std::string validation;
    ASSERT_TRUE(doc->validate(&validation)) << validation;

    mx::GenContext context(mx::SlangShaderGenerator::create());
    // The generator pulls in library source files by relative name and finds them through this
    // path.
    context.registerSourceCodeSearchPath(searchPath);
    mx::ShaderPtr shader = context.getShaderGenerator().generate("check", material, context);
    ASSERT_NE(shader, nullptr);
    const std::string& pixel = shader->getSourceCode(mx::Stage::PIXEL);
    // The same name goes to CompileToSpirv as the entry point, so a missing function is reported
    // here rather than as a Slang error.
    ASSERT_NE(pixel.find("fragmentMain"), std::string::npos);

    const tavik::checks::SpirvProgram program = tavik::checks::CompileToSpirv("material", pixel.c_str(), "fragmentMain");
    ASSERT_TRUE(program.error.empty()) << program.error;
    // The size is in bytes, so 1000 is about 250 SPIR-V words; a nearly empty module would stay
    // below it.
    EXPECT_GT(program.code->getBufferSize(), 1000u);
    EXPECT_EQ(tavik::checks::FirstWord(program.code.get()), tavik::checks::kSpirvMagic);
}
