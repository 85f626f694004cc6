#include "usd/sdr/MaterialXDefinitions.h"

#include "usd/sdr/PropertyHelpers.h"

#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/tf/stl.h>
#include <pxr/vt/dictionary.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

namespace tavik::usd::sdr {

namespace bp = detail::bp;

namespace {

constexpr char kPluginName[] = "tavikMtlx";
constexpr char kLayerName[] = "mtlxNodeDefinitions.usda";

// One prim of the definitions layer, as Sdr's discovery result needs it.
struct Definition {
    std::string identifier;
    std::string function;
    int major = 0;
    int minor = 0;
    bool versioned = false;
    bool isDefault = false;
};

std::string MetadataString(const pxr::VtDictionary& metadata, const char* key)
{
    const pxr::VtValue* value = pxr::TfMapLookupPtr(metadata, key);
    return value && value->IsHolding<std::string>() ? value->UncheckedGet<std::string>() : std::string();
}

// Read natively: no Python per prim, and the opened layer stays in Sdf's
// registry, so the parser's later lookups find it already read.
std::vector<Definition> ReadDefinitions(const pxr::SdfLayerRefPtr& layer)
{
    static const pxr::TfToken kSdrMetadata("sdrMetadata");
    std::vector<Definition> definitions;
    for (const pxr::SdfPrimSpecHandle& prim : layer->GetRootPrims()) {
        const pxr::VtValue info = prim->GetInfo(kSdrMetadata);
        const pxr::VtDictionary metadata =
            info.IsHolding<pxr::VtDictionary>() ? info.UncheckedGet<pxr::VtDictionary>() : pxr::VtDictionary();
        Definition definition;
        definition.identifier = prim->GetName();
        definition.function = MetadataString(metadata, "mtlxNode");
        if (definition.function.empty()) {
            continue; // not a MaterialX node definition
        }
        // Sdr versions are major.minor; MaterialX writes "1.0.1" and the like.
        const std::string version = MetadataString(metadata, "mtlxVersion");
        definition.versioned = !version.empty() &&
                               std::sscanf(version.c_str(), "%d.%d", &definition.major, &definition.minor) >= 1;
        definition.isDefault = MetadataString(metadata, "mtlxDefaultVersion") == "1";
        definitions.push_back(std::move(definition));
    }
    return definitions;
}

std::size_t Register(const std::string& layerPath)
{
    static std::mutex mutex;
    static std::optional<std::size_t> registered;
    static pxr::SdfLayerRefPtr held;
    std::lock_guard<std::mutex> lock(mutex);
    if (registered) {
        return *registered; // a second registration would list every node twice
    }
    const std::string resolved = std::filesystem::absolute(layerPath).lexically_normal().string();
    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::FindOrOpen(resolved);
    if (!layer) {
        throw Error("MaterialX definitions: cannot read " + resolved);
    }
    const std::vector<Definition> definitions = ReadDefinitions(layer);
    const std::size_t count = detail::Call("Sdr.Registry.AddDiscoveryResult", [&] {
        bp::list records;
        for (const Definition& d : definitions) {
            records.append(bp::make_tuple(d.identifier, d.major, d.minor, d.versioned, d.isDefault, d.function,
                                          resolved));
        }
        return bp::extract<std::size_t>(detail::SdrHelper("_register")(records))();
    });
    held = layer;
    registered = count;
    return count;
}

} // namespace

std::string FindMaterialXDefinitionsLayer()
{
    const pxr::PlugPluginPtr plugin = pxr::PlugRegistry::GetInstance().GetPluginWithName(kPluginName);
    if (!plugin) {
        throw Error("MaterialX definitions: the plug-in \"" + std::string(kPluginName) + "\" is not registered");
    }
    return (std::filesystem::path(plugin->GetResourcePath()) / kLayerName).string();
}

std::size_t RegisterMaterialXDefinitions() { return Register(FindMaterialXDefinitionsLayer()); }

std::size_t RegisterMaterialXDefinitions(const std::string& layerPath) { return Register(layerPath); }

} // namespace tavik::usd::sdr
