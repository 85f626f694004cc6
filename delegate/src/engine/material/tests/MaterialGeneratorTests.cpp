// Material instances: packed defaults, texture bindings and sampler codes,
// errors, determinism and the two compile wrappers.

#include "MaterialGenerator.h"
#include "MaterialKeys.h"
#include "MaterialTestSupport.h"

#include <vynengine/MaterialSystem.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace mx = MaterialX;
using namespace vynengine::material;
using namespace vynengine::material::testing;
using ::testing::HasSubstr;

namespace {

// Finds a parameter by its shader variable name with a linear search. A missing name throws, so
// the test fails with that name in the message. The returned reference points into the instance's
// shader and must not outlive it.
const TavikParameter& Parameter(const MaterialInstance& instance, const std::string& variable)
{
    for (const TavikParameter& p : instance.shader->parameters) {
        if (p.variable == variable) {
            return p;
        }
    }
    throw std::runtime_error("no parameter " + variable);
}

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing trouble
// in the packed block. T must be trivially copyable, and offset + sizeof(T) must lie within the
// parameters, since nothing checks it here.
template <typename T>
T Read(const MaterialInstance& instance, uint32_t offset)
{
    T value;
    std::memcpy(&value, instance.parameters.data() + offset, sizeof(T));
    return value;
}

TEST(MaterialGenerator, PacksDefaultValuesAtTheirOffsets)
{
    MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
    const MaterialInstance instance = generator.Generate(ReadFixture("standard_surface.mtlx")->getNode("M_red"));
    // Fatal on a mismatch, because the reads below rely on offsets from the shader's layout being
    // inside this block.
    ASSERT_EQ(instance.parameters.size(), instance.shader->parameterBytes);
    EXPECT_EQ(instance.shader->parameterBytes % 16, 0u);
    // The end of the last parameter, taking the list to be in offset order. The block is that end
    // rounded up to a multiple of 16: an end of 20 gives (20 + 15) & ~15 = 32.
    const uint32_t last = instance.shader->parameters.back().offset + instance.shader->parameters.back().size;
    EXPECT_EQ(instance.shader->parameterBytes, (last + 15u) & ~15u);

    const uint32_t color = Parameter(instance, "base_color").offset;
    // A color3 is three consecutive floats, so its channels lie at offsets 0, 4 and 8 from the
    // parameter.
    EXPECT_FLOAT_EQ(Read<float>(instance, color), 0.8f);
    EXPECT_FLOAT_EQ(Read<float>(instance, color + 4), 0.1f);
    EXPECT_FLOAT_EQ(Read<float>(instance, color + 8), 0.1f);
    EXPECT_FLOAT_EQ(Read<float>(instance, Parameter(instance, "metalness").offset), 0.25f);
    EXPECT_FLOAT_EQ(Read<float>(instance, Parameter(instance, "specular_IOR").offset), 1.5f);
    EXPECT_EQ(Read<uint32_t>(instance, Parameter(instance, "thin_walled").offset), 0u);
    // The padding after the last parameter stays zero.
    for (uint32_t i = last; i < instance.parameters.size(); ++i) {
        EXPECT_EQ(instance.parameters[i], 0u);
    }
    EXPECT_TRUE(instance.textures.empty());
    EXPECT_FALSE(instance.masked);
}

// Reads both types back as whole 32-bit words, so a boolean written as a single byte with stray
// bytes beside it would show. The surface shader nodes are handed over directly, with no material
// around them.
TEST(MaterialGenerator, BooleansAndIntegersAreWordsOfTheirValue)
{
    mx::DocumentPtr source = ReadDocumentText(R"(
  <standard_surface name="sr" type="surfaceshader"><input name="thin_walled" type="boolean" value="true" /></standard_surface>
  <gltf_pbr name="g" type="surfaceshader"><input name="alpha_mode" type="integer" value="2" /></gltf_pbr>)");
    MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
    const MaterialInstance sr = generator.Generate(source->getNode("sr"));
    EXPECT_EQ(Read<uint32_t>(sr, Parameter(sr, "thin_walled").offset), 1u);
    const MaterialInstance g = generator.Generate(source->getNode("g"));
    EXPECT_EQ(Read<int32_t>(g, Parameter(g, "alpha_mode").offset), 2);
}

// The code packs the filter into bit 0, the v mode into bits 1 and 2 and the u mode into bits 3
// and 4. Modes are periodic 0, clamp 1, mirror 2 and constant 3; closest sets the filter bit.
// Clamp, mirror, closest is 1 << 3 | 2 << 1 | 1 = 13, and constant on both axes with linear is 24
// + 6 = 30.
TEST(MaterialGenerator, SamplerCodes)
{
    struct Case {
        const char* inputs;
        uint32_t code;
    };
    const Case cases[] = {
        {R"(<input name="uaddressmode" type="string" value="clamp" />
            <input name="vaddressmode" type="string" value="mirror" />
            <input name="filtertype" type="string" value="closest" />)", 13},
        {R"(<input name="uaddressmode" type="string" value="periodic" />
            <input name="vaddressmode" type="string" value="periodic" />
            <input name="filtertype" type="string" value="linear" />)", 0},
        {R"(<input name="uaddressmode" type="string" value="constant" />
            <input name="vaddressmode" type="string" value="constant" />
            <input name="filtertype" type="string" value="linear" />)", 30},
        {"", 0}, // the definition's defaults: periodic, periodic, linear
    };
    for (const Case& c : cases) {
        // Adds the expected code to every failure message in the loop, which tells the cases
        // apart.
        SCOPED_TRACE(c.code);
        // The case's inputs are spliced inside the image element, after the file input. The image
        // feeds the surface's base color so that it becomes part of the generated material.
        mx::DocumentPtr source = ReadDocumentText(std::string(R"(
  <image name="tex" type="color3"><input name="file" type="filename" value="t.png" />)") + c.inputs + R"(</image>
  <standard_surface name="sr" type="surfaceshader"><input name="base_color" type="color3" nodename="tex" /></standard_surface>)");
        MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
        const MaterialInstance instance = generator.Generate(source->getNode("sr"));
        ASSERT_EQ(instance.textures.size(), 1u);
        EXPECT_EQ(instance.textures[0].sampler, c.code);
        // A texture parameter takes two words in the block: the first is 0xFFFFFFFF after
        // generation, even though a file is named, and the second repeats the binding's sampler
        // code.
        EXPECT_EQ(Read<uint32_t>(instance, instance.textures[0].offset), 0xFFFFFFFFu);
        EXPECT_EQ(Read<uint32_t>(instance, instance.textures[0].offset + 4), c.code);
    }
}

TEST(MaterialGenerator, TextureBindingsOfUsdTextures)
{
    // wrapS clamp, wrapT mirror: u = 1, v = 2.
    MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
    const MaterialInstance instance = generator.Generate(ReadFixture("usd_preview_image.mtlx")->getNode("M_preview"));
    ASSERT_EQ(instance.textures.size(), 1u);
    const MaterialTextureBinding& binding = instance.textures[0];
    EXPECT_EQ(binding.file, "textures/albedo.png");
    EXPECT_EQ(binding.colorSpace, "srgb_texture");
    // The v mode sits in the lower field: mirror gives 2 << 1 = 4 and clamp for u gives 1 << 3 =
    // 8, together 12 with the filter bit clear.
    EXPECT_EQ(binding.sampler, (2u << 1) | (1u << 3));
    // The binding points at the same place in the block as the shader's parameter for the file
    // input, so a texture can be written there without looking up the name.
    EXPECT_EQ(binding.offset, Parameter(instance, "n1_file").offset);
    ASSERT_EQ(instance.primvars.size(), 1u);
    // The primvar named st is read from channel 0, as the alias table maps it.
    EXPECT_EQ(instance.primvars[0], (TavikPrimvarUse{"st", 0}));

    // wrapS clamp, wrapT repeat (a text without a mode of its own): 8.
    mx::DocumentPtr source = ReadDocumentText(R"(
  <UsdUVTexture name="tex" type="multioutput">
    <input name="file" type="filename" value="" />
    <input name="wrapS" type="string" value="clamp" />
  </UsdUVTexture>
  <UsdPreviewSurface name="p" type="surfaceshader">
    <input name="diffuseColor" type="color3" nodename="tex" output="rgb" />
  </UsdPreviewSurface>)");
    const MaterialInstance empty = generator.Generate(source->getNode("p"));
    // An empty file name still yields a binding, with its sampler code set and its words in the
    // block like any other.
    ASSERT_EQ(empty.textures.size(), 1u);
    EXPECT_EQ(empty.textures[0].sampler, 8u);
    EXPECT_EQ(empty.textures[0].file, "");
    EXPECT_EQ(Read<uint32_t>(empty, empty.textures[0].offset), 0xFFFFFFFFu);
    EXPECT_EQ(Read<uint32_t>(empty, empty.textures[0].offset + 4), 8u);

    // "black" borders on both axes: 3 and 3.
    mx::DocumentPtr black = ReadDocumentText(R"(
  <UsdUVTexture name="tex" type="multioutput">
    <input name="file" type="filename" value="b.png" />
    <input name="wrapS" type="string" value="black" />
    <input name="wrapT" type="string" value="black" />
  </UsdUVTexture>
  <UsdPreviewSurface name="p" type="surfaceshader">
    <input name="diffuseColor" type="color3" nodename="tex" output="rgb" />
  </UsdPreviewSurface>)");
    const MaterialInstance bordered = generator.Generate(black->getNode("p"));
    ASSERT_EQ(bordered.textures.size(), 1u);
    // 3 << 3 | 3 << 1 = 24 + 6 = 30, the same code that the constant address mode gives for an
    // image node.
    EXPECT_EQ(bordered.textures[0].sampler, 30u);
}

// Compares two runs of one generator, which would show state left over from the first call, and a
// run of a separate generator, which would show text that depends on the instance.
TEST(MaterialGenerator, EqualInputsGiveEqualText)
{
    mx::DocumentPtr source = ReadFixture("interface_colorspace.mtlx");
    MaterialGenerator first(InstalledLibrary(), PrimvarAliases());
    MaterialGenerator second(InstalledLibrary(), PrimvarAliases());
    const MaterialInstance a = first.Generate(source->getNode("M_paint"));
    const MaterialInstance b = first.Generate(source->getNode("M_paint"));
    const MaterialInstance c = second.Generate(source->getNode("M_paint"));
    EXPECT_EQ(a.shader->source, b.shader->source);
    EXPECT_EQ(a.shader->source, c.shader->source);
    // The hash is computed from the source text alone, so equal text means equal hash.
    EXPECT_EQ(a.shader->hash, Fnv1a64(a.shader->source));
    EXPECT_EQ(a.shader->hash, c.shader->hash);
    EXPECT_EQ(a.parameters, c.parameters);
}

TEST(MaterialGenerator, ErrorsNameTheMaterialAndLeaveTheGeneratorUsable)
{
    // The unknown node sits two links below the material: Mat1 uses inner, which takes its color
    // from what. The error still has to name Mat1, the element that was asked for.
    mx::DocumentPtr source = ReadDocumentText(R"(
  <mystery_node name="what" type="color3" />
  <standard_surface name="inner" type="surfaceshader">
    <input name="base_color" type="color3" nodename="what" />
  </standard_surface>
  <surfacematerial name="Mat1" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="inner" />
  </surfacematerial>
  <standard_surface name="fine" type="surfaceshader" />)");
    MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
    // Caught by hand because the message is checked too. FAIL records the failure and returns from
    // the test, so reaching it does not run the handler.
    try {
        generator.Generate(source->getNode("Mat1"));
        FAIL() << "generation of an unknown node succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("MaterialX material: Mat1: ", 0), 0u) << e.what();
        // Something must follow the prefix, so that the message gives a reason and not just the
        // name.
        EXPECT_GT(std::string(e.what()).size(), std::string("MaterialX material: Mat1: ").size());
    }
    // Uses the generator that has just thrown, on a valid shader from the same document.
    const MaterialInstance fine = generator.Generate(source->getNode("fine"));
    EXPECT_THAT(fine.shader->source, HasSubstr("tavik_standard_surface"));
}

TEST(MaterialGenerator, PrimvarAliases)
{
    const std::map<std::string, int32_t> aliases = PrimvarAliases();
    EXPECT_EQ(aliases.size(), 26u);
    // Several names may share one channel: st, UVMap and texcoord_0 all lead to 0.
    const std::pair<const char*, int32_t> some[] = {{"st", 0}, {"UVMap", 0}, {"texcoord_0", 0}, {"uv1", 1},
                                                    {"map2", 1}, {"displayColor", 2}, {"Cd", 2}};
    for (const auto& [name, channel] : some) {
        // Fatal for a missing name, which keeps the lookup with at() below from throwing.
        ASSERT_TRUE(aliases.count(name)) << name;
        EXPECT_EQ(aliases.at(name), channel) << name;
    }
    // Names are matched with their case, so ST is not an alias although st is.
    EXPECT_FALSE(aliases.count("ST"));
}

TEST(MaterialGenerator, CompileWrappers)
{
    EXPECT_EQ(MakeGBufferMaterialSource("x"), "x\n#include \"gbuffer_material.slang\"\n");
    // One character of source plus 35 added ones: a newline, the 33 characters of the include line
    // and its closing newline.
    EXPECT_EQ(MakeGBufferMaterialSource("x").size(), 1u + 35u);
    // The define has to stand before the material text and the include, since a macro affects only
    // what follows it.
    EXPECT_EQ(MakeAnyHitMaterialSource("x"), "#define TAVIK_ANY_HIT\nx\n#include \"shadow_anyhit.slang\"\n");
    // 22 for the define line, 2 for the source and its newline, 31 for the include line.
    EXPECT_EQ(MakeAnyHitMaterialSource("x").size(), 55u);
}

} // namespace

namespace {

// Generators on several threads share one library; each gets the text a
// single generator gets.
TEST(MaterialGenerator, GeneratorsOnSeveralThreadsShareOneLibrary)
{
    mx::DocumentPtr source = ReadFixture("usd_preview_image.mtlx");
    // Generated on this thread before any other starts, as the reference. The text is copied out,
    // so the temporary generator and instance may go at the end of the statement.
    const std::string expected =
        MaterialGenerator(InstalledLibrary(), PrimvarAliases()).Generate(source->getNode("M_preview")).shader->source;
    // Sized before the threads start, so the vector never reallocates and each thread writes only
    // its own element. That is why no lock is needed.
    std::vector<std::string> texts(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The index is captured by value, because the loop changes it while threads run. The rest
        // is captured by reference and must stay alive until the joins below.
        threads.emplace_back([&, i] {
            // Each thread has its own generator; the library and the source document are what they
            // share. Repeating the generation gives the threads more chance to overlap, and each
            // round overwrites the last, so the final text is the one compared.
            MaterialGenerator generator(InstalledLibrary(), PrimvarAliases());
            for (int round = 0; round < 3; ++round) {
                texts[i] = generator.Generate(source->getNode("M_preview")).shader->source;
            }
        });
    }
    // All threads must be joined before the texts are read, and before the vector of threads is
    // destroyed, as destroying a joinable thread ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& text : texts) {
        EXPECT_EQ(text, expected);
    }
}

} // namespace
