/*
 * Builds a map from panel-type token to factory once and uses it both to create panels and to list
 * the types a user may choose. The first GetPanelRegistry call runs the stored source on a local
 * map; later calls read the finished result. CollectPanelTypes joins that map with the template
 * prims, so an option needs both a factory and a template.
 */
#include "ui/panels/PanelRegistry.h"

#include "logging/Logger.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PrimValues.h"
#include "ui/schema/Tokens.h"
#include "usd/Error.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

namespace tavik::ui {

namespace {

using logging::LogLevel;
using logging::Logger;

std::atomic<PanelTypeSource> g_source{nullptr};

} // namespace

void SetPanelTypeSource(PanelTypeSource source) { g_source.store(source); }

PanelRegistry const& GetPanelRegistry()
{
    // The source must not call GetPanelRegistry, directly or through CreatePanel: re-entering this
    // static's initialisation on the same thread is undefined behaviour.
    static PanelRegistry const registry = [] {
        PanelRegistry types;
        if (PanelTypeSource const source = g_source.load())
            source(types);
        return types;
    }();
    return registry;
}

void RegisterPanelType(PanelRegistry& registry, pxr::TfToken const& type, PanelFactory factory)
{
    if (!registry.emplace(type, std::move(factory)).second)
        Logger::Log("Duplicate panel registration: " + type.GetString(), LogLevel::Error);
}

std::unique_ptr<Panel> CreatePanel(pxr::TfToken const& type)
{
    PanelRegistry const& registry = GetPanelRegistry();
    auto const it = registry.find(type);
    if (it == registry.end()) {
        Logger::Log("Unknown panel type: " + type.GetString(), LogLevel::Warning);
        return nullptr;
    }
    std::unique_ptr<Panel> panel = it->second();
    // Catches a factory registered under another panel's token; the mismatched panel is destroyed
    // on return.
    if (!panel || panel->GetPanelType() != type) {
        Logger::Log("Panel constructor returned the wrong type for " + type.GetString(), LogLevel::Error);
        return nullptr;
    }
    return panel;
}

std::vector<PanelTypeOption> CollectPanelTypes(usd::Prim const& templatesRoot)
{
    auto const* t = schema::Tokens();
    PanelRegistry const& registry = GetPanelRegistry();
    std::vector<PanelTypeOption> options;
    std::unordered_set<pxr::TfToken, pxr::TfToken::HashFunctor> templated;

    std::vector<usd::Prim> children;
    try {
        if (templatesRoot)
            children = templatesRoot.GetAllChildren();
    } catch (usd::Error const&) {
        // With no children, every registered type is logged as missing below and the result is
        // empty.
        children.clear();
    }
    for (usd::Prim const& child : children) {
        try {
            if (!child.IsActive() || !child.IsDefined() || child.GetTypeName() != t->Panel)
                continue;
            pxr::TfToken const type = child.GetName();
            if (!registry.count(type)) {
                Logger::Log("No panel constructor for " + child.GetPath().GetString(), LogLevel::Warning);
                continue;
            }
            // Marked before the reads that may throw, so a template that fails there is dropped
            // without also being reported as missing.
            templated.insert(type);
            PanelTypeOption option;
            option.type = type;
            // A template without an order counts as 0, placing it after -1 and before 1.
            option.menuOrder = ReadDefaultValue<int>(child, t->menuOrder).value_or(0);
            option.displayName = ReadDefaultValue<std::string>(child, t->displayName).value_or(std::string());
            if (option.displayName.empty())
                option.displayName = type.GetString();
            options.push_back(std::move(option));
        } catch (usd::Error const&) {
            continue; // a prim the stage refuses to describe is not offered
        }
    }

    for (auto const& [type, factory] : registry)
        if (!templated.count(type))
            Logger::Log("Missing panel template: /Templates/" + type.GetString(), LogLevel::Warning);
    if (options.empty()) {
        Logger::Log("Layout: no usable panel templates found under /Templates", LogLevel::Warning);
        return options;
    }
    // Orders (1, "B"), (0, "Z"), (1, "A") as Z, A, B. Names compare by character code, so "Z"
    // precedes "a"; full ties have no fixed order.
    std::sort(options.begin(), options.end(), [](PanelTypeOption const& a, PanelTypeOption const& b) {
        if (a.menuOrder != b.menuOrder)
            return a.menuOrder < b.menuOrder;
        return a.displayName < b.displayName;
    });
    return options;
}

} // namespace tavik::ui
