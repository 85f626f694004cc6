#pragma once

#include <pxr/sdf/path.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/tf/token.h>

#include <cstddef>
#include <cstdint>

// The slot prims of the user layout layer, read and edited as Sdf specs:
// what the layout store decides per slot. Plain functions, main thread.
namespace tavik::app::store {

pxr::SdfPath const& TemplatesRootPath(); // "/Templates"
pxr::SdfPath const& LayoutRootPath();    // "/Layout"
pxr::SdfPath PanelPrimPath(std::uint64_t slot); // "/Layout/Panel_<slot>"

// The first inherited path directly under "/Templates" after applying the
// spec's inherit list edits; empty without one or without a spec.
pxr::SdfPath FindTemplateInherit(pxr::SdfPrimSpecHandle const& spec);

// Whether the slot's old prim must go before it shows `type`: it inherits
// another template, or, without a template inherit, is typed neither
// "Panel" nor `type`.
bool SlotShowsOtherType(pxr::SdfPrimSpecHandle const& spec, pxr::SdfPath const& found,
                        pxr::SdfPath const& templatePath, pxr::TfToken const& type);

// Appends the template to the prepended inherits (as Usd's AddInherit does
// at its default position); false when the prim spec is missing.
bool AddTemplateInherit(pxr::SdfPrimSpecHandle const& spec, pxr::SdfPath const& templatePath);

// A slot prim left over from a larger view tree: "Panel_<k>" written
// canonically, k >= count, directly under "/Layout", and typed "Panel" or
// inheriting a template. Nothing else a user wrote there is stale.
bool IsStalePanelPrim(pxr::SdfPrimSpecHandle const& spec, std::size_t count);

} // namespace tavik::app::store
