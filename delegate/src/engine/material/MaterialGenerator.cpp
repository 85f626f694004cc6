/*
 * Turns a MaterialX element into shader text and a block of default parameter bytes. Generate
 * prepares a document, runs the generator on its root node while a TavikGenData object collects
 * parameters, values, primvars and notes through the context, then packs the values at the offsets
 * recorded with the parameters. Texture parameters also become bindings, with a sampler word
 * derived from the inputs of the owning node. The context is configured once in the constructor
 * and reused by each call, so its user data is cleared around each run.
 */
#include "MaterialGenerator.h"

#include "MaterialDocumentPreparation.h"
#include "MaterialKeys.h"
#include "MaterialLibrary.h"
#include "SurfaceClassification.h"
#include "TavikShaderGenerator.h"

#include <MaterialXGenShader/GenContext.h>
#include <MaterialXGenShader/Shader.h>

#include <cstring>

namespace mx = MaterialX;

namespace vynengine::material {

namespace {

// A write that would pass the end of the block is dropped whole, leaving the bytes as they were.
// Widening the offset before the addition keeps the sum from wrapping at 32 bits.
void _Write(std::vector<uint8_t>& block, uint32_t offset, const void* bytes, size_t size)
{
    if (size_t(offset) + size <= block.size()) {
        std::memcpy(block.data() + offset, bytes, size);
    }
}

// Copies component by component into a plain float array, so exactly N * 4 bytes are written, 12
// for a vector3. The kind is checked first because asA throws on a mismatch.
template <typename T, size_t N>
void _WriteFloats(std::vector<uint8_t>& block, uint32_t offset, const mx::ValuePtr& value)
{
    if (!value->isA<T>()) {
        return;
    }
    const T& v = value->asA<T>();
    float floats[N];
    for (size_t i = 0; i < N; ++i) {
        floats[i] = v[i];
    }
    _Write(block, offset, floats, sizeof(floats));
}

// Packs the rows one after another without padding: element (1, 2) of a matrix33 becomes float 1 *
// 3 + 2 = 5, so byte 20 after the offset, and the whole matrix takes 36 bytes.
template <typename M, size_t R>
void _WriteMatrix(std::vector<uint8_t>& block, uint32_t offset, const mx::ValuePtr& value)
{
    if (!value->isA<M>()) {
        return;
    }
    const M& m = value->asA<M>();
    float floats[R * R];
    for (size_t row = 0; row < R; ++row) {
        for (size_t column = 0; column < R; ++column) {
            floats[row * R + column] = m[row][column];
        }
    }
    _Write(block, offset, floats, sizeof(floats));
}

// The value at its offset; a type and value kind that disagree write nothing.
void _WriteValue(std::vector<uint8_t>& block, const TavikParameter& parameter, const mx::ValuePtr& value)
{
    const std::string& type = parameter.type;
    const uint32_t offset = parameter.offset;
    if (type == "float" && value->isA<float>()) {
        const float v = value->asA<float>();
        _Write(block, offset, &v, 4);
    } else if (type == "integer" && value->isA<int>()) {
        const int32_t v = value->asA<int>();
        _Write(block, offset, &v, 4);
    } else if (type == "boolean" && value->isA<bool>()) {
        // A boolean fills a four-byte word with 0 or 1, since the size of a C++ bool is not
        // guaranteed to be four bytes.
        const uint32_t v = value->asA<bool>() ? 1u : 0u;
        _Write(block, offset, &v, 4);
    } else if (type == "vector2") {
        _WriteFloats<mx::Vector2, 2>(block, offset, value);
    } else if (type == "vector3") {
        _WriteFloats<mx::Vector3, 3>(block, offset, value);
    } else if (type == "color3") {
        _WriteFloats<mx::Color3, 3>(block, offset, value);
    } else if (type == "vector4") {
        _WriteFloats<mx::Vector4, 4>(block, offset, value);
    } else if (type == "color4") {
        _WriteFloats<mx::Color4, 4>(block, offset, value);
    } else if (type == "matrix33") {
        _WriteMatrix<mx::Matrix33, 3>(block, offset, value);
    } else if (type == "matrix44") {
        _WriteMatrix<mx::Matrix44, 4>(block, offset, value);
    }
}

// Gives the two-bit code packed into the sampler word. Text that matches none of the names,
// including the empty string, falls back to 0, repeat.
uint32_t _AddressMode(const std::string& text)
{
    if (text == "clamp") {
        return 1;
    }
    if (text == "mirror") {
        return 2;
    }
    if (text == "constant" || text == "black") {
        return 3;
    }
    return 0;
}

// The node's input value, else its definition's default, else empty.
std::string _InputText(const mx::NodePtr& node, const std::string& name)
{
    if (mx::InputPtr input = node->getInput(name); input && input->hasValueString()) {
        return input->getValueString();
    }
    // getActiveInput also finds inputs that the definition inherits from another one.
    if (mx::NodeDefPtr nodeDef = node->getNodeDef()) {
        if (mx::InputPtr input = nodeDef->getActiveInput(name); input && input->hasValueString()) {
            return input->getValueString();
        }
    }
    return {};
}

// Follows the parameter's path back to its document input and from there to the owning node. Each
// failed step returns what is known so far: without an input only offset and file are set, and
// without a node the sampler stays 0, repeat on both axes.
MaterialTextureBinding _MakeTextureBinding(const mx::DocumentPtr& document, const TavikParameter& parameter,
                                           const mx::ValuePtr& value)
{
    MaterialTextureBinding binding;
    binding.offset = parameter.offset;
    binding.file = value ? value->getValueString() : std::string();
    mx::ElementPtr element = document->getDescendant(parameter.path);
    mx::InputPtr input = element ? element->asA<mx::Input>() : nullptr;
    if (!input) {
        return binding;
    }
    binding.colorSpace = input->getColorSpace();
    mx::NodePtr node = input->getParent() ? input->getParent()->asA<mx::Node>() : nullptr;
    if (!node) {
        return binding;
    }
    std::string u = _InputText(node, "uaddressmode");
    std::string v = _InputText(node, "vaddressmode");
    // The wrapS and wrapT names count only when neither the node nor its definition gave an
    // address mode under the first name.
    if (u.empty()) {
        u = _InputText(node, "wrapS");
    }
    if (v.empty()) {
        v = _InputText(node, "wrapT");
    }
    const uint32_t closest = _InputText(node, "filtertype") == "closest" ? 1u : 0u;
    // Example: closest filtering, u "clamp" (1) and v "mirror" (2) give 1 | (2 << 1) | (1 << 3) =
    // 13.
    binding.sampler = closest | (_AddressMode(v) << 1) | (_AddressMode(u) << 3);
    return binding;
}

} // namespace

std::runtime_error MakeMaterialXError(const std::string& what)
{
    return std::runtime_error("MaterialX material: " + what);
}

MaterialGenerator::MaterialGenerator(std::shared_ptr<const MaterialLibrary> library,
                                     std::map<std::string, int32_t> aliases) :
    _library(std::move(library)),
    _primvarAliases(std::move(aliases))
{
    auto generator = std::make_shared<TavikShaderGenerator>(mx::TypeSystem::create());
    _context = std::make_unique<mx::GenContext>(generator);
    ConfigureGenContext(*_library, *_context);
    mx::GenOptions& options = _context->getOptions();
    // Asks for uniforms for the editable inputs, so that their values can live in the parameter
    // block instead of the text.
    options.shaderInterfaceType = mx::SHADER_INTERFACE_COMPLETE;
    options.targetColorSpaceOverride = "lin_rec709";
    // The engine lights the G-buffer itself: no light sources or environment
    // code in material text.
    options.hwMaxActiveLightSources = 0;
    options.hwSpecularEnvironmentMethod = mx::SPECULAR_ENVIRONMENT_NONE;
}

MaterialGenerator::~MaterialGenerator() = default;

// Only exceptions from the generator run are caught here and prefixed with the material's name
// path; those from document preparation pass through unchanged.
MaterialInstance MaterialGenerator::Generate(const mx::ElementPtr& material)
{
    std::vector<std::string> notes;
    mx::DocumentPtr document = PrepareMaterialDocument(material, _library->document, &notes);
    mx::NodePtr root = document->getNode("n0");

    auto data = std::make_shared<TavikGenData>();
    data->primvarAliases = _primvarAliases;
    _context->clearUserData();
    // The generator fills this object during the run. The local pointer keeps it alive after the
    // context's user data is cleared.
    _context->pushUserData(TavikGenDataKey, data);
    mx::ShaderPtr shader;
    try {
        shader = _context->getShaderGenerator().generate("tavik", root, *_context);
    } catch (const std::exception& e) {
        // Clearing on the error path too keeps a failed run from leaving its data in the context.
        _context->clearUserData();
        throw MakeMaterialXError(material->getNamePath() + ": " + e.what());
    }
    _context->clearUserData();

    auto shared = std::make_shared<MaterialShader>();
    shared->source = shader->getSourceCode(mx::Stage::PIXEL);
    // The hash covers the text alone, not the default values, so materials that differ only in
    // values but generate the same text get the same shader id.
    shared->hash = Fnv1a64(shared->source);
    shared->parameters = data->parameters;
    // Rounds up to a multiple of 16: 20 becomes 35, which masks to 32, while 32 becomes 47 and
    // masks back to 32.
    shared->parameterBytes = (data->parameterBytes + 15u) & ~15u;

    MaterialInstance instance;
    // Starting from zeros means that a parameter without a usable value reads as 0.
    instance.parameters.assign(shared->parameterBytes, 0);
    for (size_t i = 0; i < data->parameters.size(); ++i) {
        const TavikParameter& parameter = data->parameters[i];
        // Values are matched to parameters by index; an index past the end of the value list
        // counts as having no value.
        const mx::ValuePtr value = i < data->parameterValues.size() ? data->parameterValues[i] : nullptr;
        if (parameter.type == "filename") {
            MaterialTextureBinding binding = _MakeTextureBinding(document, parameter, value);
            // Both words are written even when the parameter has no value; the binding is then
            // still added, with an empty file.
            const uint32_t words[2] = {0xFFFFFFFFu, binding.sampler};
            _Write(instance.parameters, parameter.offset, words, sizeof(words));
            instance.textures.push_back(std::move(binding));
        } else if (value) {
            _WriteValue(instance.parameters, parameter, value);
        }
    }
    instance.primvars = std::move(data->primvars);
    instance.messages = std::move(notes);
    instance.messages.insert(instance.messages.end(), data->notes.begin(), data->notes.end());
    instance.masked = IsSurfaceMasked(root);
    // A partly see-through surface is drawn over the opaque scene by the
    // transmission pass, as a transmissive one is.
    instance.transmissive = IsSurfaceTransmissive(root) || IsSurfaceBlended(root);
    instance.shader = std::move(shared);
    return instance;
}

std::string MakeGBufferMaterialSource(const std::string& text)
{
    return text + "\n#include \"gbuffer_material.slang\"\n";
}

std::string MakeAnyHitMaterialSource(const std::string& text)
{
    // The define has to come first to be in effect for the generated text as well as for the
    // included file.
    return "#define TAVIK_ANY_HIT\n" + text + "\n#include \"shadow_anyhit.slang\"\n";
}

} // namespace vynengine::material
