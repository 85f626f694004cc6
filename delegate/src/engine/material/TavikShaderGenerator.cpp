/*
 * Sets up the "gentavik" target and runs one generation from element to finished text. The
 * constructor ties the listed node implementations to TavikSurfaceNode and gives closures and
 * surface shaders their prelude struct types, so both are in place when a graph is built. generate
 * then creates the graph and its stages, has emitPixelStage write the text, and rewrites that text
 * in two passes. The token table is a member that emitPixelStage changes and generate reads, so
 * calls on one generator must not overlap.
 */
#include "TavikShaderGenerator.h"

#include "TavikSurfaceNode.h"

#include <MaterialXGenShader/Shader.h>
#include <MaterialXGenShader/Syntax.h>
#include <MaterialXGenShader/TypeDesc.h>

namespace mx = MaterialX;

namespace vynengine::material {

// Also the ending of the implementation names registered below: "IM_surface_unlit_" becomes
// "IM_surface_unlit_gentavik", which has to match the name in the node library.
const std::string TavikShaderGenerator::TARGET = "gentavik";
const std::string TavikShaderGenerator::VERSION = "3";

namespace {

// Nodes drawn by a prelude function; each name gets the target appended.
const char* const kSurfaceImplementations[] = {
    // surface shaders
    "IM_standard_surface_surfaceshader_", "IM_standard_surface_surfaceshader_100_",
    "IM_open_pbr_surface_surfaceshader_", "IM_gltf_pbr_surfaceshader_", "IM_UsdPreviewSurface_surfaceshader_",
    "IM_surface_unlit_", "IM_mix_surfaceshader_", "IM_tavik_sides_", "IM_surface_",
    // Lama closures
    "IM_lama_dielectric_", "IM_lama_generalized_schlick_", "IM_lama_layer_bsdf_",
    // BSDFs
    "IM_oren_nayar_diffuse_bsdf_", "IM_burley_diffuse_bsdf_", "IM_translucent_bsdf_", "IM_subsurface_bsdf_",
    "IM_dielectric_bsdf_", "IM_generalized_schlick_bsdf_", "IM_conductor_bsdf_", "IM_sheen_bsdf_",
    "IM_chiang_hair_bsdf_",
    // EDFs
    "IM_uniform_edf_", "IM_conical_edf_", "IM_generalized_schlick_edf_",
    // VDFs
    "IM_absorption_vdf_", "IM_anisotropic_vdf_",
    // layering and combination
    "IM_layer_bsdf_", "IM_layer_vdf_", "IM_mix_bsdf_", "IM_mix_edf_", "IM_mix_vdf_", "IM_add_bsdf_", "IM_add_edf_",
    "IM_add_vdf_", "IM_multiply_bsdfC_", "IM_multiply_bsdfF_", "IM_multiply_edfC_", "IM_multiply_edfF_",
    "IM_multiply_vdfC_", "IM_multiply_vdfF_"};
// Adding or removing a name means changing this count too, so an accidental loss in the list stops
// the build.
static_assert(std::size(kSurfaceImplementations) == 40);

// Names the prelude and the engine's material shader files define or use.
const mx::StringSet kReservedWords = {
    "header", "v", "input", "output", "MVP", "BindlessImage2D", "BindlessSampler", "bindlessBuffers",
    "drawTransforms", "pickingIds", "frame", "texture", "textureLod", "textureGrad", "textureSize",
    "samplerIndex", "TavikSurface", "TavikVertexData", "GBufferSurface", "MaterialHeader", "FragmentInput",
    "FragmentOutput", "PickingOutput", "Vertex", "defaultGBufferSurface", "iorToF0", "packGBuffer",
    "unpackGBuffer", "shadeGBuffer", "tavikLoadParams", "tavikSetVertexData", "tavikEvaluate", "TavikClosure",
    "tavikEmptyClosure", "mix", "fract"};

} // namespace

TavikShaderGenerator::TavikShaderGenerator(mx::TypeSystemPtr typeSystem) :
    mx::SlangShaderGenerator(std::move(typeSystem))
{
    for (const char* prefix : kSurfaceImplementations) {
        // An implementation registered under one of these names is created as a TavikSurfaceNode,
        // which emits a prelude call in place of library source code.
        registerImplementation(prefix + TARGET, TavikSurfaceNode::create);
    }
    // The three closure kinds share one struct, so the prelude's combining functions can take and
    // return the same type. The empty closure is the value of an unconnected input.
    for (mx::TypeDesc closure : {mx::Type::BSDF, mx::Type::EDF, mx::Type::VDF}) {
        _syntax->registerTypeSyntax(closure, std::make_shared<mx::AggregateTypeSyntax>(
                                                 _syntax.get(), "TavikClosure", "tavikEmptyClosure()", mx::EMPTY_STRING));
    }
    _syntax->registerTypeSyntax(mx::Type::SURFACESHADER,
                                std::make_shared<mx::AggregateTypeSyntax>(_syntax.get(), "TavikSurface",
                                                                          "tavikEmptySurface()", mx::EMPTY_STRING));
    // Generated variables that would get one of these names are renamed, so a node called "frame"
    // cannot clash with the engine's own.
    _syntax->registerReservedWords(kReservedWords);
}

mx::ShaderPtr TavikShaderGenerator::generate(const std::string& name, mx::ElementPtr element,
                                             mx::GenContext& context) const
{
    mx::ShaderPtr shader = createShader(name, element, context);
    // Fixed notation keeps the text, and so the shader id, independent of
    // how a value happened to be written.
    mx::ScopedFloatFormatting formatting(mx::Value::FloatFormatFixed);
    mx::ShaderStage& stage = shader->getStage(mx::Stage::PIXEL);
    emitPixelStage(shader->getGraph(), context, stage);
    // Runs once the text is complete, because the emitted code and the library functions still
    // contain '$' tokens.
    replaceTokens(_tokenSubstitutions, stage);
    // Comes last so that it also covers GLSL spellings in library code and in the substituted
    // tokens.
    SlangSyntaxFromGlsl(stage);
    return shader;
}

} // namespace vynengine::material
