// The pixel-stage text of "gentavik": prelude include, vertex-data struct,
// parameters as statics, node functions, and the three entry functions
// tavikLoadParams / tavikSetVertexData / tavikEvaluate.

#include "TavikShaderGenerator.h"

#include "TavikSurfaceNode.h"

#include <MaterialXCore/Util.h>
#include <MaterialXGenHw/HwConstants.h>
#include <MaterialXGenHw/Nodes/HwGeomPropValueNode.h>
#include <MaterialXGenShader/Exception.h>
#include <MaterialXGenShader/GenContext.h>
#include <MaterialXGenShader/Shader.h>
#include <MaterialXGenShader/ShaderGraph.h>
#include <MaterialXGenShader/Syntax.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <variant>

namespace mx = MaterialX;

namespace vynengine::material {

namespace {

// Must match TAVIK_PRELUDE_VERSION of material_prelude.slang.
constexpr int kPreludeVersion = 7;

// What the parameter block needs to know about a type: the bytes it takes there, which advance the
// running offset, and the prelude function that reads it back.
struct Loader {
    uint32_t size;
    const char* function;
};

// Keyed by MaterialX type name. A type missing here makes _EmitParameters throw, so a new
// parameter type needs an entry whose size equals what its load function reads.
const std::unordered_map<std::string, Loader>& _LoaderTable()
{
    static const std::unordered_map<std::string, Loader> table = {
        {"float", {4, "tavikLoadFloat"}},       {"integer", {4, "tavikLoadInt"}},
        {"boolean", {4, "tavikLoadBool"}},      {"string", {4, "tavikLoadInt"}},
        {"vector2", {8, "tavikLoadFloat2"}},    {"vector3", {12, "tavikLoadFloat3"}},
        {"color3", {12, "tavikLoadFloat3"}},    {"vector4", {16, "tavikLoadFloat4"}},
        {"color4", {16, "tavikLoadFloat4"}},    {"matrix33", {36, "tavikLoadFloat3x3"}},
        {"matrix44", {64, "tavikLoadFloat4x4"}}, {"filename", {8, "tavikLoadTexture"}},
    };
    return table;
}

// A text shorter than the prefix is no error: compare stops at the end of the text and reports a
// difference.
bool _StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An expression of the engine's vertex data and its component count.
struct VertexSource {
    std::string expression;
    size_t components = 0;
};

// Indexed by the channel numbers of TavikPrimvarUse. The two arrays go together: the component
// count decides how _ConvertVertexSource cuts or pads the expression.
const char* const kChannelExpressions[] = {"v.texcoord0", "v.texcoord1", "v.color0"};
const size_t kChannelComponents[] = {2, 2, 4};

// Records a use once per pair of name and channel, in order of first use. One channel read under
// two names gives two entries, and an unnamed read is kept apart from a named one.
void _AddPrimvar(TavikGenData& data, std::string name, int32_t channel)
{
    TavikPrimvarUse use{std::move(name), channel};
    if (std::find(data.primvars.begin(), data.primvars.end(), use) == data.primvars.end()) {
        data.primvars.push_back(std::move(use));
    }
}

// The channel is not checked here. _MapVertexData passes constants from 0 to 2, or an alias it has
// already tested against that range.
VertexSource _Channel(int32_t channel)
{
    return {kChannelExpressions[channel], kChannelComponents[channel]};
}

// What a primvar reader gives for a primvar the engine does not provide:
// the text of its "default" value by primvar name; the first reader of a
// name wins. A default computed by other nodes is left out: those run only
// later, in tavikEvaluate.
using ReaderDefaults = std::unordered_map<std::string, std::string>;

// Collected from the graph because the vertex-data port carries only the primvar's name, not the
// default of the node that reads it.
ReaderDefaults _ReaderDefaults(const mx::ShaderGraph& graph, const mx::Syntax& syntax)
{
    ReaderDefaults defaults;
    for (const mx::ShaderNode* node : graph.getNodes()) {
        // The implementation class identifies a primvar reader, whatever the node is called.
        if (!dynamic_cast<const mx::HwGeomPropValueNode*>(&node->getImplementation())) {
            continue;
        }
        const mx::ShaderInput* geomprop = node->getInput("geomprop");
        const mx::ShaderInput* fallback = node->getInput("default");
        // Both inputs need a constant value. A connected default has no text that could be written
        // into tavikSetVertexData.
        if (!geomprop || !geomprop->getValue() || !fallback || fallback->getConnection() || !fallback->getValue()) {
            continue;
        }
        // emplace leaves an existing entry alone, which is what lets the first reader win. The
        // value is stored as shader text in the type of the default input.
        defaults.emplace(geomprop->getValue()->getValueString(),
                         syntax.getValue(fallback->getType(), *fallback->getValue()));
    }
    return defaults;
}

// What a vertex-data variable is set from: the engine's vertex data, or the
// text of its reader's default.
using VertexValue = std::variant<VertexSource, std::string>;

// Maps one vertex-data variable onto the engine's vertex data, adding notes
// and primvar uses; nothing when it must be zero.
std::optional<VertexValue> _MapVertexData(const mx::ShaderPort& port, const ReaderDefaults& defaults,
                                          TavikGenData& data)
{
    // Port names may start with the '$' of a MaterialX token. The fixed names are compared without
    // it, while the geomprop test below needs the full name because its token constant includes
    // the '$'.
    const std::string& portName = port.getName();
    const std::string name = !portName.empty() && portName[0] == '$' ? portName.substr(1) : portName;

    static const std::unordered_map<std::string, VertexSource> world = {
        {"positionWorld", {"v.position", 3}}, {"normalWorld", {"v.normal", 3}},
        {"tangentWorld", {"v.tangent", 3}},   {"bitangentWorld", {"v.bitangent", 3}}};
    static const std::unordered_map<std::string, VertexSource> object = {
        {"positionObject", {"v.position", 3}}, {"normalObject", {"v.normal", 3}},
        {"tangentObject", {"v.tangent", 3}},   {"bitangentObject", {"v.bitangent", 3}}};

    if (auto it = world.find(name); it != world.end()) {
        return it->second;
    }
    // The same engine expressions serve object space, and the note tells the caller that the
    // result is only an approximation.
    if (auto it = object.find(name); it != object.end()) {
        data.notes.push_back(name + ": object space is approximated by world space");
        return it->second;
    }
    // The text after the underscore is the set number: "texcoord_1" reads channel 1, while
    // "texcoord_2" adds a note and reads channel 0.
    if (_StartsWith(name, "texcoord_")) {
        const std::string set = name.substr(name.find('_') + 1);
        int32_t channel = 0;
        if (set == "1") {
            channel = 1;
        } else if (set != "0") {
            data.notes.push_back(name + " is not provided; using set 0");
        }
        // The use is unnamed since this read asks for a set number, not for a primvar. The channel
        // recorded is the one really read, after any fallback to set 0.
        _AddPrimvar(data, {}, channel);
        return _Channel(channel);
    }
    // There is one vertex colour, channel 2, so a set other than 0 adds a note and still reads it.
    if (_StartsWith(name, "color_")) {
        if (name.substr(name.find('_') + 1) != "0") {
            data.notes.push_back(name + " is not provided; using set 0");
        }
        _AddPrimvar(data, {}, 2);
        return _Channel(2);
    }
    // What follows the token and its underscore is the primvar name, which the caller's aliases
    // turn into a channel.
    const std::string geomprop = mx::HW::T_IN_GEOMPROP + "_";
    if (_StartsWith(portName, geomprop)) {
        const std::string primvar = portName.substr(geomprop.size());
        auto it = data.primvarAliases.find(primvar);
        // An alias outside 0 to 2 is treated like a missing one, which also keeps the index into
        // the channel arrays in range. The reader's default is tried before zero.
        if (it == data.primvarAliases.end() || it->second < 0 || it->second > 2) {
            if (auto fallback = defaults.find(primvar); fallback != defaults.end()) {
                data.notes.push_back("Primvar '" + primvar + "' is not provided; using the reader's default");
                return fallback->second;
            }
            data.notes.push_back("Primvar '" + primvar + "' is not provided; using zero");
            return std::nullopt;
        }
        // Recorded with its name, so the caller can tell which primvar has to feed this channel.
        _AddPrimvar(data, primvar, it->second);
        return _Channel(it->second);
    }
    data.notes.push_back("Vertex data '" + name + "' is not provided; using zero");
    return std::nullopt;
}

// `source` converted to a variable of `type`.
std::string _ConvertVertexSource(const VertexSource& source, mx::TypeDesc type)
{
    // Integers and booleans go through the float conversion first, which picks the first
    // component: an integer from channel 0 becomes "int(v.texcoord0.x)".
    if (type == mx::Type::INTEGER) {
        return "int(" + _ConvertVertexSource(source, mx::Type::FLOAT) + ")";
    }
    if (type == mx::Type::BOOLEAN) {
        return "(" + _ConvertVertexSource(source, mx::Type::FLOAT) + " != 0.0)";
    }
    const size_t components = type.getSize();
    if (components == source.components) {
        return source.expression;
    }
    // Extra components are dropped by a swizzle: a three-component variable read from the vertex
    // colour gives "v.color0.xyz".
    if (components < source.components) {
        return source.expression + "." + std::string("xyzw").substr(0, components);
    }
    // Missing components are filled with 0, except the fourth, which becomes 1 as for an opaque
    // alpha. Two components widened to four give "float4(v.texcoord0, 0.0, 1.0)".
    std::string text = "float" + std::to_string(components) + "(" + source.expression;
    for (size_t i = source.components; i < components; ++i) {
        text += i == 3 ? ", 1.0" : ", 0.0";
    }
    return text + ")";
}

bool _IsClosureNode(const mx::ShaderNode& node)
{
    return node.hasClassification(mx::ShaderNode::Classification::BSDF) ||
           node.hasClassification(mx::ShaderNode::Classification::EDF) ||
           node.hasClassification(mx::ShaderNode::Classification::VDF);
}

} // namespace

void TavikShaderGenerator::emitPixelStage(const mx::ShaderGraph& graph, mx::GenContext& context,
                                          mx::ShaderStage& stage) const
{
    // The record carries data both ways: primvarAliases is read from it, and parameters, primvars
    // and notes are written back while the text is emitted.
    std::shared_ptr<TavikGenData> data = context.getUserData<TavikGenData>(TavikGenDataKey);
    if (!data) {
        throw mx::ExceptionShaderGenError("gentavik needs TavikGenData");
    }
    // The connection is required because the last line of tavikEvaluate returns the variable of
    // the connected output.
    const mx::ShaderGraphOutputSocket* outputSocket = graph.getOutputSocket();
    if (!outputSocket || outputSocket->getType() != mx::Type::SURFACESHADER || !outputSocket->getConnection()) {
        throw mx::ExceptionShaderGenError("gentavik generates surface shaders only");
    }
    // Closure values are TavikClosure structs in this target, so a BSDF, EDF or VDF node must be
    // drawn by a prelude call. Checking before the first line is written names the offending node
    // instead of leaving a shader compile error.
    for (const mx::ShaderNode* node : graph.getNodes()) {
        if (_IsClosureNode(*node) && !dynamic_cast<const TavikSurfaceNode*>(&node->getImplementation())) {
            throw mx::ExceptionShaderGenError("Closure node '" + node->getName() + "' is not supported by gentavik");
        }
    }

    emitLine("// Generated by gentavik " + getVersion() + " (MaterialX " + mx::getVersionString() + ").", stage,
             false);
    emitLine("#include \"material_prelude.slang\"", stage, false);
    // The check is part of the generated text, so a prelude of another version stops the shader
    // compile with a clear message.
    emitLine("#if TAVIK_PRELUDE_VERSION != " + std::to_string(kPreludeVersion), stage, false);
    emitLine("#error material_prelude.slang does not match gentavik", stage, false);
    emitLine("#endif", stage, false);
    emitLineBreak(stage);
    emitTypeDefinitions(context, stage);
    emitConstants(context, stage);

    // There is no vertex stage to pass this struct in. It becomes a static variable that
    // tavikSetVertexData fills and the node code then reads by its usual instance name.
    const mx::VariableBlock& vertexData = stage.getInputBlock(mx::HW::VERTEX_DATA);
    emitLine("struct " + vertexData.getName(), stage, false);
    emitScopeBegin(stage);
    emitLine("float4 SV_Position", stage);
    emitVariableDeclarations(vertexData, mx::EMPTY_STRING, mx::Syntax::SEMICOLON, context, stage, false);
    emitScopeEnd(stage, true);
    emitLine("static " + vertexData.getName() + " " + vertexData.getInstance(), stage);
    emitLineBreak(stage);

    // Declared with their initial values, because tavikSetVertexData assigns just the view
    // position and the matrices without a value.
    const mx::VariableBlock& privateUniforms = stage.getUniformBlock(mx::HW::PRIVATE_UNIFORMS);
    for (size_t i = 0; i < privateUniforms.size(); ++i) {
        emitLineBegin(stage);
        emitVariableDeclaration(privateUniforms[i], "static", context, stage, true);
        emitLineEnd(stage, true);
    }

    // loaders[i] is the load function of data.parameters[i]. _EmitParameters fills both and
    // _EmitLoadParams reads them by the same index.
    std::vector<std::string> loaders;
    _EmitParameters(context, stage, *data, loaders);

    emitLibraryInclude("stdlib/genslang/lib/mx_math.slang", context, stage);
    emitLineBreak(stage);

    // Set before the node functions are written, since their library code uses these tokens. The
    // vertically flipped transform is used whatever the generation options say.
    _tokenSubstitutions[mx::ShaderGenerator::T_FILE_TRANSFORM_UV] = "mx_transform_uv_vflip.glsl";
    _tokenSubstitutions[mx::HW::T_TEX_SAMPLER_SIGNATURE] = "SamplerTexture2D tex_sampler";

    emitFunctionDefinitions(graph, context, stage);
    _EmitLoadParams(*data, loaders, stage);
    // This also fills data.primvars and adds the notes, so both are complete only after this call.
    _EmitSetVertexData(stage, _ReaderDefaults(graph, *_syntax), *data);

    emitLine("TavikSurface tavikEvaluate()", stage, false);
    emitScopeBegin(stage);
    // Writes the node calls in the function body. Each leaves its result in a local variable, and
    // the one connected to the graph output is returned.
    emitFunctionCalls(graph, context, stage);
    emitLine("return " + outputSocket->getConnection()->getVariable(), stage);
    emitScopeEnd(stage);
}

// Declares a static per public uniform and lays out the block in uniform order, without padding: a
// float, a color3 and a filename get offsets 0, 4 and 16, and the block is 24 bytes long.
void TavikShaderGenerator::_EmitParameters(mx::GenContext& context, mx::ShaderStage& stage, TavikGenData& data,
                                           std::vector<std::string>& loaders) const
{
    data.parameters.clear();
    data.parameterValues.clear();
    uint32_t offset = 0;
    const mx::VariableBlock& publicUniforms = stage.getUniformBlock(mx::HW::PUBLIC_UNIFORMS);
    for (size_t i = 0; i < publicUniforms.size(); ++i) {
        const mx::ShaderPort* port = publicUniforms[i];
        const mx::TypeDesc type = port->getType();
        // An unconnected closure input has no bytes to load. It stays a static with the type's
        // empty value and gets no offset and no entry in the record.
        if (type.isClosure()) {
            emitLine("static " + _syntax->getTypeName(type) + " " + port->getVariable() + " = " +
                         _syntax->getDefaultValue(type),
                     stage);
            continue;
        }
        const auto& table = _LoaderTable();
        auto loader = table.find(type.getName());
        if (loader == table.end()) {
            throw mx::ExceptionShaderGenError("Input '" + port->getPath() + "' has unsupported type " +
                                              type.getName());
        }
        // The parameter, its default value and its loader are appended together, after the type
        // check, so that one index fits all three lists.
        data.parameters.push_back({port->getVariable(), type.getName(), offset, loader->second.size, port->getPath()});
        data.parameterValues.push_back(port->getValue());
        loaders.emplace_back(loader->second.function);
        offset += loader->second.size;
        emitLineBegin(stage);
        // No initial value is written: tavikLoadParams assigns these before they are used.
        emitVariableDeclaration(port, "static", context, stage, false);
        emitLineEnd(stage, true);
    }
    data.parameterBytes = offset;
    emitLineBreak(stage);
}

// Offsets are relative to the material's own block, which starts at header.paramOffset. A float at
// offset 4 is read by "tavikLoadFloat(header.paramOffset + 4)".
void TavikShaderGenerator::_EmitLoadParams(const TavikGenData& data, const std::vector<std::string>& loaders,
                                           mx::ShaderStage& stage) const
{
    emitLine("void tavikLoadParams(MaterialHeader header)", stage, false);
    emitScopeBegin(stage);
    for (size_t i = 0; i < data.parameters.size(); ++i) {
        const TavikParameter& parameter = data.parameters[i];
        emitLine(parameter.variable + " = " + loaders[i] + "(header.paramOffset + " +
                     std::to_string(parameter.offset) + ")",
                 stage);
    }
    emitScopeEnd(stage, false);
    emitLineBreak(stage);
}

// Writes one assignment per vertex-data variable, then those private uniforms that depend on the
// engine. Mapping a variable also records its primvar use and notes.
void TavikShaderGenerator::_EmitSetVertexData(mx::ShaderStage& stage, const ReaderDefaults& defaults,
                                              TavikGenData& data) const
{
    emitLine("void tavikSetVertexData(TavikVertexData v)", stage, false);
    emitScopeBegin(stage);
    const mx::VariableBlock& vertexData = stage.getInputBlock(mx::HW::VERTEX_DATA);
    const std::string prefix = vertexData.getInstance() + ".";
    emitLine(prefix + "SV_Position = v.fragCoord", stage);
    data.primvars.clear();
    for (size_t i = 0; i < vertexData.size(); ++i) {
        const mx::ShaderPort* port = vertexData[i];
        const std::optional<VertexValue> source = _MapVertexData(*port, defaults, data);
        // The type's default value stands unless _MapVertexData finds a source, so each variable
        // is assigned even when the engine has nothing for it.
        std::string value = _syntax->getDefaultValue(port->getType());
        if (source && std::holds_alternative<VertexSource>(*source)) {
            value = _ConvertVertexSource(std::get<VertexSource>(*source), port->getType());
        } else if (source) {
            // A reader's default is already shader text, so it needs no conversion.
            value = std::get<std::string>(*source);
        }
        emitLine(prefix + port->getVariable() + " = " + value, stage);
    }
    const mx::VariableBlock& privateUniforms = stage.getUniformBlock(mx::HW::PRIVATE_UNIFORMS);
    for (size_t i = 0; i < privateUniforms.size(); ++i) {
        const mx::ShaderPort* port = privateUniforms[i];
        const mx::TypeDesc type = port->getType();
        if (port->getName() == mx::HW::T_VIEW_POSITION) {
            emitLine(port->getVariable() + " = v.viewPosition", stage);
        } else if (!port->getValue() && type == mx::Type::MATRIX33) {
            // Matrices without a value become identity, so transforms between spaces change
            // nothing. This agrees with _MapVertexData, which gives world-space data for object
            // space.
            emitLine(port->getVariable() + " = " +
                         _syntax->getValue(type, *mx::Value::createValue(mx::Matrix33::IDENTITY)),
                     stage);
        } else if (!port->getValue() && type == mx::Type::MATRIX44) {
            emitLine(port->getVariable() + " = " +
                         _syntax->getValue(type, *mx::Value::createValue(mx::Matrix44::IDENTITY)),
                     stage);
        }
    }
    emitScopeEnd(stage, false);
    emitLineBreak(stage);
}

} // namespace vynengine::material
