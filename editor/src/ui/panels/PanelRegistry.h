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

// The process's panel types, a closed set: the registry is filled once, on
// first use, from the source the application shell names at start-up
// (app/PanelTypes.h), so that this floor never names a panel class above it;
// nothing changes it afterwards.
using PanelFactory = std::function<std::unique_ptr<Panel>()>;
using PanelRegistry = std::unordered_map<pxr::TfToken, PanelFactory, pxr::TfToken::HashFunctor>;

// Registers every panel type (RegisterPanelType) in the registry being filled.
using PanelTypeSource = void (*)(PanelRegistry& registry);

// Names the source; it is read on the registry's first use, so it must be
// named before the first panel is made (a source named later is not read).
void SetPanelTypeSource(PanelTypeSource source);

// The registry, filled from the source on first use by a one-time
// initialisation that is safe under concurrent first use; empty when no
// source was named by then.
PanelRegistry const& GetPanelRegistry();

// Keeps the first factory of a type; a second registration is logged. The
// factory is not empty.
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
