// MaterialX: load the standard libraries, build a standard_surface material,
// generate its pixel shader with the Slang generator and compile that source
// with Slang to SPIR-V.
#include "SlangComRef.h"

#include <MaterialXCore/Document.h>
#include <MaterialXFormat/File.h>
#include <MaterialXFormat/Util.h>
#include <MaterialXGenShader/GenContext.h>
#include <MaterialXGenShader/Shader.h>
#include <MaterialXGenShader/Util.h>
#include <MaterialXGenSlang/SlangShaderGenerator.h>

#include <gtest/gtest.h>

namespace mx = MaterialX;
using tavik::checks::BlobText;
using tavik::checks::ComRef;

TEST(MaterialX, StandardSurfaceGeneratesSlangThatCompiles)
{
    mx::DocumentPtr libraries = mx::createDocument();
    // Library folders are named relative to the root that holds "libraries".
    const mx::FileSearchPath searchPath(TAVIK_MATERIALX_ROOT);
    mx::loadLibraries({"libraries"}, searchPath, libraries);
    ASSERT_NE(libraries->getNodeDef("ND_standard_surface_surfaceshader"), nullptr);

    mx::DocumentPtr doc = mx::createDocument();
    doc->importLibrary(libraries);
    mx::NodePtr surface = doc->addNode("standard_surface", "SR_check", mx::SURFACE_SHADER_TYPE_STRING);
    surface->setInputValue("base_color", mx::Color3(0.8f, 0.2f, 0.1f));
    mx::NodePtr material = doc->addMaterialNode("M_check", surface);
    std::string validation;
    ASSERT_TRUE(doc->validate(&validation)) << validation;

    mx::GenContext context(mx::SlangShaderGenerator::create());
    context.registerSourceCodeSearchPath(searchPath);
    mx::ShaderPtr shader = context.getShaderGenerator().generate("check", material, context);
    ASSERT_NE(shader, nullptr);
    const std::string& pixel = shader->getSourceCode(mx::Stage::PIXEL);
    ASSERT_NE(pixel.find("fragmentMain"), std::string::npos);

    ComRef<slang::IGlobalSession> global;
    ASSERT_EQ(slang::createGlobalSession(global.writeRef()), SLANG_OK);
    slang::TargetDesc target{};
    target.format = SLANG_SPIRV;
    target.profile = global->findProfile("spirv_1_5");
    slang::SessionDesc sessionDesc{};
    sessionDesc.targets = &target;
    sessionDesc.targetCount = 1;
    ComRef<slang::ISession> session;
    ASSERT_EQ(global->createSession(sessionDesc, session.writeRef()), SLANG_OK);

    ComRef<slang::IBlob> diagnostics;
    slang::IModule* module = session->loadModuleFromSourceString("material", "material.slang", pixel.c_str(), diagnostics.writeRef());
    ASSERT_NE(module, nullptr) << BlobText(diagnostics.get());
    ComRef<slang::IEntryPoint> entry;
    ASSERT_EQ(module->findEntryPointByName("fragmentMain", entry.writeRef()), SLANG_OK);
    slang::IComponentType* parts[] = {module, entry.get()};
    ComRef<slang::IComponentType> composite;
    ASSERT_EQ(session->createCompositeComponentType(parts, 2, composite.writeRef(), nullptr), SLANG_OK);
    ComRef<slang::IComponentType> linked;
    ComRef<slang::IBlob> linkDiagnostics;
    ASSERT_EQ(composite->link(linked.writeRef(), linkDiagnostics.writeRef()), SLANG_OK) << BlobText(linkDiagnostics.get());
    ComRef<slang::IBlob> code;
    ComRef<slang::IBlob> codeDiagnostics;
    ASSERT_EQ(linked->getEntryPointCode(0, 0, code.writeRef(), codeDiagnostics.writeRef()), SLANG_OK)
        << BlobText(codeDiagnostics.get());
    EXPECT_GT(code->getBufferSize(), 1000u);
}
