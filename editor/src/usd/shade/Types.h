#pragma once

#include <pxr/sdf/path.h>
#include <pxr/sdf/valueTypeName.h>
#include <pxr/tf/token.h>

namespace tavik::usd::shade {

// In OpenUSD's order (UsdShadeAttributeType, UsdShadeConnectionModification).
enum class AttributeType { Invalid, Input, Output };
enum class ConnectionModification { Replace, Prepend, Append };

// One source of a connection (UsdShadeConnectionSourceInfo), natively: the
// prim of the source, the source's base name ("surface", not
// "outputs:surface"), whether it is an input or an output, and its type.
struct ConnectionSourceInfo {
    pxr::SdfPath sourcePrimPath;
    pxr::TfToken sourceName;
    AttributeType sourceType = AttributeType::Invalid;
    pxr::SdfValueTypeName typeName;

    bool IsValid() const
    {
        return !sourcePrimPath.IsEmpty() && !sourceName.IsEmpty() && sourceType != AttributeType::Invalid;
    }
    explicit operator bool() const { return IsValid(); }
    friend bool operator==(const ConnectionSourceInfo&, const ConnectionSourceInfo&) = default;
};

} // namespace tavik::usd::shade
