#include "usd/sdr/MaterialXDefinitions.h"

#include "usd/sdr/PropertyHelpers.h"

#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/tf/stringUtils.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The index the generator writes beside the layer: one line per prim,
// "identifier<TAB>node<TAB>version<TAB>1|0"; "#" starts a comment line.
// Reading it instead of the layer keeps start-up from parsing a megabyte of
// text; Sdr's parser opens the layer on the first lookup.
std::vector<Definition> ReadIndex(const std::filesystem::path& index)
{
    std::ifstream in(index);
    if (!in) {
        throw Error("MaterialX definitions: cannot read " + index.string());
    }
    std::vector<Definition> definitions;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> fields = pxr::TfStringSplit(line, "\t");
        if (fields.size() != 4 || fields[0].empty() || fields[1].empty()) {
            throw Error("MaterialX definitions: " + index.string() + " has a malformed line: " + line);
        }
        Definition definition;
        definition.identifier = fields[0];
        definition.function = fields[1];
        // Sdr versions are major.minor; MaterialX writes "1.0.1" and the like.
        definition.versioned = !fields[2].empty() &&
                               std::sscanf(fields[2].c_str(), "%d.%d", &definition.major, &definition.minor) >= 1;
        definition.isDefault = fields[3] == "1";
        definitions.push_back(std::move(definition));
    }
    return definitions;
}

std::size_t Register(const std::string& layerPath)
{
    static std::mutex mutex;
    static std::optional<std::size_t> registered;
    std::lock_guard<std::mutex> lock(mutex);
    if (registered) {
        return *registered; // a second registration would list every node twice
    }
    const std::filesystem::path layer = std::filesystem::absolute(layerPath).lexically_normal();
    if (!std::filesystem::is_regular_file(layer)) {
        throw Error("MaterialX definitions: " + layer.string() + " is missing");
    }
    const std::vector<Definition> definitions = ReadIndex(std::filesystem::path(layer).replace_extension(".index"));
    const std::string resolved = layer.string();
    const std::size_t count = detail::Call("Sdr.Registry.AddDiscoveryResult", [&] {
        bp::list records;
        for (const Definition& d : definitions) {
            records.append(bp::make_tuple(d.identifier, d.major, d.minor, d.versioned, d.isDefault, d.function,
                                          resolved));
        }
        return bp::extract<std::size_t>(detail::SdrHelper("_register")(records))();
    });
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
