/*
 * Writes one Shader prim for each usable node definition, carrying its identifier, source file,
 * typed ports and the metadata that Sdr reads. Each definition passes through a name check, node
 * metadata, the info attributes, then inputs and outputs, which share one order list. Problems do
 * not stop the run: they are added to the report, and the definition or port concerned is left out
 * or loses its default. The definitions that were written are also recorded there, and the index
 * text is made from those records.
 */
#include "NodeDefinitionLayer.h"

#include "../ValueTypes.h"

#include <MaterialXCore/Definition.h>
#include <MaterialXCore/Interface.h>
#include <MaterialXCore/Util.h>
#include <pxr/gf/matrix3d.h>
#include <pxr/sdf/assetPath.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/changeBlock.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/types.h>
#include <pxr/tf/stringUtils.h>
#include <pxr/vt/array.h>
#include <pxr/vt/dictionary.h>

#include <stdexcept>

namespace mx = MaterialX;
using namespace pxr;

namespace tavik::usd::mtlx {
namespace {

const TfToken kShader("Shader");
const TfToken kSdrMetadata("sdrMetadata");
const TfToken kConnectability("connectability");
const TfToken kInterfaceOnly("interfaceOnly");
const TfToken kMatrix33("matrix33");

// Port attributes copied into the port's sdrMetadata: MaterialX's name, and
// the key Sdr reads it under where Sdr has one (label, page, help).
struct MetadataKey {
    const char* mtlx;
    const char* sdr;
};
constexpr MetadataKey kPortKeys[] = {
    {"uiname", "label"},       {"uifolder", "page"},      {"doc", "help"},         {"uimin", "uimin"},
    {"uimax", "uimax"},        {"uisoftmin", "uisoftmin"}, {"uisoftmax", "uisoftmax"}, {"uistep", "uistep"},
    {"defaultgeomprop", "defaultgeomprop"}, {"colorspace", "colorspace"}, {"unittype", "unittype"},
    {"unit", "unit"},
};

// Sdr's option list: "name|name" or, with MaterialX enum values,
// "name:value|name:value".
std::string _Options(const mx::ElementPtr& port)
{
    // With names "low, high" and values "0, 1" the result is "low:0|high:1". The values are used
    // only when the two counts match. For a vector2 port with values "0,0, 1,1" the split gives
    // four parts for two names, so the result is "low|high".
    const std::vector<std::string> names = mx::splitString(port->getAttribute("enum"), ",");
    const std::vector<std::string> values = mx::splitString(port->getAttribute("enumvalues"), ",");
    std::string options;
    for (std::size_t i = 0; i < names.size(); ++i) {
        options += (i ? "|" : "") + mx::trimSpaces(names[i]);
        if (values.size() == names.size()) {
            options += ":" + mx::trimSpaces(values[i]);
        }
    }
    return options;
}

VtDictionary _PortMetadata(const mx::PortElementPtr& port)
{
    VtDictionary metadata;
    // The original type name is kept because the attribute's own type can lose it: shader types
    // all become tokens, and a matrix33 becomes a float array.
    metadata["mtlxType"] = VtValue(port->getType());
    for (const MetadataKey& key : kPortKeys) {
        const std::string& value = port->getAttribute(key.mtlx);
        // MaterialX returns an empty string for an absent attribute, so neither absent nor empty
        // ones leave a key behind.
        if (!value.empty()) {
            metadata[key.sdr] = VtValue(value);
        }
    }
    if (port->hasAttribute("enum")) {
        metadata["options"] = VtValue(_Options(port));
    }
    return metadata;
}

// A matrix33 value as the nine floats of its rows.
VtValue _Flatten(const VtValue& value)
{
    // Also covers a port without a default: the empty value stays empty, and no array of zeros is
    // made up.
    if (!value.IsHolding<GfMatrix3d>()) {
        return VtValue();
    }
    const GfMatrix3d& m = value.UncheckedGet<GfMatrix3d>();
    VtFloatArray rows(9);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Row by row, so row 1, column 2 lands at index 5. The numbers narrow from double to
            // float to suit the FloatArray type of the port.
            rows[r * 3 + c] = static_cast<float>(m[r][c]);
        }
    }
    return VtValue(rows);
}

// Adds one port to the prim and its name to the order list. The owner is the definition's name and
// serves only to make the report's lines traceable.
void _WritePort(const SdfPrimSpecHandle& prim, const mx::PortElementPtr& port, bool isInput,
                std::vector<TfToken>& order, NodeDefinitionReport& report, const std::string& owner)
{
    const std::string name = (isInput ? "inputs:" : "outputs:") + port->getName();
    const bool isMatrix33 = port->getType() == kMatrix33;
    // This choice and the flattening below must change together, or the default would not fit the
    // attribute's type.
    const SdfValueTypeName type = isMatrix33 ? SdfValueTypeNames->FloatArray : ToSdfType(port->getType());
    const bool uniform = isInput && port->asA<mx::Input>()->getIsUniform();
    SdfAttributeSpecHandle attribute =
        SdfAttributeSpec::New(prim, name, type, uniform ? SdfVariabilityUniform : SdfVariabilityVarying);
    // Reported before the name joins the order list, so that list names only properties that
    // exist.
    if (!attribute) {
        report.skipped.push_back(owner + ": port " + port->getName() + " cannot be written as " + name);
        return;
    }
    order.emplace_back(name);
    if (isInput) {
        try {
            VtValue value = ToSdfValue(*port->asA<mx::ValueElement>());
            if (isMatrix33) {
                value = _Flatten(value);
            }
            if (!value.IsEmpty()) {
                attribute->SetDefaultValue(value);
            }
        } catch (const std::exception& error) {
            // A default that does not parse costs the port only its default. The attribute stays,
            // and its metadata is still written below.
            report.skipped.push_back(owner + ": default of " + error.what());
        }
        // A uniform MaterialX input may only read from an interface input.
        if (uniform) {
            attribute->SetInfo(kConnectability, VtValue(kInterfaceOnly));
        }
    }
    attribute->SetInfo(kSdrMetadata, VtValue(_PortMetadata(port)));
}

// The values are all stored as strings, flags included. Optional entries are left out when empty,
// so a reader must take a missing key as "not set".
VtDictionary _NodeMetadata(const mx::NodeDefPtr& nodeDef)
{
    VtDictionary metadata;
    metadata["mtlxNode"] = VtValue(nodeDef->getNodeString());
    metadata["mtlxType"] = VtValue(nodeDef->getType());
    if (!nodeDef->getNodeGroup().empty()) {
        metadata["mtlxNodeGroup"] = VtValue(nodeDef->getNodeGroup());
    }
    if (!nodeDef->getVersionString().empty()) {
        metadata["mtlxVersion"] = VtValue(nodeDef->getVersionString());
    }
    // Written only for the default version; the others carry no key rather than a "0".
    if (nodeDef->getDefaultVersion()) {
        metadata["mtlxDefaultVersion"] = VtValue(std::string("1"));
    }
    if (!nodeDef->getDocString().empty()) {
        metadata["help"] = VtValue(nodeDef->getDocString());
    }
    if (nodeDef->hasAttribute("uiname")) {
        metadata["label"] = VtValue(nodeDef->getAttribute("uiname"));
    }
    return metadata;
}

// The library file relative to the layer's folder, written as "./..." so
// the asset resolves beside the layer wherever the installation moves.
SdfAssetPath _SourceAsset(const std::string& sourceUri, const std::filesystem::path& layerFolder)
{
    // Works on the text of the paths alone, without touching the disk, so both must be written in
    // the same form, such as absolute and normalised. With the layer in "/p/res", the file
    // "/p/res/libraries/a.mtlx" gives "./libraries/a.mtlx".
    const std::filesystem::path relative = std::filesystem::path(sourceUri).lexically_relative(layerFolder);
    // An empty result means that no relative path can be formed, and a leading ".." that the file
    // lies outside the layer's folder. In both cases the source path is kept as it was given.
    if (relative.empty() || *relative.begin() == "..") {
        return SdfAssetPath(sourceUri);
    }
    return SdfAssetPath("./" + relative.generic_string());
}

} // namespace

NodeDefinitionReport WriteNodeDefinitions(const mx::ConstDocumentPtr& libraries,
                                          const std::filesystem::path& layerFolder, const SdfLayerHandle& layer)
{
    NodeDefinitionReport report;
    SdfChangeBlock block;
    for (const mx::NodeDefPtr& nodeDef : libraries->getNodeDefs()) {
        const std::string& name = nodeDef->getName();
        // An unsuitable name is skipped, not repaired: the prim name and info:id are the same
        // string here, and a document's shaders refer to the definition by its exact name.
        if (!TfIsValidIdentifier(name)) {
            report.skipped.push_back(name + ": not a valid prim name");
            continue;
        }
        SdfPrimSpecHandle prim = SdfPrimSpec::New(layer->GetPseudoRoot(), name, SdfSpecifierDef, kShader);
        if (!prim) {
            report.skipped.push_back(name + ": the prim cannot be written (a duplicate name?)");
            continue;
        }
        // The prim now exists, so from here on the definition counts as written even if some of
        // its ports are skipped.
        prim->SetInfo(kSdrMetadata, VtValue(_NodeMetadata(nodeDef)));
        const SdfAssetPath source = _SourceAsset(nodeDef->getActiveSourceUri(), layerFolder);
        // Captures the prim of this round by reference, so it must not outlive the loop body.
        auto uniformAttribute = [&](const char* attributeName, const SdfValueTypeName& type, const VtValue& value) {
            SdfAttributeSpecHandle attribute = SdfAttributeSpec::New(prim, attributeName, type, SdfVariabilityUniform);
            attribute->SetDefaultValue(value);
        };
        uniformAttribute("info:id", SdfValueTypeNames->Token, VtValue(TfToken(name)));
        uniformAttribute("info:implementationSource", SdfValueTypeNames->Token, VtValue(TfToken("sourceAsset")));
        uniformAttribute("info:sourceAsset", SdfValueTypeNames->Asset, VtValue(source));
        uniformAttribute("info:mtlx:sourceAsset", SdfValueTypeNames->Asset, VtValue(source));

        std::vector<TfToken> order;
        // The active lists include ports inherited from a parent definition, so each prim is
        // complete in itself.
        for (const mx::InputPtr& input : nodeDef->getActiveInputs()) {
            _WritePort(prim, input, true, order, report, name);
        }
        for (const mx::OutputPtr& output : nodeDef->getActiveOutputs()) {
            _WritePort(prim, output, false, order, report, name);
        }
        // Records inputs before outputs, each in MaterialX's order, so that readers which honour
        // the property order present the ports as the library declares them.
        prim->SetPropertyOrder(order);
        report.written.push_back({name, nodeDef->getNodeString(), nodeDef->getVersionString(), nodeDef->getDefaultVersion()});
    }
    return report;
}

// Gives one tab-separated line for each record below a heading that starts with "#". A definition
// without a version keeps its empty column, as in "ND_x", "x", "", "0", so the fields stay at
// fixed positions.
std::string FormatDefinitionIndex(const std::vector<NodeDefinitionRecord>& records)
{
    std::string text = "# identifier\tnode\tversion\tdefault version\n";
    for (const NodeDefinitionRecord& record : records) {
        text += record.identifier + "\t" + record.node + "\t" + record.version + "\t" +
                (record.isDefaultVersion ? "1" : "0") + "\n";
    }
    return text;
}

} // namespace tavik::usd::mtlx
