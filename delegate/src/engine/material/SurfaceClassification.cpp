/*
 * Judges from a MaterialX graph, without generating a shader, whether a surface is masked, blended
 * or lets light through. The three surface tests descend through combining nodes and answer true
 * as soon as one side does. For a "surface" node the transmission test continues into its BSDF
 * graph, where IsBsdfTransmissive and IsBsdfOpaque resolve inputs through FindInputSource and
 * consult each other about what covers what. A chain of InputContext records the node through
 * which each nested graph was entered, so that interface names can be looked up on the enclosing
 * node. Depth limits end the recursions, with false or an empty source as the answer.
 */
#include "SurfaceClassification.h"

#include <MaterialXCore/Definition.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace mx = MaterialX;

namespace vynengine::material {

namespace {

// The surface tests stop at depth >= 17 and so visit depths 0 to 16; the BSDF tests stop at depth
// > 64 and visit 0 to 64. A source lookup follows interface names through at most 513 contexts.
constexpr int kSurfaceDepthLimit = 17;
constexpr int kBsdfDepthLimit = 64;
constexpr int kSourceDepthLimit = 513;

// One list serves both combining categories: a name the node does not have gives a null input,
// which the loops skip.
const char* const kSideInputs[] = {"fg", "bg", "front", "back"};

bool _IsCombiningSurface(const mx::NodePtr& node)
{
    return node->getCategory() == "mix" || node->getCategory() == "tavik_sides";
}

bool _IsConnected(const mx::InputPtr& input)
{
    return input->hasNodeName() || input->hasOutputString() || input->hasInterfaceName();
}

// The numbers of an input's "value"; nullopt when it has none or when the
// text is not a list of numbers.
std::optional<std::vector<float>> _Components(const mx::InputPtr& port)
{
    if (!port || !port->hasValueString()) {
        return std::nullopt;
    }
    std::vector<float> values;
    if (!ParseValueComponents(port->getValueString(), values)) {
        return std::nullopt;
    }
    return values;
}

bool _AllAtLeastOne(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return v >= 1.0f; });
}

bool _AllAtMostZero(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return v <= 0.0f; });
}

// An unconnected value of `source` whose components all satisfy `test`.
bool _UnconnectedValueAll(const InputSource& source, bool (*test)(const std::vector<float>&))
{
    // A source with neither node nor port also gives false, because _Components finds no value. A
    // missing input is thus not a constant here, unlike in IsInputConstantOne.
    if (source.node) {
        return false;
    }
    std::optional<std::vector<float>> values = _Components(source.port);
    return values && test(*values);
}

// BSDFs that count as opaque at full weight. The scattering ones, translucent_bsdf and
// subsurface_bsdf, are among them, so they block transmission from the other layer.
const std::unordered_set<std::string>& _OpaqueBsdfs()
{
    static const std::unordered_set<std::string> set = {"oren_nayar_diffuse_bsdf", "burley_diffuse_bsdf",
                                                        "translucent_bsdf",        "subsurface_bsdf",
                                                        "conductor_bsdf",          "chiang_hair_bsdf"};
    return set;
}

InputContextPtr _Enter(const InputSource& source)
{
    // The node becomes the innermost context and the context it lives in becomes the parent, which
    // is one step into the node.
    return std::make_shared<InputContext>(InputContext{source.node, source.context});
}

// Fallback for categories without a rule of their own: follows the node's definition to a node
// graph and applies the caller's test to the node behind its single output. Anything else gives
// false, which means "not opaque" to one caller and "not transmissive" to the other.
bool _VisitNodeGraphImplementation(const InputSource& source, int depth,
                                   const std::function<bool(const InputSource&, int)>& predicate)
{
    mx::NodeDefPtr nodeDef = source.node->getNodeDef();
    mx::InterfaceElementPtr implementation = nodeDef ? nodeDef->getImplementation() : nullptr;
    mx::NodeGraphPtr graph = implementation ? implementation->asA<mx::NodeGraph>() : nullptr;
    if (!graph || graph->getOutputs().size() != 1) {
        return false;
    }
    mx::NodePtr inner = graph->getOutputs()[0]->getConnectedNode();
    if (!inner) {
        return false;
    }
    // The inner node's context is the node being opened, so an interface name inside the graph
    // resolves to that node's inputs.
    return predicate(InputSource{inner, _Enter(source), nullptr}, depth + 1);
}

InputSource _Input(const InputSource& source, const std::string& name)
{
    return FindInputSource(_Enter(source), name);
}

} // namespace

// Appends to `out` without clearing it: "1, 0.5" adds 1 and 0.5. Empty pieces are skipped, so ""
// succeeds and adds nothing. On failure the numbers before the bad piece remain in `out`.
bool ParseValueComponents(const std::string& text, std::vector<float>& out)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        size_t first = start, last = end;
        while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) {
            ++first;
        }
        while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) {
            --last;
        }
        if (first < last) {
            float value = 0.0f;
            auto [ptr, ec] = std::from_chars(text.data() + first, text.data() + last, value);
            // from_chars stops at the first character it cannot use, so the end pointer is
            // compared to refuse text such as "1.0x". It does not skip leading blanks either,
            // hence the trimming above.
            if (ec != std::errc() || ptr != text.data() + last) {
                return false;
            }
            out.push_back(value);
        }
        // After the last piece this is size + 1, which ends the loop.
        start = end + 1;
    }
    return true;
}

// A missing input or one without a value counts as one, so an opacity nobody set leaves the
// surface solid. A connected input does not, since its value is unknown here.
bool IsInputConstantOne(const mx::NodePtr& node, const std::string& inputName)
{
    mx::InputPtr input = node->getInput(inputName);
    if (!input) {
        return true;
    }
    if (_IsConnected(input)) {
        return false;
    }
    if (!input->hasValueString()) {
        return true;
    }
    std::optional<std::vector<float>> values = _Components(input);
    // A value that cannot be read may be anything: not a constant one.
    return values && _AllAtLeastOne(*values);
}

// The result has one of three shapes: a node when the input is connected to one, a port when the
// value has to be read from an input, or neither when nothing was found. Callers test the node
// first and then the port.
InputSource FindInputSource(const InputContextPtr& context, const std::string& inputName, int depth)
{
    if (depth >= kSourceDepthLimit || !context || !context->node) {
        return {};
    }
    const mx::NodePtr& node = context->node;
    if (mx::InputPtr input = node->getInput(inputName)) {
        if (input->hasInterfaceName()) {
            // The name belongs to the node that the graph was entered through, so the search moves
            // out one context under the new name: an inner "weight" with interface name "coat"
            // becomes a search for "coat" on the enclosing node. At the outermost level there is
            // nothing to search.
            return context->parent ? FindInputSource(context->parent, input->getInterfaceName(), depth + 1)
                                   : InputSource{};
        }
        if (input->hasNodeName()) {
            // The connected node is a sibling of this one, so it gets the parent context and not
            // the current one.
            return {input->getConnectedNode(), context->parent, nullptr};
        }
        return {nullptr, context->parent, input};
    }
    // The node does not set the input, so the definition's input stands in and its value is the
    // default.
    mx::NodeDefPtr nodeDef = node->getNodeDef();
    return {nullptr, context->parent, nodeDef ? nodeDef->getActiveInput(inputName) : nullptr};
}

bool IsSourceConstantOne(const InputSource& source)
{
    return _UnconnectedValueAll(source, _AllAtLeastOne);
}

// True when the opacity may be below one somewhere. Doubt counts as masked: a connected or
// unreadable opacity gives true.
bool IsSurfaceMasked(const mx::NodePtr& node, int depth)
{
    if (!node || depth >= kSurfaceDepthLimit) {
        return false;
    }
    if (_IsCombiningSurface(node)) {
        for (const char* side : kSideInputs) {
            mx::InputPtr input = node->getInput(side);
            if (input && IsSurfaceMasked(input->getConnectedNode(), depth + 1)) {
                return true;
            }
        }
        return false;
    }
    // For this category alpha_mode alone decides and the opacity inputs are not read. "0" or a
    // missing mode is unmasked; "1" is masked but not blended, "2" is both.
    if (node->getCategory() == "gltf_pbr") {
        mx::InputPtr mode = node->getInput("alpha_mode");
        if (!mode) {
            return false;
        }
        if (mode->hasNodeName()) {
            return true;
        }
        return mode->hasValueString() && mode->getValueString() != "0";
    }
    // Either input is enough: an opacity of "1, 1, 0.5" masks the surface even when
    // geometry_opacity is absent. A category with neither input comes out unmasked.
    return !(IsInputConstantOne(node, "opacity") && IsInputConstantOne(node, "geometry_opacity"));
}

// Narrower than IsSurfaceMasked: whatever is blended here is also masked there, but not the
// reverse. A change to one test should keep that relation.
bool IsSurfaceBlended(const mx::NodePtr& node, int depth)
{
    if (!node || depth >= kSurfaceDepthLimit) {
        return false;
    }
    if (_IsCombiningSurface(node)) {
        for (const char* side : kSideInputs) {
            mx::InputPtr input = node->getInput(side);
            if (input && IsSurfaceBlended(input->getConnectedNode(), depth + 1)) {
                return true;
            }
        }
        return false;
    }
    const std::string& category = node->getCategory();
    if (category == "gltf_pbr") {
        mx::InputPtr mode = node->getInput("alpha_mode");
        return mode && (mode->hasNodeName() || (mode->hasValueString() && mode->getValueString() == "2"));
    }
    if (category == "UsdPreviewSurface") {
        if (IsInputConstantOne(node, "opacity")) {
            return false;
        }
        // Threshold 0, its default, means no cut-out: the opacity blends.
        mx::InputPtr threshold = node->getInput("opacityThreshold");
        if (!threshold) {
            return true;
        }
        // With opacity 0.5, a threshold of 0 blends and a threshold of 0.5 does not. A connected
        // threshold is unknown here and gives false.
        std::optional<std::vector<float>> values = _IsConnected(threshold) ? std::nullopt : _Components(threshold);
        return values && _AllAtMostZero(*values);
    }
    for (const char* name : {"opacity", "geometry_opacity"}) {
        mx::InputPtr input = node->getInput(name);
        // A connected opacity alone does not make the surface blended; IsSurfaceMasked still
        // reports it as masked. A plain value of 0.5 blends, "1, 1, 1" does not.
        if (!input || _IsConnected(input)) {
            continue;
        }
        std::optional<std::vector<float>> values = _Components(input);
        if (values && !_AllAtLeastOne(*values)) {
            return true;
        }
    }
    return false;
}

bool IsSurfaceTransmissive(const mx::NodePtr& node, int depth)
{
    if (!node || depth >= kSurfaceDepthLimit) {
        return false;
    }
    if (_IsCombiningSurface(node)) {
        for (const char* side : kSideInputs) {
            mx::InputPtr input = node->getInput(side);
            if (input && IsSurfaceTransmissive(input->getConnectedNode(), depth + 1)) {
                return true;
            }
        }
        return false;
    }
    if (node->getCategory() == "surface") {
        // The surface node is the outermost context, with no parent, so an interface name on its
        // own inputs resolves to nothing.
        auto top = std::make_shared<InputContext>(InputContext{node, nullptr});
        return IsBsdfTransmissive(FindInputSource(top, "bsdf"), 0);
    }
    for (const char* name : {"transmission", "transmission_weight"}) {
        mx::InputPtr input = node->getInput(name);
        if (!input) {
            continue;
        }
        // The value behind a connection is unknown here, so light is assumed to pass.
        if (_IsConnected(input)) {
            return true;
        }
        if (input->hasValueString()) {
            const std::string& text = input->getValueString();
            float value = 0.0f;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be one number above zero: "0.5" counts, "0" does not.
            if (ec == std::errc() && ptr == text.data() + text.size() && value > 0.0f) {
                return true;
            }
        }
    }
    return false;
}

// True only when the graph shows that nothing passes through; false means merely that this was not
// established. IsBsdfTransmissive relies on that when it negates the answer, so a doubtful cover
// does not hide a transmissive layer.
bool IsBsdfOpaque(const InputSource& source, int depth)
{
    if (!source.node || depth > kBsdfDepthLimit) {
        return false;
    }
    const std::string& category = source.node->getCategory();
    auto opaque = [&](const char* name) { return IsBsdfOpaque(_Input(source, name), depth + 1); };
    auto one = [&](const char* name) { return IsSourceConstantOne(_Input(source, name)); };
    if (_OpaqueBsdfs().count(category)) {
        InputSource weight = _Input(source, "weight");
        // With neither node nor port there is no weight to reduce the BSDF, so it counts as full.
        // A constant 0.5 or a connected weight is not opaque.
        return (!weight.node && !weight.port) || IsSourceConstantOne(weight);
    }
    if (category == "LamaLayer") {
        // The base closes the stack whatever lies above it, whereas the top does so only when
        // topMix is a constant of at least one.
        return opaque("materialBase") || (one("topMix") && opaque("materialTop"));
    }
    if (category == "layer") {
        return opaque("top") || opaque("base");
    }
    if (category == "mix") {
        // Both sides are required because the mix amount is not consulted here, and either side
        // could be the one that shows.
        return opaque("fg") && opaque("bg");
    }
    if (category == "add") {
        return opaque("in1") || opaque("in2");
    }
    if (category == "multiply") {
        // A factor below one or an unknown one would weaken the BSDF, so only a constant of at
        // least one keeps it opaque.
        return opaque("in1") && one("in2");
    }
    return _VisitNodeGraphImplementation(source, depth, IsBsdfOpaque);
}

// Leans towards true where a weight or mix amount is connected or unreadable, so possible
// transmission is reported rather than missed.
bool IsBsdfTransmissive(const InputSource& source, int depth)
{
    if (!source.node || depth > kBsdfDepthLimit) {
        return false;
    }
    const std::string& category = source.node->getCategory();
    auto T = [&](const char* name) { return IsBsdfTransmissive(_Input(source, name), depth + 1); };
    auto O = [&](const char* name) { return IsBsdfOpaque(_Input(source, name), depth + 1); };
    auto allAtLeastOne = [&](const char* name) { return _UnconnectedValueAll(_Input(source, name), _AllAtLeastOne); };
    auto allAtMostZero = [&](const char* name) { return _UnconnectedValueAll(_Input(source, name), _AllAtMostZero); };

    if (category == "dielectric_bsdf" || category == "generalized_schlick_bsdf") {
        InputSource mode = _Input(source, "scatter_mode");
        // A connected mode cannot be read, so it is treated as possibly transmitting and the
        // weight decides. An unconnected one must be exactly "T" or "RT".
        if (!mode.node) {
            const std::string text = mode.port && mode.port->hasValueString() ? mode.port->getValueString() : "";
            if (!mode.port || (text != "T" && text != "RT")) {
                return false;
            }
        }
        InputSource weight = _Input(source, "weight");
        if (weight.node) {
            return true;
        }
        std::optional<std::vector<float>> values = _Components(weight.port);
        // No value, or one that cannot be read: light may pass.
        if (!values) {
            return true;
        }
        // One component is enough: a weight of "0, 0, 0.2" still transmits.
        return std::any_of(values->begin(), values->end(), [](float v) { return v != 0.0f; });
    }
    if (category == "LamaDielectric" || category == "LamaGeneralizedSchlick") {
        return true;
    }
    if (category == "LamaLayer") {
        if (T("materialBase")) {
            // Light through the base is stopped only by an opaque top at full topMix. With an
            // opaque top, topMix 1 gives false and topMix 0.5 gives true.
            return allAtLeastOne("topMix") ? !O("materialTop") : true;
        }
        // From here on the base does not transmit, so a topMix of zero leaves nothing that could.
        // Otherwise the top must transmit and the base must not be opaque.
        if (allAtMostZero("topMix")) {
            return false;
        }
        return T("materialTop") && !O("materialBase");
    }
    if (category == "layer") {
        // One part must transmit and the other must not block it: a dielectric_bsdf in mode "RT"
        // over a full-weight oren_nayar_diffuse_bsdf gives false.
        return (T("top") && !O("base")) || (T("base") && !O("top"));
    }
    if (category == "mix") {
        // A constant mix at either end removes one side: 0 leaves bg alone, 1 leaves fg alone.
        // Anything between, or a connected amount, lets either side make the result transmissive.
        if (allAtMostZero("mix")) {
            return T("bg");
        }
        if (T("fg")) {
            return true;
        }
        return allAtLeastOne("mix") ? false : T("bg");
    }
    if (category == "add") {
        return T("in1") || T("in2");
    }
    if (category == "multiply") {
        if (!T("in1")) {
            return false;
        }
        auto allZero = [](const std::vector<float>& v) {
            return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
        };
        // Only a constant zero in every component cancels the transmission; a connected or
        // unreadable factor leaves it in place.
        return !_UnconnectedValueAll(_Input(source, "in2"), allZero);
    }
    return _VisitNodeGraphImplementation(source, depth, IsBsdfTransmissive);
}

} // namespace vynengine::material
