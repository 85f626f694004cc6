#pragma once

#include "ui/panels/PanelTypeOption.h"
#include "usd/Prim.h"

#include <pxr/tf/token.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tavik::ui {

class Panel;

// The process's panel types. The application shell registers the built-in
// set at start-up (app/PanelTypes.h), before the first panel is made, so that
// this floor never names a panel class above it; nothing changes it later.
// An entry whose factory is empty is a type whose panel class is not built
// yet: it is known, but has no constructor.
using PanelFactory = std::function<std::unique_ptr<Panel>()>;
using PanelRegistry = std::unordered_map<pxr::TfToken, PanelFactory, pxr::TfToken::HashFunctor>;

PanelRegistry& GetPanelRegistry();

// Keeps the first factory of a type; a second registration is logged.
void RegisterPanelType(PanelRegistry& registry, pxr::TfToken const& type, PanelFactory factory);

// A factory that default-constructs a P.
template <class P>
PanelFactory FactoryOf()
{
    return [] { return std::unique_ptr<Panel>(new P()); };
}

// A new panel of the type, or empty (logged) when the type is unknown, has
// no constructor, or its panel reports another type. Main thread.
std::unique_ptr<Panel> CreatePanel(pxr::TfToken const& type);

// The panel types offered to the user, read from the template prims under
// `templatesRoot` ("/Templates" of the layout stage), in menu order; the
// missing and unusable templates are logged. Main thread.
std::vector<PanelTypeOption> CollectPanelTypes(usd::Prim const& templatesRoot);

} // namespace tavik::ui
