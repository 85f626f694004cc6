#include "ui/panels/PanelRegistry.h"

#include "logging/Logger.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PrimValues.h"
#include "ui/schema/Tokens.h"
#include "usd/Error.h"

#include <algorithm>
#include <unordered_set>

namespace tavik::ui {

namespace {

using logging::LogLevel;
using logging::Logger;

bool HasConstructor(PanelRegistry const& registry, pxr::TfToken const& type)
{
    auto const it = registry.find(type);
    return it != registry.end() && it->second;
}

} // namespace

PanelRegistry& GetPanelRegistry()
{
    static PanelRegistry registry;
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
    if (!it->second) {
        Logger::Log("No panel constructor for " + type.GetString(), LogLevel::Warning);
        return nullptr;
    }
    std::unique_ptr<Panel> panel = it->second();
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
    // Types that have a "Panel" template, offered or not: a template of a
    // type without constructor is reported as such, not as missing.
    std::unordered_set<pxr::TfToken, pxr::TfToken::HashFunctor> templated;

    std::vector<usd::Prim> children;
    try {
        if (templatesRoot)
            children = templatesRoot.GetAllChildren();
    } catch (usd::Error const&) {
        children.clear();
    }
    for (usd::Prim const& child : children) {
        try {
            if (!child.IsActive() || !child.IsDefined() || child.GetTypeName() != t->Panel)
                continue;
            pxr::TfToken const type = child.GetName();
            if (!HasConstructor(registry, type)) {
                if (registry.count(type))
                    templated.insert(type);
                Logger::Log("No panel constructor for " + child.GetPath().GetString(), LogLevel::Warning);
                continue;
            }
            templated.insert(type);
            PanelTypeOption option;
            option.type = type;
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
    std::sort(options.begin(), options.end(), [](PanelTypeOption const& a, PanelTypeOption const& b) {
        if (a.menuOrder != b.menuOrder)
            return a.menuOrder < b.menuOrder;
        return a.displayName < b.displayName;
    });
    return options;
}

} // namespace tavik::ui
