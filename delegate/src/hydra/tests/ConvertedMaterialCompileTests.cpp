// Converted networks all the way to SPIR-V: conversion with the installed
// library, generation with "gentavik", and the G-buffer variant compiled by
// Slang against the installed material shader files.
#include "HydraTestSupport.h"
#include "MaterialConversion.h"

#include "MaterialGenerationQueue.h"
#include "MaterialGenerator.h"
#include "MaterialLibrary.h"
#include "SlangCompiler.h"

#include <vynengine/MaterialSystem.h>

#include <gtest/gtest.h>

#include <pxr/sdf/assetPath.h>

namespace pxr {
namespace {

using hdtavik_test::NetworkBuilder;

// Takes three small material networks through conversion, generation and shader compilation, and
// checks the result of each stage before using it in the next. Each network comes from its own
// builder function and covers a different case: a texture fed by a primvar reader, constant inputs
// on a MaterialX node, and an opacity cutout. Conversion and generation work from the same library
// object, which is loaded once and shared.
const std::filesystem::path kResources = TAVIK_TEST_RESOURCE_DIR;

// The lambda runs on the first call, and later calls share its result. A failed load throws with
// the loader's message, which fails the test; a static whose initialiser throws stays
// uninitialised, so the next call would try again.
std::shared_ptr<const vynengine::material::MaterialLibrary> InstalledLibrary()
{
    static const auto library = [] {
        std::string error;
        auto loaded = vynengine::material::SharedMaterialLibrary(kResources / "materialx", &error);
        if (!loaded) {
            throw std::runtime_error(error);
        }
        return loaded;
    }();
    return library;
}

// The chain runs from primvar reader to texture to diffuseColor. Because wrapS and wrapT differ, a
// mix-up of the two axes would show in the sampler code checked at the end of the test.
NetworkBuilder TexturedPreview()
{
    NetworkBuilder b;
    b.Node("/Looks/Brick/Surface", "UsdPreviewSurface")
        .Param("/Looks/Brick/Surface", "roughness", VtValue(0.7f))
        .Node("/Looks/Brick/Tex", "UsdUVTexture")
        .Param("/Looks/Brick/Tex", "file", VtValue(SdfAssetPath("brick.png", "/textures/brick.png")))
        .Param("/Looks/Brick/Tex", "wrapS", VtValue(TfToken("repeat")))
        .Param("/Looks/Brick/Tex", "wrapT", VtValue(TfToken("clamp")))
        .Param("/Looks/Brick/Tex", "sourceColorSpace", VtValue(TfToken("auto")))
        .Connect("/Looks/Brick/Surface", "diffuseColor", "/Looks/Brick/Tex", "rgb")
        .Node("/Looks/Brick/Uv", "UsdPrimvarReader_float2")
        .Param("/Looks/Brick/Uv", "varname", VtValue(TfToken("st")))
        .Connect("/Looks/Brick/Tex", "st", "/Looks/Brick/Uv", "result")
        .Surface("/Looks/Brick/Surface");
    return b;
}

NetworkBuilder StandardSurface()
{
    NetworkBuilder b;
    b.Node("/Looks/Red/Surface", "ND_standard_surface_surfaceshader")
        .Param("/Looks/Red/Surface", "base_color", VtValue(GfVec3f(0.8f, 0.1f, 0.1f)))
        .Param("/Looks/Red/Surface", "specular_roughness", VtValue(0.4f))
        .Surface("/Looks/Red/Surface");
    return b;
}

// An opacityThreshold above zero makes the preview surface a cutout instead of a blend, which is
// what the masked flag of this case expects.
NetworkBuilder MaskedPreview()
{
    NetworkBuilder b;
    b.Node("/Looks/Leaf/Surface", "UsdPreviewSurface")
        .Param("/Looks/Leaf/Surface", "opacity", VtValue(0.3f))
        .Param("/Looks/Leaf/Surface", "opacityThreshold", VtValue(0.5f))
        .Surface("/Looks/Leaf/Surface");
    return b;
}

TEST(ConvertedMaterials, GenerateAndCompileToSpirv)
{
    struct Case {
        const char* path;
        NetworkBuilder network;
        size_t textures;
        bool masked;
    };
    const Case cases[] = {
        {"/Looks/Brick", TexturedPreview(), 1, false},
        {"/Looks/Red", StandardSurface(), 0, false},
        {"/Looks/Leaf", MaskedPreview(), 0, true},
    };
    vynengine::material::MaterialGenerator generator(InstalledLibrary(),
                                                     vynengine::material::PrimvarAliases());
    vyncore::SlangCompiler compiler({(kResources / "engine-shaders").string()});
    for (const Case& c : cases) {
        const HdTavikMaterialData record =
            HdTavikConvertMaterialWithLibrary(SdfPath(c.path), &c.network.network, InstalledLibrary());
        ASSERT_TRUE(record.source) << c.path;
        const auto result = vynengine::GenerateMaterialInstance(generator, record.source);
        ASSERT_TRUE(result.instance) << c.path << ": " << result.error;
        const auto& instance = *result.instance;
        EXPECT_EQ(instance.textures.size(), c.textures) << c.path;
        EXPECT_EQ(instance.masked, c.masked) << c.path;
        // The compiler is shared by all cases, so the module name is taken from the last element
        // of the path and differs for each: /Looks/Brick becomes converted_Brick.
        const auto entries = compiler.compile(
            "converted_" + SdfPath(c.path).GetName(),
            vynengine::material::MakeGBufferMaterialSource(instance.shader->source),
            {"fragmentWithPicking", "fragmentShadow"});
        // A fatal check, since with fewer than two entries the indexing below would read past the
        // end.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_FALSE(entries[0].spirv.empty()) << c.path;
        EXPECT_FALSE(entries[1].spirv.empty()) << c.path;
    }
    // The texture kept its resolved file, read as sRGB, repeating in u and
    // clamped in v (sampler code: u mode << 3 | v mode << 1).
    const auto brick = vynengine::GenerateMaterialInstance(
        generator, HdTavikConvertMaterialWithLibrary(SdfPath("/Looks/Brick"), &cases[0].network.network,
                                                     InstalledLibrary())
                       .source);
    ASSERT_TRUE(brick.instance);
    const auto& texture = brick.instance->textures.at(0);
    EXPECT_EQ(texture.file, "/textures/brick.png");
    // The network asked for "auto" on a texture that feeds a colour input; by this stage it has
    // become a definite colour space.
    EXPECT_EQ(texture.colorSpace, "srgb_texture");
    // The expected value is 2: repeat is mode 0 in the u bits and clamp is mode 1 in the v bits.
    // With the axes exchanged it would be 1 << 3, which is 8.
    EXPECT_EQ(texture.sampler, 1u << 1);
}

} // namespace
} // namespace pxr
