#pragma once

#include <pxr/tf/token.h>

namespace tavik::ui {

// The outline's model name, panel properties, row roles and commands, as the
// "PropertiesPanel" template names them. Created on first use (thread-safe)
// and immortal.
struct PropertiesPanelTokensType {
    PropertiesPanelTokensType();

    const pxr::TfToken PrimTree;
    const pxr::TfToken placeholder;
    const pxr::TfToken isEmpty;
    const pxr::TfToken name;
    const pxr::TfToken typeName;
    const pxr::TfToken hasChildren;
    const pxr::TfToken expanded;
    const pxr::TfToken visible;
    const pxr::TfToken hasVisibility;
    const pxr::TfToken active;
    const pxr::TfToken selectPrim;
    const pxr::TfToken toggleExpanded;
    const pxr::TfToken togglePrimActive;
    const pxr::TfToken togglePrimVisibility;
};

const PropertiesPanelTokensType* PropertiesPanelTokens();

} // namespace tavik::ui
