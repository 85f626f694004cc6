/*
 * Checks the prim, its attribute and the held type in turn, and turns a thrown USD error into the
 * same empty result.
 */
#include "ui/panels/PrimValues.h"

#include "usd/Error.h"
#include "usd/Property.h"

#include <pxr/vt/value.h>

#include <string>

namespace tavik::ui {

template <class T>
std::optional<T> ReadDefaultValue(usd::Prim const& prim, pxr::TfToken const& name)
{
    try {
        if (!prim)
            return std::nullopt;
        usd::Attribute const attribute = prim.GetAttribute(name);
        pxr::VtValue value;
        if (!attribute || !attribute.Get(&value) || !value.IsHolding<T>())
            return std::nullopt;
        return value.UncheckedGet<T>();
    } catch (usd::Error const&) {
        return std::nullopt;
    }
}

// The template body is visible only in this source, so a further type needs its own instantiation
// here to link.
template std::optional<int> ReadDefaultValue<int>(usd::Prim const&, pxr::TfToken const&);
template std::optional<std::string> ReadDefaultValue<std::string>(usd::Prim const&, pxr::TfToken const&);

} // namespace tavik::ui
