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

// The closed set of the eight built-in panel types, built once on first use
// (thread-safe) and never changed. An entry whose factory is empty is a type
// whose panel class is not built yet: it is known, but has no constructor.
using PanelFactory = std::function<std::unique_ptr<Panel>()>;
using PanelRegistry = std::unordered_map<pxr::TfToken, PanelFactory, pxr::TfToken::HashFunctor>;

PanelRegistry const& GetPanelRegistry();

// The viewport panel's factory. It is defined by the viewport panel's own
// library (ui/viewport), which sits above the viewport engine, so the
// registry reaches it through the linker and never includes it.
std::unique_ptr<Panel> CreateViewportPanel();

// Keeps the first factory of a type; a second registration is logged.
void RegisterPanelType(PanelRegistry& registry, pxr::TfToken const& type, PanelFactory factory);

// A new panel of the type, or empty (logged) when the type is unknown, has
// no constructor, or its panel reports another type. Main thread.
std::unique_ptr<Panel> CreatePanel(pxr::TfToken const& type);

// The panel types offered to the user, read from the template prims under
// `templatesRoot` ("/Templates" of the layout stage), in menu order; the
// missing and unusable templates are logged. Main thread.
std::vector<PanelTypeOption> CollectPanelTypes(usd::Prim const& templatesRoot);

} // namespace tavik::ui
