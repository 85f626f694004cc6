#pragma once

// The renderer plug-ins OpenUSD's plug-in registry knows: every type whose
// plugInfo "bases" list "HdRendererPlugin", with its display name and
// priority, and the loading of one through PlugPlugin::Load and its
// exported entry table. The registry is filled by
// app::PluginPathResolver::Initialize before any call here. Main thread.

#include <hdTavik/Entry.h>

#include <pxr/tf/token.h>

#include <string>
#include <vector>

namespace tavik::hydra {

struct RendererPluginDesc {
    pxr::TfToken id;          // the type name ("HdTavikPlugin")
    std::string displayName;  // plugInfo "displayName"; empty when absent
    int priority = 0;         // plugInfo "priority"
    std::string entrySymbol;  // plugInfo "tavikEntry"; empty: no table this editor can drive
};

// In registry order: by priority, highest first, then by id.
std::vector<RendererPluginDesc> GetRendererPluginDescs();

// The description of `id`; false when it is not registered.
bool FindRendererPluginDesc(const pxr::TfToken& id, RendererPluginDesc* desc);

// The id the registry would choose: the first plug-in (in registry order)
// with an entry table this editor can load. Empty when there is none.
pxr::TfToken GetDefaultRendererPluginId();

// Loads the plug-in's library and returns its entry table, checked against
// the version this editor was built with; null after an OpenUSD error that
// says why. A library stays loaded for the life of the process.
const pxr::HdTavikEntryTable* LoadRendererEntry(const RendererPluginDesc& desc);

} // namespace tavik::hydra
