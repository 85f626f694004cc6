#pragma once

#include "usd/Prim.h"

#include <pxr/sdf/path.h>
#include <pxr/sdf/valueTypeName.h>
#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <memory>
#include <vector>

// A prim subtree's attributes read in one trip, for code that reads many
// values of many prims once (the UI builds its components from one). The
// snapshot is plain native data: it neither observes the stage nor keeps it.
namespace tavik::usd {

struct AttributeSnapshot {
    pxr::TfToken name;
    pxr::SdfValueTypeName typeName;
    // The value at the default time (authored or the schema's fallback),
    // in the declared type; empty when the attribute has none.
    pxr::VtValue value;
    bool authored = false; // a spec of the attribute exists in some layer
};

// What the schema of a prim type declares: attribute names, their types
// and fallbacks, sorted by name. Shared by every prim of the type.
struct PrimDefinitionSnapshot {
    struct Attribute {
        pxr::TfToken name;
        pxr::SdfValueTypeName typeName;
        pxr::VtValue fallback;
    };
    std::vector<Attribute> attributes;

    const Attribute* Find(const pxr::TfToken& name) const;
};

struct PrimSnapshot {
    pxr::SdfPath path;
    pxr::TfToken name;
    pxr::TfToken typeName;
    // What UsdPrim::GetAttributes lists (authored and schema-declared), by
    // name; relationships are not listed.
    std::vector<AttributeSnapshot> attributes;
    std::shared_ptr<const PrimDefinitionSnapshot> definition; // never null
    // Children that are active and defined (UsdPrimIsActive && UsdPrimIsDefined;
    // instance proxies only under an instance proxy), in namespace order.
    std::vector<PrimSnapshot> children;

    const AttributeSnapshot* FindAttribute(const pxr::TfToken& name) const;
};

// The active, defined children of `prim` with their whole subtrees, one
// trip. An invalid prim gives an empty list; OpenUSD's failures throw Error.
std::vector<PrimSnapshot> ReadChildSnapshots(const Prim& prim);

} // namespace tavik::usd
