#pragma once

#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <string>

namespace tavik::ui {

// One parsed "binding:<target>" property of a component: the target follows
// a panel property or a role of the current model row, optionally compared
// with a literal. Parsed once when the tree is built (ParseBindings),
// evaluated on every layout (ComponentView).
struct Binding {
    pxr::TfToken target;  // the driven attribute
    pxr::TfToken source;  // "model" or "panel"
    pxr::TfToken name;    // role or property
    bool hasComparison = false;
    bool negate = false;  // "!="
    std::string literal;  // right-hand side, trimmed
    // The target's value when built (authored or schema fallback): applied
    // whenever the source yields nothing usable.
    pxr::VtValue fallback;
};

} // namespace tavik::ui
