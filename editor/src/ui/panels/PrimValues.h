#pragma once

#include "usd/Prim.h"

#include <pxr/tf/token.h>

#include <optional>

namespace tavik::ui {

// The value of a prim's attribute at the default time when it has one of
// type T; nothing for a missing attribute, no value, another type, or a
// refused read. For the few reads of the panel base and the registry.
template <class T>
std::optional<T> ReadDefaultValue(usd::Prim const& prim, pxr::TfToken const& name);

} // namespace tavik::ui
