#pragma once

#include "ui/components/Binding.h"
#include "usd/PrimSnapshot.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/tf/token.h>

#include <filesystem>
#include <string>
#include <vector>

// Reading a component prim while its node is built: typed attribute values
// with defaults, asset paths and the binding properties. Main thread.
namespace tavik::ui {

// The attribute's value at the default time (authored or the schema's
// fallback) when it has one of type T, else `fallback`. T is float, bool,
// double, GfVec2f, GfVec4f, TfToken or std::string.
template <class T>
T ReadAttribute(const usd::PrimSnapshot& prim, const pxr::TfToken& name, T fallback)
{
    if (const usd::AttributeSnapshot* attribute = prim.FindAttribute(name)) {
        if (attribute->value.IsHolding<T>()) {
            return attribute->value.UncheckedGet<T>();
        }
    }
    return fallback;
}

// The resolved path, else the evaluated one, else the authored one; empty
// when the attribute gives nothing.
std::filesystem::path ReadAssetPath(const usd::PrimSnapshot& prim, const pxr::TfToken& name);

// Without leading and trailing spaces (byte 32 only; tabs stay).
std::string Trim(const std::string& text);

// The valid "binding:<target>" attributes, in the prim's attribute order.
// Each rejected one logs a "Panel component <attribute path>: ..." warning
// and is left out. `inRowDelegate` allows "model.<role>".
std::vector<Binding> ParseBindings(const usd::PrimSnapshot& prim, bool inRowDelegate);

} // namespace tavik::ui
