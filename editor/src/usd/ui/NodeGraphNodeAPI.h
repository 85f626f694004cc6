#pragma once

#include "usd/SchemaBase.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3f.h>
#include <pxr/sdf/path.h>
#include <pxr/tf/token.h>
#include <pxr/vt/array.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace tavik::usd::ui {

// UsdUINodeGraphNodeAPI: layout hints for node editors, in abstract node
// units (position, size), plus display colour, stacking order and expansion
// state ("open", "minimized", "closed").
class NodeGraphNodeAPI : public Schema<NodeGraphNodeAPI, APISchemaBase> {
public:
    using Schema::Schema;
    static constexpr SchemaInfo kSchemaInfo{"UsdUI", "NodeGraphNodeAPI", SchemaKind::SingleApplyAPI};

    TAVIK_USD_SCHEMA_ATTRIBUTE(Pos)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Size)
    TAVIK_USD_SCHEMA_ATTRIBUTE(DisplayColor)
    TAVIK_USD_SCHEMA_ATTRIBUTE(StackingOrder)
    TAVIK_USD_SCHEMA_ATTRIBUTE(ExpansionState)
    TAVIK_USD_SCHEMA_ATTRIBUTE(Icon)
    TAVIK_USD_SCHEMA_ATTRIBUTE(DocURI)
};

// The hints of one prim as values: each is set only when its attribute
// yields a value of the schema's type at the default time (an authored
// value or a fallback); a value of another type counts as none.
struct NodeGraphNodeHints {
    std::optional<pxr::GfVec2f> pos;
    std::optional<pxr::GfVec2f> size;
    std::optional<pxr::GfVec3f> displayColor;
    std::optional<int> stackingOrder;
    std::optional<pxr::TfToken> expansionState;
};

// The hints of a prim that has the API applied (one trip per attribute);
// all empty for an invalid schema.
NodeGraphNodeHints ReadNodeGraphNodeHints(const NodeGraphNodeAPI& api);

// Every prim the default predicate admits, in the stage's depth-first
// pre-order (UsdStage::Traverse: active, loaded, defined, not abstract, no
// instance proxies), with the hints of those that have the API applied; for
// graphs of the whole hierarchy. One trip for the whole stage.
struct NodeGraphHierarchy {
    pxr::VtArray<pxr::SdfPath> paths;
    pxr::VtArray<pxr::TfToken> typeNames;
    std::vector<std::size_t> hintRows; // ascending indexes into paths of prims with the API
    std::vector<NodeGraphNodeHints> hints; // parallel to hintRows
};
NodeGraphHierarchy ReadNodeGraphHierarchy(const Stage& stage);

} // namespace tavik::usd::ui
