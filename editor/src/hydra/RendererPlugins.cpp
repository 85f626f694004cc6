/*
 * Finds renderer plug-ins through OpenUSD's plug-in registry and fetches the entry table of a
 * chosen one. Listing reads only the plug-ins' metadata and loads no library; loading happens in
 * LoadRendererEntry alone. All lookups go through one sorted list, built anew on each call, so the
 * listing, the search by id and the default choice agree on order.
 */
#include "hydra/RendererPlugins.h"

#include <pxr/js/value.h>
#include <pxr/plug/plugin.h>
#include <pxr/plug/registry.h>
#include <pxr/tf/diagnostic.h>

#include <dlfcn.h>

#include <algorithm>
#include <map>

namespace tavik::hydra {

using namespace pxr;

namespace {

constexpr char kRendererPluginBase[] = "HdRendererPlugin";

// Looks only at the bases the type itself lists; a type that derives from the renderer base
// through another type is not found.
bool ListsRendererBase(const JsObject& type)
{
    auto bases = type.find("bases");
    if (bases == type.end() || !bases->second.IsArray()) {
        return false;
    }
    for (const JsValue& base : bases->second.GetJsArray()) {
        if (base.IsString() && base.GetString() == kRendererPluginBase) {
            return true;
        }
    }
    return false;
}

// A missing key and a value of another type both give the empty text, so the JSON getter is never
// called on the wrong type.
std::string StringOf(const JsObject& type, const char* key)
{
    auto found = type.find(key);
    return found != type.end() && found->second.IsString() ? found->second.GetString() : std::string();
}

int IntOf(const JsObject& type, const char* key)
{
    auto found = type.find(key);
    return found != type.end() && found->second.IsInt() ? found->second.GetInt() : 0;
}

// Plug-in of each renderer type, found once per call: the registry is only
// read, and is small.
std::vector<std::pair<RendererPluginDesc, PlugPluginPtr>> ListRenderers()
{
    std::vector<std::pair<RendererPluginDesc, PlugPluginPtr>> renderers;
    for (const PlugPluginPtr& plugin : PlugRegistry::GetInstance().GetAllPlugins()) {
        // Held in a local variable because the iterator and references below point into it.
        const JsObject metadata = plugin->GetMetadata();
        auto types = metadata.find("Types");
        if (types == metadata.end() || !types->second.IsObject()) {
            continue;
        }
        for (const auto& [name, value] : types->second.GetJsObject()) {
            if (!value.IsObject() || !ListsRendererBase(value.GetJsObject())) {
                continue;
            }
            const JsObject& type = value.GetJsObject();
            renderers.push_back({{TfToken(name), StringOf(type, "displayName"), IntOf(type, "priority"),
                                  StringOf(type, "tavikEntry")},
                                 plugin});
        }
    }
    // Higher priority first, ties by id: b (10), a (10) and c (20) come out as c, a, b.
    std::stable_sort(renderers.begin(), renderers.end(), [](const auto& a, const auto& b) {
        return a.first.priority != b.first.priority ? a.first.priority > b.first.priority
                                                    : a.first.id.GetString() < b.first.id.GetString();
    });
    return renderers;
}

} // namespace

std::vector<RendererPluginDesc> GetRendererPluginDescs()
{
    std::vector<RendererPluginDesc> descs;
    for (auto& [desc, plugin] : ListRenderers()) {
        descs.push_back(std::move(desc));
    }
    return descs;
}

// Leaves `desc` untouched when it returns false.
bool FindRendererPluginDesc(const TfToken& id, RendererPluginDesc* desc)
{
    for (auto& [found, plugin] : ListRenderers()) {
        if (found.id == id) {
            *desc = std::move(found);
            return true;
        }
    }
    return false;
}

// The first renderer in sorted order that names an entry symbol; others are listed but passed over
// here. An empty token means there is none.
TfToken GetDefaultRendererPluginId()
{
    for (const RendererPluginDesc& desc : GetRendererPluginDescs()) {
        if (!desc.entrySymbol.empty()) {
            return desc.id;
        }
    }
    return TfToken();
}

const HdTavikEntryTable* LoadRendererEntry(const RendererPluginDesc& desc)
{
    // A description does not carry its plug-in, so the registry is searched again by id.
    PlugPluginPtr plugin;
    for (auto& [found, candidate] : ListRenderers()) {
        if (found.id == desc.id) {
            plugin = candidate;
        }
    }
    if (!plugin || desc.entrySymbol.empty()) {
        TF_WARN("Viewport: renderer plugin %s has no entry table this editor can use", desc.id.GetText());
        return nullptr;
    }
    if (!plugin->Load()) {
        return nullptr; // OpenUSD reported why
    }
    // The library is loaded now; look it up without loading it again.
    void* library = ::dlopen(plugin->GetPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* symbol = library ? ::dlsym(library, desc.entrySymbol.c_str()) : nullptr;
    if (library) {
        ::dlclose(library); // drops only the reference taken just now
    }
    if (symbol == nullptr) {
        TF_RUNTIME_ERROR("Viewport: renderer plugin %s does not export %s", desc.id.GetText(),
                         desc.entrySymbol.c_str());
        return nullptr;
    }
    const auto getTable = reinterpret_cast<HdTavikGetEntryTableFn>(symbol);
    const HdTavikEntryTable* table = getTable(HDTAVIK_ENTRY_VERSION);
    // The null test must come first, as the others read the table. A table larger than the
    // editor's is accepted; with a smaller one the editor would read entries past its end.
    if (table == nullptr || table->version != HDTAVIK_ENTRY_VERSION || table->structSize < sizeof(HdTavikEntryTable)) {
        TF_RUNTIME_ERROR("Viewport: renderer plugin %s has entry version %u, the editor needs %u", desc.id.GetText(),
                         table ? table->version : 0u, HDTAVIK_ENTRY_VERSION);
        return nullptr;
    }
    return table;
}

} // namespace tavik::hydra
