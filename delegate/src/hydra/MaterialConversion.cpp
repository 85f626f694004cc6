/*
 * Turns one material network into a record in two layers: plain constants read from the surface
 * node, then, if a MaterialX library is available, a document for the full material. Convert
 * drives both and fills the constants first, so a failure while building the document still leaves
 * a record that can draw. The two public entry points differ only in how they supply the library.
 * The shared one is loaded under a once flag and is the only state that outlives a call.
 */
#include "MaterialConversion.h"

#include "MaterialNetwork.h"
#include "ResourcePaths.h"

#include "MaterialDump.h"
#include "MaterialKeys.h"
#include "MaterialLibrary.h"

#include <MaterialXFormat/XmlIo.h>

#include <pxr/gf/vec3f.h>
#include <pxr/tf/diagnostic.h>

#include <functional>
#include <mutex>

HDTAVIK_NAMESPACE_OPEN_SCOPE

namespace mx = MaterialX;
using vynengine::material::MaterialLibrary;

namespace {

// Concurrent first callers block in call_once until the load has finished, then all read the same
// pointer. After a failed load that pointer stays null for the life of the process.
std::shared_ptr<const MaterialLibrary> Library()
{
    static std::once_flag once;
    static std::shared_ptr<const MaterialLibrary> library;
    std::call_once(once, [] {
        std::string reason;
        // The exception must be caught inside the lambda: one that left it would keep the once
        // flag unset, and the next conversion would load again and could warn again.
        try {
            library = vynengine::material::SharedMaterialLibrary(HdTavikMaterialLibraryRoot(), &reason);
        } catch (const std::exception& error) {
            reason = error.what();
        }
        if (!library) {
            TF_WARN("HdTavik: no MaterialX library (%s); materials draw with constants only", reason.c_str());
        }
    });
    return library;
}

// Reads the surface node's inputs: the network's parameter value first,
// then the surface nodedef's value, then the code default. Connections are
// not followed.
class SurfaceReader {
public:
    // The network is kept by reference and must outlive the reader. `nodeDef` may be null, in
    // which case lookups go from the network straight to the code fallback.
    SurfaceReader(const HdTavikMaterialNetworkInterface& network, TfToken node, mx::NodeDefPtr nodeDef)
        : _network(network), _node(std::move(node)), _nodeDef(std::move(nodeDef))
    {
    }

    // Doubles and ints are converted as well as floats. Any other held type counts as unauthored
    // and falls through to the nodedef.
    float Float(const char* name, float fallback) const
    {
        const VtValue value = _network.GetNodeParameterValue(_node, TfToken(name));
        if (value.IsHolding<float>()) {
            return value.UncheckedGet<float>();
        }
        if (value.IsHolding<double>()) {
            return float(value.UncheckedGet<double>());
        }
        if (value.IsHolding<int>()) {
            return float(value.UncheckedGet<int>());
        }
        const mx::ValuePtr definition = _Definition(name);
        return definition && definition->isA<float>() ? definition->asA<float>() : fallback;
    }

    glm::vec3 Color(const char* name, const glm::vec3& fallback) const
    {
        const VtValue value = _network.GetNodeParameterValue(_node, TfToken(name));
        if (value.IsHolding<GfVec3f>()) {
            const GfVec3f& color = value.UncheckedGet<GfVec3f>();
            return {color[0], color[1], color[2]};
        }
        const mx::ValuePtr definition = _Definition(name);
        if (definition && definition->isA<mx::Color3>()) {
            const mx::Color3 color = definition->asA<mx::Color3>();
            return {color[0], color[1], color[2]};
        }
        return fallback;
    }

private:
    mx::ValuePtr _Definition(const char* name) const
    {
        // getActiveInput also finds inputs that the nodedef inherits. An input declared without a
        // value yields null, which sends the caller to its fallback.
        const mx::InputPtr input = _nodeDef ? _nodeDef->getActiveInput(name) : nullptr;
        return input ? input->getValue() : nullptr;
    }

    const HdTavikMaterialNetworkInterface& _network;
    TfToken _node;
    mx::NodeDefPtr _nodeDef;
};

// Chooses inputs and code defaults by the surface's nodedef name; the prefix tests accept any
// suffix, such as a version. An unknown surface, and any field a branch leaves out, keeps the
// record's own defaults.
void FillConstants(const std::string& surface, const SurfaceReader& read, HdTavikMaterialData& record)
{
    if (surface == "ND_UsdPreviewSurface_surfaceshader") {
        record.baseColor = read.Color("diffuseColor", {0.18f, 0.18f, 0.18f});
        record.emissive = read.Color("emissiveColor", {0, 0, 0});
        record.roughness = read.Float("roughness", 0.5f);
        record.metallic = read.Float("metallic", 0);
        record.opacity = read.Float("opacity", 1);
        record.opacityThreshold = read.Float("opacityThreshold", 0);
    } else if (surface.starts_with("ND_standard_surface")) {
        // The weight is folded into the colour because the record has no separate field set for
        // it: with nothing authored and no nodedef, white times 0.8 gives 0.8 grey. In the same
        // way emission 0 turns the white emission colour black.
        record.baseColor = read.Color("base_color", {1, 1, 1}) * read.Float("base", 0.8f);
        record.emissive = read.Color("emission_color", {1, 1, 1}) * read.Float("emission", 0);
        record.roughness = read.Float("specular_roughness", 0.2f);
        record.metallic = read.Float("metalness", 0);
    } else if (surface.starts_with("ND_open_pbr_surface")) {
        record.baseColor = read.Color("base_color", {0.8f, 0.8f, 0.8f}) * read.Float("base_weight", 1);
        record.roughness = read.Float("specular_roughness", 0.3f);
        record.metallic = read.Float("base_metalness", 0);
    } else if (surface.starts_with("ND_gltf_pbr")) {
        record.baseColor = read.Color("base_color", {1, 1, 1});
        record.emissive = read.Color("emissive", {0, 0, 0}) * read.Float("emissive_strength", 1);
        record.roughness = read.Float("roughness", 1);
        record.metallic = read.Float("metallic", 1);
    } else if (surface.starts_with("ND_surface_unlit")) {
        record.baseColor = {0, 0, 0};
        record.emissive = read.Color("emission_color", {1, 1, 1}) * read.Float("emission", 1);
    }
}

void WriteDump(const SdfPath& path, const mx::DocumentPtr& document)
{
    mx::XmlWriteOptions options;
    // Library elements copied into the document stay out of the dump.
    options.elementPredicate = [](mx::ConstElementPtr element) { return !element->hasSourceUri(); };
    vynengine::material::WriteDumpFile(HdTavikDumpDirectory(), HdTavikMaterialDumpFileName(path),
                                       mx::writeToXmlString(document, &options));
}

// The conversion; `getLibrary` is asked only once the network has a surface,
// so a prim without one never triggers the library load.
HdTavikMaterialData Convert(const SdfPath& path, const HdTavikMaterialInput* source,
                            const std::function<std::shared_ptr<const MaterialLibrary>()>& getLibrary)
{
    // Each early return hands back this record as filled so far, so the order of the steps below
    // decides what survives a failure.
    HdTavikMaterialData record;
    if (!source) {
        return record;
    }
    HdTavikMaterialNetworkInterface network(path, *source);
    static const TfToken surfaceTerminal("surface");
    const auto [hasTerminal, terminal] = network.GetTerminalConnection(surfaceTerminal);
    if (!hasTerminal) {
        TF_WARN("HdTavik: %s has a material network without a surface terminal", path.GetText());
        return record;
    }
    const TfToken surfaceNode = terminal.upstreamNodeName;
    // The returned texture node names are kept until the document exists, where
    // HdTavikMarkSrgbTextures applies them.
    const std::set<TfToken> srgbTextureNodes = HdTavikPrepareNetwork(network, surfaceNode);
    const std::string surfaceName = network.GetNodeType(surfaceNode).GetString();
    // Set before the library is requested, so a material with a surface keeps this flag even when
    // it ends up with constants only.
    record.hasSurface = true;

    const std::shared_ptr<const MaterialLibrary> library = getLibrary();
    mx::NodeDefPtr surfaceDef;
    // `surfaceDef` stays null without a library, or when the library has no nodedef of that name;
    // SurfaceReader copes with both.
    if (library) {
        HdTavikMatchDefinitions(network, library->document);
        surfaceDef = library->document->getChildOfType<mx::NodeDef>(surfaceName);
    }
    FillConstants(surfaceName, SurfaceReader(network, surfaceNode, surfaceDef), record);
    // No message here, because Library() has already warned once and a null library passed in by a
    // caller is a valid request for constants.
    if (!library) {
        return record;
    }

    try {
        const mx::DocumentPtr document = HdTavikBuildDocument(network, surfaceNode, *library);
        bool hasMaterial = false;
        for (const mx::NodePtr& node : document->getNodes()) {
            hasMaterial = hasMaterial || node->getType() == mx::MATERIAL_TYPE_STRING;
        }
        // The throw lands in the catch below, so a document without a material node is reported
        // like any other build failure.
        if (!hasMaterial) {
            throw std::runtime_error("the document has no material node");
        }
        // Marking comes before the dump so that the written file shows the same document the
        // record receives.
        HdTavikMarkSrgbTextures(document, srgbTextureNodes);
        if (HdTavikDumpShadersEnabled()) {
            // Inspection only: a dump that cannot be written never costs the
            // material its document.
            try {
                WriteDump(path, document);
            } catch (const std::exception& error) {
                TF_WARN("HdTavik material %s was not dumped: %s", path.GetText(), error.what());
            }
        }
        // The source is attached as the last step, so an exception anywhere above leaves
        // `record.source` unset and the constants in force.
        auto materialSource = std::make_shared<vynengine::material::MaterialSource>();
        materialSource->document = document;
        record.source = std::move(materialSource);
    } catch (const std::exception& error) {
        TF_WARN("HdTavik material %s draws with constants: %s", path.GetText(), error.what());
    }
    return record;
}

} // namespace

std::string HdTavikMaterialDumpFileName(const SdfPath& path)
{
    const std::string text = path.GetString();
    std::string name = text;
    // Set when the text contains a character that makes the replacement irreversible. "/a/b"
    // becomes "_a_b.mtlx", while "/a_b" would give the same name and so gets a hash suffix.
    bool ambiguous = false;
    for (char& c : name) {
        if (c == '_' || c == '.' || c == ':') {
            ambiguous = true;
        }
        if (c == '.' || c == '/' || c == ':') {
            c = '_';
        }
    }
    if (ambiguous) {
        // The hash is taken from the original text, since the replaced name is exactly what two
        // such paths have in common.
        name += "-" + vynengine::material::FormatKey(vynengine::material::Fnv1a64(text));
    }
    return name + ".mtlx";
}

HdTavikMaterialData HdTavikConvertMaterialWithLibrary(const SdfPath& path, const HdTavikMaterialInput* network,
                                                      const std::shared_ptr<const MaterialLibrary>& library)
{
    // Capturing by reference is enough because Convert calls the function before it returns and
    // does not keep it.
    return Convert(path, network, [&library] { return library; });
}

HdTavikMaterialData HdTavikConvertMaterial(const SdfPath& path, const HdTavikMaterialInput* network)
{
    // Library is passed as a function, not called here, so the load waits until Convert has found
    // a surface.
    return Convert(path, network, Library);
}

HDTAVIK_NAMESPACE_CLOSE_SCOPE
